// Where the running program lives: its file, its folder and the address its
// main image was loaded at.
#pragma once

#include <cstdint>
#include <filesystem>

namespace hvlExecutable {

// The running executable (/proc/self/exe). Throws std::runtime_error when
// the link cannot be read.
std::filesystem::path Path();
// The folder of Path(): "the program's folder".
std::filesystem::path Folder();
// The load address (relocation base) of the main executable image; 0 for an
// executable that is not position independent.
std::uintptr_t LoadAddress();

} // namespace hvlExecutable

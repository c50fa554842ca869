// Whole-file reads and crash-safe whole-file writes for small settings files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace TextFiles {

// The file's bytes, or nothing when it does not exist. Throws
// std::runtime_error when it exists but is not a regular file, cannot be
// read, or is larger than maxSize.
std::optional<std::string> ReadIfExists(const std::filesystem::path& fileName, std::size_t maxSize);

// Replaces the file in one step: the content goes to a private temporary file
// in the same folder, which is flushed to disk and renamed over the target,
// so readers see either the old or the new file, never a part. Creates the
// folder when needed. The file is readable by its owner only. Throws
// std::runtime_error on failure, leaving the old file untouched.
void WriteAtomically(const std::filesystem::path& fileName, std::string_view content);

} // namespace TextFiles

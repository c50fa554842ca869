// The real process runner: posix_spawn, with a waiter thread per child that
// reaps it as soon as it ends, so no child is ever left a zombie, even when
// nobody keeps its handle.
#pragma once

#include "Process.h"

class TPosixProcessRunner : public IProcessRunner {
public:
    // The child starts with every signal at its default action and an empty
    // signal mask, and inherits only standard input, output and error.
    TProcessHandle Start(const std::vector<std::string>& argv,
                         const std::filesystem::path& workingFolder = {}) override;
    std::optional<std::filesystem::path> FindProgram(std::string_view name) const override;
};

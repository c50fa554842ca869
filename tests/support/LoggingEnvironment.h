// Starts the debug log of a test program in a temporary folder, as the
// program starts its own, and stops it when the tests are done.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

class TLoggingEnvironment final : public ::testing::Environment {
public:
    explicit TLoggingEnvironment(std::filesystem::path folder) : FFolder(std::move(folder)) {}

    void SetUp() override;
    void TearDown() override;

    // A fresh folder for one test program: the system's temporary folder,
    // the prefix and the process id.
    static std::filesystem::path MakeFolder(const std::string& prefix);

private:
    std::filesystem::path FFolder;
};

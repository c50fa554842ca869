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
    // MakeFolder for a window suite, before its application object exists:
    // Qt draws offscreen and the user's config folder is "config" inside
    // it, so nothing the program writes there touches the real one.
    static std::filesystem::path MakeOffscreenFolder(const std::string& prefix);
    // After InitGoogleTest: runs every test with the debug log in the
    // folder, then removes the folder. The result is main's exit code.
    static int RunAllTests(const std::filesystem::path& folder);

private:
    std::filesystem::path FFolder;
};

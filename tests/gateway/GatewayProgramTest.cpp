// The gateway program: its command line, the password helper and the
// start-up refusal of a bad configuration.
#include "GatewayTestSupport.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using TRunResult = hvltest::TProgramRun;

// Through the shell, for the input pipe.
TRunResult RunGateway(const std::string& arguments, const std::string& input = "")
{
    // printf '%s' writes the input with no newline of its own, so the program's standard input is
    // exactly the given text, and an empty input gives it a stream that ends at once.
    return hvltest::RunProgram("printf '%s' '" + input + "' | " + std::string(HVL_GATEWAY_PROGRAM) + " " + arguments);
}

TEST(GatewayProgramTest, HashPasswordWritesAVerifiableHash)
{
    const TRunResult result = RunGateway("--hash-password", "my pass\n");
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    ASSERT_FALSE(result.Output.empty());
    // The hash is the first output line; if there is no newline, find returns npos and substr
    // keeps the whole output.
    const std::string hash = result.Output.substr(0, result.Output.find('\n'));
    EXPECT_TRUE(hvlgw::VerifyPassword("my pass", hash)) << hash;
    // The newline typed after the password is not part of what was hashed, so only "my pass"
    // verifies.
    EXPECT_FALSE(hvlgw::VerifyPassword("my pass\n", hash));
    // Empty standard input, with no password line at all, is refused with exit code 2.
    EXPECT_EQ(RunGateway("--hash-password", "").ExitCode, 2);
}

TEST(GatewayProgramTest, BadStartsAreRefusedWithTheReason)
{
    // The process id in the name keeps two runs of the test program at once from sharing one
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("gateway-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "gateway.ini";
    std::ofstream(file) << "[listen]\nport = 99999\n";

    struct TCase {
        std::string arguments;
        int exitCode;
        std::string output;
    };
    // Each case gives the arguments, the exit code and a piece of text that only has to appear
    // somewhere in the output.
    const std::vector<TCase> cases = {
        {"", 2, "usage: gateway CONFIG.ini"},
        {(folder / "missing.ini").string(), 2, "missing.ini: cannot be read"},
        {file.string(), 2, "[listen] port: 99999 is outside 0..65535"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.arguments);
        const TRunResult result = RunGateway(test.arguments);
        EXPECT_EQ(result.ExitCode, test.exitCode) << result.Output;
        EXPECT_NE(result.Output.find(test.output), std::string::npos) << result.Output;
    }
    std::filesystem::remove_all(folder);
}

} // namespace

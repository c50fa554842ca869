// The helpdesk command-line program as a child process, scripted, against
// the in-process gateway and customer; and the script language's text forms.
#include "HelpdeskScript.h"
#include "HelpdeskSessionFixture.h"
#include "ProgramRun.h"

#include <filesystem>
#include <fstream>
#include <future>

using namespace std::string_literals;

namespace {

using TRunResult = hvltest::TProgramRun;

// The program path comes from the HVL_HELPDESK_PROGRAM build macro; RunProgram returns the exit
// code and captured output of the child process.
TRunResult RunHelpdesk(const std::string& arguments)
{
    return hvltest::RunProgram(std::string(HVL_HELPDESK_PROGRAM) + " " + arguments);
}

class HelpdeskProgramTest : public HelpdeskSessionTest {
protected:
    // The script goes to a temporary file named by the process id. A second call in the same test
    // overwrites that file, and TearDown deletes it. The arguments point at the in-process
    // gateway's port with the test CA and the TLS name "localhost".
    std::string ScriptArguments(const std::string& script)
    {
        scriptFile = std::filesystem::temp_directory_path() /
                     ("helpdesk-script-" + std::to_string(::getpid()) + ".txt");
        std::ofstream(scriptFile) << script;
        return "--gateway 127.0.0.1:" + std::to_string(server->Port()) + " --ca " +
               hvltest::TTestCertificates::Get().CaFile.string() + " --tls-name localhost --script " +
               scriptFile.string();
    }

    void TearDown() override
    {
        std::filesystem::remove(scriptFile);
        HelpdeskSessionTest::TearDown();
    }

    std::filesystem::path scriptFile;
};

TEST_F(HelpdeskProgramTest, ScriptDrivesASessionEndToEnd)
{
    // "expect-on 3" waits for text on channel 3. "expect" waits on the command channel and spells
    // the 0xFE byte as the escape "\xFE". "close" should produce the "7:" checked at the end.
    const std::string arguments = ScriptArguments("# a whole session\n"
                                                  "login alice " + std::string(gwtest::kAlicePassword) + "\n"
                                                  "join " + SessionCode() + "\n"
                                                  "chat hello from script\n"
                                                  "command 17:\n"
                                                  "expect-on 3 hello from customer\n"
                                                  "expect 18:1\\xFE\n"
                                                  "close\n"
                                                  "quit\n");
    // The child runs on another thread so that this thread can play the customer. It answers only
    // after the script's chat and command have arrived, and run.get then waits for the program to
    // exit.
    auto run = std::async(std::launch::async, [&] { return RunHelpdesk(arguments); });
    // The chat text arrives with a "1:" prefix before the script's words.
    ASSERT_TRUE(chat->WaitForPrefix("1:hello from script"));
    ASSERT_TRUE(commands->WaitForPrefix("17:"));
    customer->SendMessage(hvlChannel::Chat, "hello from customer", 0);
    customer->SendMessage(hvlChannel::Command, "18:1\xFE", 0);
    const TRunResult result = run.get();
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find("login accepted"), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("received [3] hello from customer"), std::string::npos) << result.Output;
    // Received messages are printed with their channel number in brackets and with unprintable
    // bytes escaped, so 0xFE shows as "\xFE".
    EXPECT_NE(result.Output.find("received [1] 18:1\\xFE"), std::string::npos) << result.Output;
    const auto ended = commands->WaitForPrefix("7:");
    ASSERT_TRUE(ended);
    EXPECT_EQ(gwtest::DataOf(*ended).ReplyCode, 301);
}

TEST_F(HelpdeskProgramTest, FailuresGiveNonZeroExitCodes)
{
    struct TCase {
        std::string script;
        int exitCode;
        std::string output;
    };
    // Exit code 1 marks a failed expectation or a refused login, while 2 marks a script the
    // program cannot read. The 200 ms timeout keeps the unmet expect short.
    const std::vector<TCase> cases = {
        {"timeout 200\nexpect something that never comes\n", 1, "FAILED: expected \"something that never comes\""},
        {"login alice wrong\n", 1, "FAILED: login refused: wrong name or password"},
        {"fly away\n", 2, "script line 1: unknown command \"fly\""},
        {"send x y\n", 2, "channel is not a number"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.script);
        const TRunResult result = RunHelpdesk(ScriptArguments(test.script));
        EXPECT_EQ(result.ExitCode, test.exitCode) << result.Output;
        EXPECT_NE(result.Output.find(test.output), std::string::npos) << result.Output;
    }
    // An unusable gateway argument, with no script given, also ends the run with exit code 2.
    EXPECT_EQ(RunHelpdesk("--gateway nowhere").ExitCode, 2);
}

TEST(HelpdeskScriptTextTest, EscapesRoundTrip)
{
    // "\xHH" takes exactly two hex digits and "\\" stands for one backslash. PrintableText goes
    // the other way and also escapes the newline, as upper-case "\x0A".
    EXPECT_EQ(hvlhd::UnescapeText("a\\xFFb\\\\c\\x00"), "a\xFF" "b\\c\0"s);
    EXPECT_EQ(hvlhd::PrintableText("a\xFF" "b\\c\0\n"s), "a\\xFFb\\\\c\\x00\\x0A");
    // An escape with fewer than two hex digits, with non-hex digits, or with an unknown letter
    // throws EScriptError. A lone backslash at the very end is kept as it is.
    for (const std::string bad : {"\\x", "\\xF", "\\xZZ", "\\q", "end\\x4"})
        EXPECT_THROW(hvlhd::UnescapeText(bad), hvlhd::EScriptError) << bad;
    EXPECT_EQ(hvlhd::UnescapeText("trailing\\"), "trailing\\");
}

} // namespace

/*
 * Tests TPosixProcessRunner using real child processes. Start returns a TProcessHandle for
 * waiting, polling, ending and reading the exit code, and RunAndWait starts and waits in one call.
 * The fixture gives each test an empty, canonical temporary folder. The tests cover exit codes,
 * arguments, working folder, descriptor inheritance, start errors, reaping, and the global runner
 * slot.
 */
#include "PosixProcessRunner.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// True while the process is a zombie child of this test program, that is,
// ended but not reaped.
bool IsUnreapedChild(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return false;
    // The command name in parentheses may itself hold spaces or parentheses, so the state and
    // parent fields are read after the last closing parenthesis.
    const std::size_t close = content.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(content.substr(close + 1));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    return state == 'Z' && parent == ::getpid();
}

std::string ReadFile(const std::filesystem::path& fileName)
{
    std::ifstream file(fileName);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = std::filesystem::temp_directory_path()
            / ("hvl-process-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
        // The working-folder test compares against the output of pwd -P, which is a resolved path,
        // so the expected folder is resolved too in case the temporary folder is reached through a
        // symbolic link.
        FFolder = std::filesystem::canonical(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    TPosixProcessRunner FRunner;
    std::filesystem::path FFolder;
};

} // namespace

TEST_F(ProcessRunnerTest, ExitCodesReachTheCaller)
{
    struct TCase {
        const char* label;
        std::vector<std::string> argv;
        int exitCode;
    };
    const TCase cases[] = {
        {"full path", {"/bin/true"}, 0},
        {"found in PATH", {"true"}, 0},
        {"own exit code", {"/bin/sh", "-c", "exit 3"}, 3},
        {"ended by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TProcessHandle process = FRunner.Start(c.argv);
        EXPECT_GT(process->Id(), 0);
        EXPECT_EQ(process->Wait(), c.exitCode);
        EXPECT_FALSE(process->IsRunning());
        EXPECT_EQ(process->ExitCode(), c.exitCode);
        EXPECT_EQ(FRunner.RunAndWait(c.argv), c.exitCode);
    }
}

TEST_F(ProcessRunnerTest, ChildRunsInTheWorkingFolderWithItsArgumentsUnchanged)
{
    const TProcessHandle process = FRunner.Start(
        {"/bin/sh", "-c", "pwd -P > where; printf '%s|' \"$@\" > arguments", "sh", "a b", "", "$HOME;*"}, FFolder);
    ASSERT_EQ(process->Wait(), 0);
    EXPECT_EQ(ReadFile(FFolder / "where"), FFolder.string() + "\n");
    EXPECT_EQ(ReadFile(FFolder / "arguments"), "a b||$HOME;*|");
}

TEST_F(ProcessRunnerTest, RelativeProgramPathIsTheCallersNotTheWorkingFolders)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // From /bin, ./true names a program that exists relative to the caller but not inside FFolder,
    // which is the child's working folder.
    std::filesystem::current_path("/bin");
    std::optional<int> exitCode;
    // The catch makes sure the caller's current folder is restored even if Start throws. In that
    // case exitCode stays empty and the check below fails.
    try {
        exitCode = FRunner.RunAndWait({"./true"}, FFolder);
    } catch (...) {
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ProcessRunnerTest, ChildInheritsNoOtherFileDescriptors)
{
    const int descriptor = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // The descriptor must be above 0 to 2, the standard streams, so that test -e failing with exit
    // code 1 shows it was closed in the child.
    ASSERT_GE(descriptor, 3);
    const int exitCode = FRunner.RunAndWait({"/bin/sh", "-c", "test -e /proc/self/fd/" + std::to_string(descriptor)});
    ::close(descriptor);
    EXPECT_EQ(exitCode, 1);
}

TEST_F(ProcessRunnerTest, StartFailuresThrow)
{
    EXPECT_THROW(FRunner.Start({}), EProcessStartError);
    EXPECT_THROW(FRunner.Start({""}), EProcessStartError);
    EXPECT_THROW(FRunner.Start({"/nonexistent/program"}), EProcessStartError);
    EXPECT_THROW(FRunner.Start({"hvl-no-such-program"}), EProcessStartError);
    EXPECT_THROW(FRunner.Start({"/bin/true"}, FFolder / "missing folder"), EProcessStartError);
}

TEST_F(ProcessRunnerTest, EndedChildrenAreReapedEvenWithoutAHandle)
{
    int pid = 0;
    {
        // The handle is dropped at the end of the block without a Wait. WaitUntil then polls until
        // the zombie is gone.
        const TProcessHandle process = FRunner.Start({"/bin/true"});
        pid = process->Id();
    }
    EXPECT_TRUE(WaitUntil([pid] { return !IsUnreapedChild(pid); }));

    const TProcessHandle waited = FRunner.Start({"/bin/sh", "-c", "exit 0"});
    waited->Wait();
    EXPECT_FALSE(IsUnreapedChild(waited->Id()));
}

TEST_F(ProcessRunnerTest, TerminateAndKillEndARunningChild)
{
    struct TCase {
        const char* label;
        void (IProcess::*end)();
        int exitCode;
    };
    const TCase cases[] = {
        {"terminate", &IProcess::Terminate, 128 + SIGTERM},
        {"kill", &IProcess::Kill, 128 + SIGKILL},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TProcessHandle process = FRunner.Start({"/bin/sleep", "600"});
        EXPECT_TRUE(process->IsRunning());
        EXPECT_EQ(process->ExitCode(), std::nullopt);
        // A zero timeout only polls: it gives false while the sleep still runs and true once it
        // has ended.
        EXPECT_FALSE(process->WaitFor(std::chrono::milliseconds(0)));
        ((*process).*c.end)();
        EXPECT_EQ(process->Wait(), c.exitCode);
        EXPECT_TRUE(process->WaitFor(std::chrono::milliseconds(0)));
        process->Terminate(); // after the end: nothing happens
        EXPECT_EQ(process->ExitCode(), c.exitCode);
    }
}

TEST(ProcessRunnerInstallation, InstalledRunnerIsUsedUntilReplaced)
{
    // Before any installation, ProcessRunner gives a TPosixProcessRunner.
    EXPECT_NE(dynamic_cast<TPosixProcessRunner*>(ProcessRunner().get()), nullptr);
    const auto replacement = std::make_shared<TPosixProcessRunner>();
    const std::shared_ptr<IProcessRunner> previous = InstallProcessRunner(replacement);
    EXPECT_EQ(ProcessRunner(), replacement);
    // Installing nullptr hands back the replacement and makes ProcessRunner give the earlier
    // runner again.
    EXPECT_EQ(InstallProcessRunner(nullptr), replacement);
    EXPECT_EQ(ProcessRunner(), previous);
}

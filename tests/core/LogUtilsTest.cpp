/*
 * Checks the debug log: how time stamps and lines are formatted, which levels are kept, and how a
 * run writes its start lines, the queued records and the end line. TLogCapture fixes the stamp and
 * captures the file; after its Finish the run is over, the end line is last and further logging
 * fails an assertion. Because a background writer empties the queue, tests that read the file
 * while a run goes on poll with WaitUntil.
 */
#include "ExecutableInfo.h"
#include "LogCapture.h"
#include "Polling.h"
#include "hvlAssert.h"
#include "hvlLogUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::string_literals;

namespace {

const std::string kStamp = TLogCapture::kFixedStamp;
// Continuation lines after a CR LF start with these blanks instead of a stamp.
const std::string kIndent(kStamp.size(), ' ');

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(LogLineFormat, TimeStampTextFollowsTheDateAndTimePatterns)
{
    TLogCapture capture; // fixes the patterns to the Finnish short date and long time
    EXPECT_EQ(hvlLogUtils::FormatTimeStampText(TLogCapture::FixedTime()), kStamp);
    EXPECT_EQ(kStamp.size(), 25u);
}

// Queued lines add "[level] " after the stamp and direct lines don't; in both, only a CR LF pair
// is followed by the indent.
TEST(LogLineFormat, QueuedAndDirectLinesByteForByte)
{
    struct TCase {
        const char* name;
        int level;
        std::string message;
        std::string queued; // after the time stamp
        std::string direct;
    };
    const TCase cases[] = {
        {"plain", 3, "hello", "[3] hello", "hello"},
        {"level one", 1, "x", "[1] x", "x"},
        {"empty message", 3, "", "[3] ", ""},
        {"CR LF indents by the stamp width", 3, "a\r\nb", "[3] a\r\n" + kIndent + "b",
         "a\r\n" + kIndent + "b"},
        {"trailing CR LF leaves a line of blanks", 2, "a\r\n", "[2] a\r\n" + kIndent,
         "a\r\n" + kIndent},
        {"lone LF and CR are not indented", 3, "a\nb\rc", "[3] a\nb\rc", "a\nb\rc"},
        {"zero byte kept", 3, "a\0b"s, "[3] a\0b"s, "a\0b"s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hvlLogUtils::FormatQueuedLine(kStamp, c.level, c.message), kStamp + c.queued);
        EXPECT_EQ(hvlLogUtils::FormatDirectLine(kStamp, c.message), kStamp + c.direct);
    }
}

TEST(LogLineFormat, IndentCountsCharactersNotBytes)
{
    const std::string stamp = "\xC3\xA4 14.12.: "; // 11 bytes, 10 characters (ä is two bytes)
    EXPECT_EQ(hvlLogUtils::FormatDirectLine(stamp, "a\r\nb"),
              stamp + "a\r\n" + std::string(10, ' ') + "b");
}

// Levels 4 and 5 are dropped; levels 1 to 3 are written with their level, in call order.
TEST(LogFile, RunWritesStartLinesRecordsInOrderAndEndLineLast)
{
    TLogCapture capture;
    LogMessage("first", 3);
    LogMessage("detail is dropped", 4);
    LogMessage("trace is dropped", 5);
    LogMessage("second", 1);
    LogMessage("two\r\nlines", 2);
    capture.Finish();

    const std::vector<std::string> lines = capture.Lines();
    ASSERT_GE(lines.size(), 12u);
    // Five start lines come first: the start line, then the program description with its later
    // lines indented.
    EXPECT_EQ(lines[0], kStamp + "Application started");
    EXPECT_EQ(lines[1], kStamp + "Version: Filename: " + hvlExecutable::Path().string());
    // rfind(prefix, 0) == 0 tests that the line starts with prefix.
    EXPECT_EQ(lines[2].rfind(kIndent + "version: " HVL_FILE_VERSION, 0), 0u);
    EXPECT_EQ(lines[3].rfind(kIndent + "Instance address: ", 0), 0u);
    EXPECT_EQ(lines[4].rfind(kIndent + "OS version: ", 0), 0u);

    const std::vector<std::string> expectedTail = {
        kStamp + "[3] first",
        kStamp + "[1] second",
        kStamp + "[2] two",
        kIndent + "lines",
        kStamp + "[3] hvllogUtils.finalization begin.",
        kStamp + "[3] Free logEventWriter",
        kStamp + "Application end.",
    };
    // The exact count leaves no room for any other line.
    ASSERT_EQ(lines.size(), 5 + expectedTail.size());
    EXPECT_TRUE(std::equal(expectedTail.begin(), expectedTail.end(), lines.begin() + 5));
    EXPECT_FALSE(Contains(capture.Contents(), "dropped"));
}

TEST(LogFile, WriterDrainsEveryQueuedRecordBeforeTheEndLine)
{
    TLogCapture capture;
    // 4 threads × 300 records gives 1200 records queued from threads running at the same time.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300; // more than a few batches of 101
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                LogMessage("t" + std::to_string(t) + " " + std::to_string(i), 3);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    capture.Finish();

    const std::vector<std::string> lines = capture.Lines();
    ASSERT_FALSE(lines.empty());
    // The end line comes last only if the writer emptied the queue before writing it.
    EXPECT_EQ(lines.back(), kStamp + "Application end.");
    for (int t = 0; t < kThreads; ++t) {
        int expected = 0;
        // Lines of different threads may interleave, but each thread's records must appear once
        // each, numbered 0 to 299 in order.
        for (const std::string& line : lines) {
            const std::string prefix = kStamp + "[3] t" + std::to_string(t) + " ";
            if (line.rfind(prefix, 0) == 0) {
                EXPECT_EQ(line.substr(prefix.size()), std::to_string(expected));
                ++expected;
            }
        }
        EXPECT_EQ(expected, kPerThread) << "thread " << t;
    }
}

TEST(LogFile, DeletedFileIsCreatedAgainByTheNextLine)
{
    TLogCapture capture;
    LogMessage("before", 3);
    // The writer works in the background, so the test polls until the line has reached the file.
    ASSERT_TRUE(WaitUntil([&] { return Contains(capture.Contents(), "before"); }));
    std::filesystem::remove(capture.FileName());
    LogMessage("after", 3);
    ASSERT_TRUE(WaitUntil([&] { return Contains(capture.Contents(), "after"); }));
    // The next line creates a new file, so the earlier content is gone.
    EXPECT_FALSE(Contains(capture.Contents(), "before"));
}

TEST(LogFile, UnwritableFileDropsTheLineAndTheProgramGoesOn)
{
    const auto folder = std::filesystem::temp_directory_path() / "hvl-unwritable-log";
    std::filesystem::create_directories(folder / "blocked_debug.log"); // a folder, not a file
    // AppendLine returns false for a path that is a folder and for an empty path, and leaves the
    // folder in place.
    EXPECT_FALSE(hvlLogUtils::AppendLine(folder / "blocked_debug.log", "line"));
    EXPECT_FALSE(hvlLogUtils::AppendLine("", "line"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "blocked_debug.log"));
    std::filesystem::remove_all(folder);
}

TEST(LogFile, LogCallOutsideTheRunningLogFailsTheAssertion)
{
    TLogCapture capture;
    capture.Finish();
    try {
        // After Finish, a kept level fails an assertion whose text names the log source file.
        LogMessage("too late", 3);
        FAIL() << "expected an assertion failure";
    } catch (const EAssertionFailed& failure) {
        EXPECT_TRUE(Contains(failure.what(), "lib/hvlLogUtils"));
    }
    // Dropped levels return before the check.
    EXPECT_NO_THROW(LogMessage("dropped", 5));
}

TEST(LogFile, DefaultFileNameIsBesideTheExecutable)
{
    const auto fileName = hvlLogUtils::DefaultDebugLogFileName();
    // The name is the executable's name followed by "_debug.log".
    EXPECT_EQ(fileName.filename().string(), "hvl_core_tests_debug.log");
}

TEST(DescribeProgram, GivesFourLinesJoinedByCrLf)
{
    const std::string description = DescribeProgram();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each CR LF; the rest after the last one is added below, so four lines means
    // exactly three separators.
    for (std::size_t end; (end = description.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(description.substr(start, end - start));
    lines.push_back(description.substr(start));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Filename: /", 0), 0u);
    EXPECT_TRUE(Contains(lines[0], "hvl_core_tests"));
    EXPECT_EQ(lines[1], "version: 4.0.7.1");
    ASSERT_EQ(lines[2].rfind("Instance address: ", 0), 0u);
    // 18 is the length of "Instance address: ".
    const std::string address = lines[2].substr(18);
    EXPECT_GE(address.size(), 8u);
    // The address is at least 8 upper-case hex digits and nothing else.
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    EXPECT_EQ(lines[3].rfind("OS version: ", 0), 0u);
    EXPECT_GT(lines[3].size(), 12u);
}

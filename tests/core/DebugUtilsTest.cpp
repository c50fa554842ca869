/*
 * Tests two debug locks. TDebugCriticalSection is exclusive and raises EAssertionFailed when its
 * holder enters again or when a thread that does not hold it leaves.
 * TDebugMultiReadCriticalSection admits several readers or one writer, and allows a holder to nest
 * reads, and reads or writes inside its own write. The guard classes release the section when they
 * go out of scope, also during exception unwinding. Misuse of the multi-read section is logged at
 * level 3 and thrown again as std::logic_error, while normal use writes nothing at the program's
 * log level.
 */
#include "LogCapture.h"
#include "Polling.h"
#include "hvlAssert.h"
#include "hvlDebugUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// The messages are matched with find, so the full text may carry more, such as the unit name.
const char* const kEnterAssertion = "count must not be 1, when enter succeeds";
const char* const kLeaveAssertion =
    "Enter count must be bigger than 0, possible cause is that Enter was not called before";

// Only EAssertionFailed is caught. A missing failure returns a fixed text that then fails the
// find, and any other exception leaves the test.
template <typename Action>
std::string AssertionMessage(Action&& action)
{
    try {
        action();
    } catch (const EAssertionFailed& failure) {
        return failure.what();
    }
    return "no assertion failure";
}
} // namespace

TEST(DebugCriticalSection, EnteringTwiceFromTheHolderFailsAndKeepsTheSectionHeld)
{
    TDebugCriticalSection section("Test.FSection");
    section.Enter("FSection.Test.First");
    const std::string message = AssertionMessage([&] { section.Enter("FSection.Test.Second"); });
    EXPECT_NE(message.find(kEnterAssertion), std::string::npos) << message;
    EXPECT_NE(message.find("commonlib/hvlDebugUtils"), std::string::npos) << message;
    // The refused second Enter did not raise the count, so one Leave frees the section.
    EXPECT_EQ(section.EnterCount(), 1);
    section.Leave("FSection.Test.First");
    EXPECT_EQ(section.EnterCount(), 0);

    // Free again: another thread can take it.
    std::atomic<bool> taken = false;
    // If the section were still held, join would block and the test would hang rather than fail.
    std::thread other([&] {
        section.Enter("FSection.Test.Other");
        taken = true;
        section.Leave("FSection.Test.Other");
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(DebugCriticalSection, LeavingWithoutEnterFailsAndLeavesTheSectionUntouched)
{
    TDebugCriticalSection section("Test.FSection");
    const std::string message = AssertionMessage([&] { section.Leave("FSection.Test.Leave"); });
    EXPECT_NE(message.find(kLeaveAssertion), std::string::npos) << message;
    EXPECT_EQ(section.EnterCount(), 0);

    // A leave from a thread that does not hold it is refused as well.
    section.Enter("FSection.Test.Holder");
    std::string otherMessage;
    // The refusal happens on the other thread and leaves the count at 1, so the main thread can
    // still leave.
    std::thread other([&] { otherMessage = AssertionMessage([&] { section.Leave("x"); }); });
    other.join();
    EXPECT_NE(otherMessage.find(kLeaveAssertion), std::string::npos) << otherMessage;
    EXPECT_EQ(section.EnterCount(), 1);
    section.Leave("FSection.Test.Holder");
}

TEST(DebugCriticalSection, GuardReleasesWhenTheGuardedWorkThrows)
{
    TDebugCriticalSection section("Test.FSection");
    EXPECT_THROW(
        {
            TCriticalSectionGuard guard(section, "FSection.Test.Throwing");
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    // The guard left the section while the exception unwound the block.
    EXPECT_EQ(section.EnterCount(), 0);
}

TEST(DebugCriticalSection, AdmitsOneHolderAtATime)
{
    TDebugCriticalSection section("Test.FSection");
    // shared is a plain int; it reaches 4 * 2000 = 8000 only if no two increments ever overlap.
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                TCriticalSectionGuard guard(section, "FSection.Test.Count");
                ++shared;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared, 8000);
}

TEST(DebugMultiReadCriticalSection, NestedReadsAndReadsInsideTheWriteSide)
{
    TDebugMultiReadCriticalSection section("Test.FDataProtection");
    {
        // Nested reads by one thread must not block each other.
        TReadGuard outer(section, "FDataProtection.Test.Outer");
        TReadGuard inner(section, "FDataProtection.Test.Inner");
    }
    {
        // Inside its own write, a thread may both read and write again.
        TWriteGuard write(section, "FDataProtection.Test.Write");
        TReadGuard read(section, "FDataProtection.Test.ReadInWrite");
        TWriteGuard nestedWrite(section, "FDataProtection.Test.NestedWrite");
    }
    // Everything released: a writer in another thread gets in at once.
    std::atomic<bool> written = false;
    // A hold left over from the nested guards would make this join hang.
    std::thread writer([&] {
        TWriteGuard write(section, "FDataProtection.Test.Other");
        written = true;
    });
    writer.join();
    EXPECT_TRUE(written);
}

TEST(DebugMultiReadCriticalSection, WriterWaitsForReadersAndExcludesThem)
{
    TDebugMultiReadCriticalSection section("Test.FDataProtection");
    section.BeginRead("FDataProtection.Test.Reader");
    std::atomic<bool> writing = false;
    std::thread writer([&] {
        section.BeginWrite("FDataProtection.Test.Writer");
        writing = true;
        section.EndWrite("FDataProtection.Test.Writer");
    });
    // The reader still holds it: the writer cannot have got in. A nested read
    // by the holder must not block behind the waiting writer.
    section.BeginRead("FDataProtection.Test.NestedReader");
    section.EndRead("FDataProtection.Test.NestedReader");
    // This is checked while the outer read is still held. It shows that the writer was not
    // admitted, not how long it waited.
    EXPECT_FALSE(writing);
    section.EndRead("FDataProtection.Test.Reader");
    // After the last EndRead the writer can get in, and join waits until it has finished.
    writer.join();
    EXPECT_TRUE(writing);
}

TEST(DebugMultiReadCriticalSection, MisuseIsLoggedAndRaisedAgain)
{
    // The capture is finished before its contents are read.
    TLogCapture capture;
    TDebugMultiReadCriticalSection section("Test.FDataProtection");
    EXPECT_THROW(section.EndRead("FDataProtection.Test.EndRead"), std::logic_error);
    EXPECT_THROW(section.EndWrite("FDataProtection.Test.EndWrite"), std::logic_error);
    section.BeginRead("FDataProtection.Test.Read");
    // Turning a held read into a write is refused with an exception rather than left waiting.
    EXPECT_THROW(section.BeginWrite("FDataProtection.Test.Upgrade"), std::logic_error);
    section.EndRead("FDataProtection.Test.Read");
    capture.Finish();
    const std::string contents = capture.Contents();
    // Each misuse leaves a level-3 line naming the method that was misused.
    for (const char* line : {"[3] Error in TDebugMultiReadCriticalSection.endRead.  Error message ",
                             "[3] Error in TDebugMultiReadCriticalSection.endWrite.  Error message ",
                             "[3] Error in TDebugMultiReadCriticalSection.BeginWrite.  Error message "})
        EXPECT_NE(contents.find(line), std::string::npos) << line;
}

TEST(DebugSections, WriteNothingToTheLogAtTheProgramsLevel)
{
    TLogCapture capture;
    TDebugCriticalSection exclusive("Test.FSection");
    TDebugMultiReadCriticalSection multi("Test.FDataProtection");
    exclusive.Enter("FSection.Test.Quiet");
    exclusive.Leave("FSection.Test.Quiet");
    multi.BeginWrite("FDataProtection.Test.Quiet");
    multi.EndWrite("FDataProtection.Test.Quiet");
    capture.Finish();
    // The call-site text "Quiet" must appear nowhere in the captured log.
    EXPECT_EQ(capture.Contents().find("Quiet"), std::string::npos);
}

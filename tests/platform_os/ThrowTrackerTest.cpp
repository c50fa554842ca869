/*
 * Checks that hvlThrowTracker keeps, for each thread, a record of the latest throw with its type
 * name, time, throw address and stack frames, and that DescribeFrame resolves a frame to a
 * function, source file and line. The record is read inside the catch block, after unwinding, and
 * must still show the throwing function. A bare rethrow must leave the first record in place.
 */
#include "ThrowTracker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// noinline keeps ThrowFromHere as its own stack frame, so its name can appear in the recorded
// frames.
[[gnu::noinline]] void ThrowFromHere()
{
    throw std::invalid_argument("tracked");
}

// Matches by substring, so extra text around the described function name does not matter.
bool StackNames(const hvlThrowTracker::TThrowRecord& record, const std::string& function)
{
    for (const void* frame : record.frames)
        if (hvlThrowTracker::DescribeFrame(frame).function.find(function) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(ThrowTracker, RecordsTheStackAndTypeAtTheThrowPoint)
{
    // Taken before the throw, so the recorded time must not be earlier.
    const auto before = std::chrono::system_clock::now();
    try {
        ThrowFromHere();
    } catch (const std::invalid_argument&) {
        const auto record = hvlThrowTracker::LastThrow();
        ASSERT_TRUE(record.valid);
        EXPECT_EQ(record.typeName, "std::invalid_argument");
        EXPECT_GE(record.time, before);
        ASSERT_FALSE(record.frames.empty());
        // The first frame is expected to be the throw point itself.
        EXPECT_EQ(record.throwAddress, record.frames.front());
        // The stack still shows the function that threw, though it has
        // been unwound by now.
        EXPECT_TRUE(StackNames(record, "ThrowFromHere"));
        const auto described = hvlThrowTracker::DescribeFrame(record.frames.front());
        EXPECT_NE(described.function.find("ThrowFromHere"), std::string::npos) << described.function;
        EXPECT_NE(described.sourceFile.find("ThrowTrackerTest.cpp"), std::string::npos) << described.sourceFile;
        EXPECT_GT(described.sourceLine, 0u);
    }
}

TEST(ThrowTracker, EachThreadKeepsItsOwnLastThrow)
{
    try {
        // Gives the main thread a record before the other thread starts.
        throw std::out_of_range("main");
    } catch (const std::exception&) {
    }
    std::thread other([] {
        // A fresh thread has no record yet, whatever the main thread threw.
        EXPECT_FALSE(hvlThrowTracker::LastThrow().valid);
        try {
            throw std::logic_error("other");
        } catch (const std::exception&) {
        }
        EXPECT_EQ(hvlThrowTracker::LastThrow().typeName, "std::logic_error");
    });
    other.join();
    // The other thread's throw must not have replaced the main thread's record.
    EXPECT_EQ(hvlThrowTracker::LastThrow().typeName, "std::out_of_range");
}

TEST(ThrowTracker, RethrowKeepsTheOriginalRecord)
{
    try {
        try {
            ThrowFromHere();
        } catch (...) {
            // The bare rethrow starts from this catch block, yet the record must still name
            // ThrowFromHere.
            throw;
        }
    } catch (const std::exception&) {
        EXPECT_TRUE(StackNames(hvlThrowTracker::LastThrow(), "ThrowFromHere"));
    }
}

#include "hvlDebugUtils.h"

#include "hvlAssert.h"
#include "hvlLogUtils.h"

namespace {

constexpr std::string_view kSourceUnit = "commonlib/hvlDebugUtils";
constexpr int kTraceLevel = 5;

// The level check comes first so that, at the program's maximum level, a
// lock costs no string formatting.
void Trace(std::string_view operationName, std::string_view what)
{
    if (kTraceLevel > hvlMaxLogLevel)
        return;
    std::string line(operationName);
    line += what;
    LogMessage(line, kTraceLevel);
}

template <typename Operation>
void ReportAndRethrow(std::string_view errorPrefix, Operation&& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        LogMessage(std::string(errorPrefix) + error.what(), 3);
        throw;
    }
}

} // namespace

TDebugCriticalSection::TDebugCriticalSection(std::string_view) {}

void TDebugCriticalSection::Enter(std::string_view operationName)
{
    Trace(operationName, " entering critical section.");
    FSection.lock();
    if (++FEnterCount != 1) {
        // Undo this take so the section stays as its holder left it.
        --FEnterCount;
        FSection.unlock();
        AssertionFailed("count must not be 1, when enter succeeds", kSourceUnit);
    }
    FHolder = std::this_thread::get_id();
}

void TDebugCriticalSection::Leave(std::string_view operationName)
{
    // A leave from a thread that does not hold the section would release a
    // lock it does not own; it is refused like a leave without an enter.
    hvlAssert(FEnterCount > 0 && FHolder.load() == std::this_thread::get_id(),
              "Enter count must be bigger than 0, possible cause is that Enter was not called before",
              kSourceUnit);
    --FEnterCount;
    FHolder = std::thread::id{};
    FSection.unlock();
    Trace(operationName, " leaving critical section.");
}

TDebugMultiReadCriticalSection::TDebugMultiReadCriticalSection(std::string_view) {}

void TDebugMultiReadCriticalSection::BeginRead(std::string_view operationName)
{
    Trace(operationName, " entering read critical section.");
    ReportAndRethrow("Error in TDebugMultiReadCriticalSection.BeginRead.  Error message ",
                     [this] { TMultiReadExclusiveWriteSynchronizer::BeginRead(); });
}

void TDebugMultiReadCriticalSection::EndRead(std::string_view operationName)
{
    ReportAndRethrow("Error in TDebugMultiReadCriticalSection.endRead.  Error message ",
                     [this] { TMultiReadExclusiveWriteSynchronizer::EndRead(); });
    Trace(operationName, " leaving read critical section.");
}

void TDebugMultiReadCriticalSection::BeginWrite(std::string_view operationName)
{
    Trace(operationName, " entering write critical section.");
    ReportAndRethrow("Error in TDebugMultiReadCriticalSection.BeginWrite.  Error message ",
                     [this] { TMultiReadExclusiveWriteSynchronizer::BeginWrite(); });
    Trace(operationName, " entered write critical section.");
}

void TDebugMultiReadCriticalSection::EndWrite(std::string_view operationName)
{
    ReportAndRethrow("Error in TDebugMultiReadCriticalSection.endWrite.  Error message ",
                     [this] { TMultiReadExclusiveWriteSynchronizer::EndWrite(); });
    Trace(operationName, " leaving write critical section.");
}

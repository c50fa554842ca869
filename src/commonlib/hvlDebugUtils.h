// Guarded sections: locks that report every take and release, with the name
// of the operation on whose behalf they are taken, to the log at trace level
// (5). With the program's maximum level of 3 they write nothing.
#pragma once

#include "MultiReadSynchronizer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Exclusive section. Not re-entrant in this program's use: entering it again
// from the holding thread fails an assertion instead of silently nesting.
class TDebugCriticalSection {
public:
    // The construction name ("Class.Field") names the lock in the code only.
    explicit TDebugCriticalSection(std::string_view constructionName = {});
    TDebugCriticalSection(const TDebugCriticalSection&) = delete;
    TDebugCriticalSection& operator=(const TDebugCriticalSection&) = delete;

    void Enter(std::string_view operationName);
    void Leave(std::string_view operationName);

    int EnterCount() const { return FEnterCount; }

private:
    std::recursive_mutex FSection;
    std::atomic<int> FEnterCount{0};
    std::atomic<std::thread::id> FHolder{};
};

// Multi-reader single-writer section; nested reads, and reads inside the
// write side by the same thread, are allowed.
class TDebugMultiReadCriticalSection : public TMultiReadExclusiveWriteSynchronizer {
public:
    explicit TDebugMultiReadCriticalSection(std::string_view constructionName = {});
    virtual ~TDebugMultiReadCriticalSection() = default;

    void BeginRead(std::string_view operationName);
    void EndRead(std::string_view operationName);
    virtual void BeginWrite(std::string_view operationName);
    virtual void EndWrite(std::string_view operationName);
};

// Scoped takes: the release runs also when the guarded work throws.
class TCriticalSectionGuard {
public:
    TCriticalSectionGuard(TDebugCriticalSection& section, std::string_view operationName)
        : FSection(section), FName(operationName) { FSection.Enter(FName); }
    ~TCriticalSectionGuard() { FSection.Leave(FName); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TDebugCriticalSection& FSection;
    std::string_view FName;
};

class TReadGuard {
public:
    TReadGuard(TDebugMultiReadCriticalSection& section, std::string_view operationName)
        : FSection(section), FName(operationName) { FSection.BeginRead(FName); }
    ~TReadGuard() { FSection.EndRead(FName); }
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;

private:
    TDebugMultiReadCriticalSection& FSection;
    std::string_view FName;
};

class TWriteGuard {
public:
    TWriteGuard(TDebugMultiReadCriticalSection& section, std::string_view operationName)
        : FSection(section), FName(operationName) { FSection.BeginWrite(FName); }
    ~TWriteGuard() { FSection.EndWrite(FName); }
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;

private:
    TDebugMultiReadCriticalSection& FSection;
    std::string_view FName;
};

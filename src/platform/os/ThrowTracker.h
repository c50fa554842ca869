// Records where every C++ exception is thrown: the runtime's throw entry
// (__cxa_throw) is wrapped, so the call stack is captured at the throw point,
// before unwinding loses it. Each thread keeps the record of its last throw;
// a catch site that reports the error takes that record with it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace hvlThrowTracker {

struct TThrowRecord {
    std::vector<const void*> frames;                // return addresses, innermost first
    std::chrono::system_clock::time_point time{};   // when it was thrown
    std::string typeName;                           // demangled type of the thrown object
    const void* throwAddress = nullptr;             // code address that threw
    bool valid = false;
};

// The calling thread's last throw (valid is false before any).
TThrowRecord LastThrow();

// One frame as "function at file:line" where the debug information tells,
// else the function name, else nothing.
struct TFrameDescription {
    std::string function;
    std::string sourceFile;
    unsigned sourceLine = 0;
};
TFrameDescription DescribeFrame(const void* address);

std::string Demangle(const char* mangledName);

} // namespace hvlThrowTracker

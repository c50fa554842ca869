/*
 * Turns the raw per-thread throw record into its reported form: the mangled type name is demangled
 * only when a record is read, and frame addresses are resolved one at a time on request.
 */
#include "ThrowTracker.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace/frame.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace hvlThrowTracker {

namespace detail {
TThrowRecord LastThrowRaw(const char*& mangledType);
} // namespace detail

TThrowRecord LastThrow()
{
    const char* mangledType = nullptr;
    TThrowRecord record = detail::LastThrowRaw(mangledType);
    if (mangledType)
        record.typeName = Demangle(mangledType);
    return record;
}

std::string Demangle(const char* mangledName)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed with std::free; on failure the mangled name
    // itself is returned.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangledName, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangledName);
}

TFrameDescription DescribeFrame(const void* address)
{
    const boost::stacktrace::frame frame(address);
    return {frame.name(), frame.source_file(), static_cast<unsigned>(frame.source_line())};
}

} // namespace hvlThrowTracker

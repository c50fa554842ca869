// Assertions for programming errors. A failed assertion raises
// EAssertionFailed in the calling thread; its message names the source unit
// so that a report points straight at the code that checked it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

class EAssertionFailed : public std::logic_error {
public:
    EAssertionFailed(std::string_view message, std::string_view sourceUnit);
};

[[noreturn]] void AssertionFailed(std::string_view message, std::string_view sourceUnit);

inline void hvlAssert(bool condition, std::string_view message, std::string_view sourceUnit)
{
    if (!condition)
        AssertionFailed(message, sourceUnit);
}

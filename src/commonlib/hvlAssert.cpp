/*
 * Formats an assertion message as "message (unit)" and throws it as EAssertionFailed.
 */
#include "hvlAssert.h"

namespace {
std::string AssertionText(std::string_view message, std::string_view sourceUnit)
{
    std::string text(message);
    text += " (";
    text += sourceUnit;
    text += ')';
    return text;
}
} // namespace

EAssertionFailed::EAssertionFailed(std::string_view message, std::string_view sourceUnit)
    : std::logic_error(AssertionText(message, sourceUnit))
{
}

void AssertionFailed(std::string_view message, std::string_view sourceUnit)
{
    // Throwing is the only way out, which keeps the [[noreturn]] promise.
    throw EAssertionFailed(message, sourceUnit);
}

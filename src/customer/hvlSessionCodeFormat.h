// The session code text of step 2. A provider's SessionCodeFormat is
// accepted only when it has exactly one integer placeholder ("%d", with an
// optional '-' and width such as "%-6d"); "%%" stands for a percent sign.
// Anything else would fail when step 2 shows the code, so such a format is
// refused when the provider settings are applied and the default stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool IsSessionCodeFormat(std::string_view format);

// The format with its placeholder replaced by the code. Throws
// std::invalid_argument for a format IsSessionCodeFormat refuses.
std::string FormatSessionCode(std::string_view format, std::int32_t code);

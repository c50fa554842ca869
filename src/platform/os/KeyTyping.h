// Types key combinations into the X display through the XTest extension.
// Only the two combinations the program sends are understood:
//   "(^%{DEL})"  Ctrl+Alt+Del
//   "{START}"    the Start (Super) key
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace KeyTyping {

enum class TKey { Control, Alt, Delete, Super };

// The keys of a combination in the order they are pressed; nothing for a key
// string that is not understood.
std::optional<std::vector<TKey>> ParseKeyString(std::string_view keys);

// Presses the keys in order and releases them in reverse, then waits until
// the X server has processed them. False when the key string is not
// understood, there is no X display (no DISPLAY, or it cannot be opened),
// the server lacks XTest, or a key has no key code in its keyboard map.
bool TypeKeys(std::string_view keys);

} // namespace KeyTyping

#include "KeyTyping.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <memory>

namespace {

struct TDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using TDisplayPointer = std::unique_ptr<Display, TDisplayCloser>;

KeySym KeySymOf(KeyTyping::TKey key)
{
    switch (key) {
    case KeyTyping::TKey::Control: return XK_Control_L;
    case KeyTyping::TKey::Alt: return XK_Alt_L;
    case KeyTyping::TKey::Delete: return XK_Delete;
    case KeyTyping::TKey::Super: return XK_Super_L;
    }
    return NoSymbol;
}

TDisplayPointer OpenDisplay()
{
    // Without DISPLAY Xlib would guess; a session without one has no desktop.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    return TDisplayPointer(XOpenDisplay(name));
}

bool HasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != False;
}

} // namespace

namespace KeyTyping {

std::optional<std::vector<TKey>> ParseKeyString(std::string_view keys)
{
    if (keys == "(^%{DEL})")
        return std::vector<TKey>{TKey::Control, TKey::Alt, TKey::Delete};
    if (keys == "{START}")
        return std::vector<TKey>{TKey::Super};
    return std::nullopt;
}

bool TypeKeys(std::string_view keys)
{
    const auto parsed = ParseKeyString(keys);
    if (!parsed)
        return false;
    const TDisplayPointer display = OpenDisplay();
    if (!display || !HasXTest(display.get()))
        return false;

    std::vector<KeyCode> codes;
    for (TKey key : *parsed) {
        const KeyCode code = XKeysymToKeycode(display.get(), KeySymOf(key));
        if (code == 0)
            return false;
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display.get(), *code, False, CurrentTime);
    XSync(display.get(), False);
    return true;
}

} // namespace KeyTyping

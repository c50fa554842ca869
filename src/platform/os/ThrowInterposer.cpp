// The wrapper around the runtime's throw entry. It lives apart from the rest
// of the tracker: <cxxabi.h> declares the entry with another signature than
// the one the compiler itself uses for throw expressions.
#include "ThrowTracker.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace/safe_dump_to.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

namespace hvlThrowTracker::detail {
namespace {

constexpr std::size_t kMaxFrames = 64;

struct TThreadState {
    TThrowRecord last;
    const char* mangledType = nullptr;
    bool capturing = false; // a throw while capturing must not recurse
};

TThreadState& State()
{
    thread_local TThreadState state;
    return state;
}

} // namespace

TThrowRecord LastThrowRaw(const char*& mangledType)
{
    mangledType = State().mangledType;
    return State().last;
}

void Record(const void* type) noexcept
{
    TThreadState& state = State();
    if (state.capturing)
        return;
    state.capturing = true;
    try {
        void* frames[kMaxFrames];
        // Skip this function and the wrapper: the first frame kept is the
        // code that threw.
        const std::size_t count = boost::stacktrace::safe_dump_to(2, frames, sizeof frames);
        TThrowRecord record;
        record.frames.assign(frames, frames + count);
        record.time = std::chrono::system_clock::now();
        record.throwAddress = count > 0 ? frames[0] : nullptr;
        record.valid = true;
        state.last = std::move(record);
        state.mangledType = type ? static_cast<const std::type_info*>(type)->name() : nullptr;
    } catch (...) {
        // Out of memory while recording: the throw goes on without a record.
    }
    state.capturing = false;
}

} // namespace hvlThrowTracker::detail

extern "C" void __cxa_throw(void* thrownObject, void* type, void (*destructor)(void*))
{
    using TCxaThrow = void (*)(void*, void*, void (*)(void*));
    static const auto realThrow = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    hvlThrowTracker::detail::Record(type);
    realThrow(thrownObject, type, destructor);
    std::abort(); // the real entry never returns
}

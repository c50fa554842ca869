// Slows down guessing: every failure under a key (an account name or a
// source address) doubles the wait before that key may try again, from
// the base delay up to the maximum. A success clears the key; a key with
// no failure for the forget time is dropped. The table is bounded: when it
// is full the entry closest to expiry makes room.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace hvlgw {

struct TAttemptLimits {
    std::chrono::milliseconds BaseDelay{1000};
    std::chrono::milliseconds MaxDelay{300'000};
    std::chrono::milliseconds ForgetAfter{900'000};
    std::size_t MaxKeys = 10'000;
};

class TAttemptLimiter {
public:
    using TTime = std::chrono::steady_clock::time_point;

    explicit TAttemptLimiter(TAttemptLimits limits) : FLimits(limits) {}

    // Zero when the key may try now, else how long it must still wait.
    std::chrono::milliseconds WaitFor(const std::string& key, TTime now) const;
    // Records a failure; gives the wait it imposes from now.
    std::chrono::milliseconds RecordFailure(const std::string& key, TTime now);
    void RecordSuccess(const std::string& key);
    // Drops keys whose failures are forgotten.
    void Expire(TTime now);
    std::size_t KeyCount() const { return FEntries.size(); }

private:
    struct TEntry {
        int Failures = 0;
        TTime BlockedUntil{};
        TTime LastFailure{};
    };

    void MakeRoom(TTime now);

    TAttemptLimits FLimits;
    std::map<std::string, TEntry, std::less<>> FEntries;
};

} // namespace hvlgw

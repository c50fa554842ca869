/*
 * Keeps one entry per key in an ordered map. RecordFailure raises the failure count and sets when
 * the block ends, WaitFor reads how much of the block remains, and RecordSuccess erases the key.
 * Expire and MakeRoom drop entries.
 */
#include "AttemptLimiter.h"

#include <algorithm>

namespace hvlgw {

using std::chrono::milliseconds;

milliseconds TAttemptLimiter::WaitFor(const std::string& key, TTime now) const
{
    const auto found = FEntries.find(key);
    if (found == FEntries.end() || found->second.BlockedUntil <= now)
        return milliseconds::zero();
    // Rounded up, so 1.2 ms left reports 2 ms and a caller never retries before the block ends.
    return std::chrono::ceil<milliseconds>(found->second.BlockedUntil - now);
}

milliseconds TAttemptLimiter::RecordFailure(const std::string& key, TTime now)
{
    auto found = FEntries.find(key);
    if (found == FEntries.end()) {
        MakeRoom(now);
        found = FEntries.emplace(key, TEntry{}).first;
    }
    TEntry& entry = found->second;
    // The count stops at 62.
    entry.Failures = std::min(entry.Failures + 1, 62);
    // base * 2^(failures-1), without overflow: stop doubling at the maximum.
    milliseconds delay = FLimits.BaseDelay;
    // E.g. base 1000 ms on the third failure: 1000, then 2000, then 4000 ms; doubling stops once
    // the maximum is reached.
    for (int step = 1; step < entry.Failures && delay < FLimits.MaxDelay; ++step)
        delay *= 2;
    delay = std::min(delay, FLimits.MaxDelay);
    entry.LastFailure = now;
    entry.BlockedUntil = now + delay;
    return delay;
}

void TAttemptLimiter::RecordSuccess(const std::string& key) { FEntries.erase(key); }

void TAttemptLimiter::Expire(TTime now)
{
    std::erase_if(FEntries, [&](const auto& item) {
        // Drops only entries that are no longer blocked and have had no failure for ForgetAfter.
        return item.second.BlockedUntil <= now && now - item.second.LastFailure >= FLimits.ForgetAfter;
    });
}

void TAttemptLimiter::MakeRoom(TTime now)
{
    if (FEntries.size() < FLimits.MaxKeys)
        return;
    Expire(now);
    if (FEntries.size() < FLimits.MaxKeys || FEntries.empty())
        return;
    // Evicts the entry whose block ends first, one per new key.
    const auto soonest = std::min_element(FEntries.begin(), FEntries.end(), [](const auto& a, const auto& b) {
        return a.second.BlockedUntil < b.second.BlockedUntil;
    });
    FEntries.erase(soonest);
}

} // namespace hvlgw

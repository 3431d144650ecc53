#include "platform/wait_word.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

volatile void* lf_address(const std::atomic<std::uint32_t>& word)
{
    return const_cast<std::atomic<std::uint32_t>*>(&word);
}

}  // namespace

void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout)
{
    if (timeout <= std::chrono::nanoseconds::zero()) return;
    // Whole milliseconds, rounded up: a wait never ends before its time
    // because of the rounding (the caller looks again at a sooner end).
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    const DWORD limit = static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    ::WaitOnAddress(lf_address(word), &seen, sizeof seen, limit);
}

void wakeWordSleepers(std::atomic<std::uint32_t>& word)
{
    ::WakeByAddressAll(const_cast<std::atomic<std::uint32_t>*>(&word));
}

}  // namespace platform

/*
 * Sleeps a thread on a 32-bit atomic word with Linux's futex call, and wakes the word's sleepers.
 * waitOnWord turns its timeout into a relative timespec and sleeps only while the word still holds
 * the caller's value. wakeWordSleepers, called after a change, wakes all threads sleeping on the
 * same word.
 */
#include "platform/wait_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform {

namespace {

// The kernel reads the atomic's storage as a plain 32-bit word, so it must be exactly that size
// and need no lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* lf_address(const std::atomic<std::uint32_t>& word)
{
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

}  // namespace

void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout)
{
    if (timeout <= std::chrono::nanoseconds::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(seconds.count());
    // The part under a whole second: a timeout of 1.5 s gives tv_sec 1 and tv_nsec 500000000.
    relative.tv_nsec = static_cast<long>((timeout - seconds).count());
    // EAGAIN (the word changed already), EINTR and ETIMEDOUT all mean: look again.
    ::syscall(SYS_futex, lf_address(word), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
}

void wakeWordSleepers(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, lf_address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform

#pragma once
// A 32-bit word one thread sleeps on until another changes it: the lightest
// sleep and wake the system has (a futex on Linux; WaitOnAddress on Windows,
// which Wine serves inside the process, with no round trip to its wineserver).
// What the word means is the caller's; see CondVar (platform/clock.h).

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Sleeps while `word` still holds `seen`, for at most `timeout`. May return
// sooner, also without a change: the caller looks again.
void waitOnWord(const std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout);
// Wakes every thread sleeping on `word` (after the caller changed it).
void wakeWordSleepers(std::atomic<std::uint32_t>& word);

}  // namespace platform

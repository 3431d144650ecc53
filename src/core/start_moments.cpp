/*
 * Logs each start moment once per run as seconds after the login, on the steady clock. The login
 * mark stores its time and resets the logged bits to bit 0 alone. Any later mark claims its bit
 * with an atomic fetch_or, so only the first thread to mark a moment logs it. Marks made before
 * any login are dropped.
 */
#include "core/start_moments.h"

#include <array>
#include <atomic>
#include <chrono>

#include "core/fmt.h"
#include "core/log.h"
#include "core/options.h"
#include "platform/clock.h"

namespace {

// Indexed by the StartMoment value, so its order must follow the enum's.
constexpr std::array<const char*, 8> kMomentText = {
    "login",
    "first traffic answer",
    "first record scheduled",
    "first live aircraft spawned",
    "first live creation queued",
    "first live object created",
    "first live object in the air created",
    "first static object created",
};

// Nanoseconds of the steady clock at the login; 0 before any login.
std::atomic<std::int64_t> lf_loginAt{0};
// One bit a moment: set once it was logged in this run.
std::atomic<std::uint32_t> lf_logged{0};

std::int64_t lf_nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(platform::steadyNow().time_since_epoch()).count();
}

}  // namespace

void markStartMoment(StartMoment moment)
{
    const auto index = static_cast<std::uint32_t>(moment);
    if (moment == StartMoment::login) {
        lf_loginAt = lf_nowNs();
        lf_logged = 1U;
        return;
    }
    const std::int64_t login = lf_loginAt.load();
    if (login == 0) return;
    const std::uint32_t bit = 1U << index;
    // fetch_or returns the old bits: a set bit means an earlier call already claimed this moment.
    if ((lf_logged.fetch_or(bit) & bit) != 0) return;
    // The bit stays claimed while the log is off, so this moment is not logged later in this run.
    if (!LOG.get()) return;
    // A login at 1e9 ns and a mark at 3.5e9 ns give 2.50 s.
    const double seconds = static_cast<double>(lf_nowNs() - login) / 1e9;
    logLine("Start: {} {:.2f} s after the login", kMomentText[index], seconds);
}

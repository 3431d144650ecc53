/*
 * Holds the process-wide clock and three clocks behind it. clock() returns the clock a test
 * installed with setClock, or a real one. Installed clocks are never freed, so a thread still
 * inside a call on an old clock is not left with a dangling pointer. RealClock sleeps and waits in
 * real time. VirtualClock jumps its time forward instead of sleeping. ScaledClock stretches or
 * shrinks real waits by a factor. CondVar waits through lf_waitOnWord, and notifyAll both bumps
 * the word and wakes the plain condition variable, so either kind of waiter ends.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

#include "platform/wait_word.h"

namespace platform {
namespace {

using std::chrono::duration_cast;

// The current clock. The holders are never freed: a detached thread may still be
// inside a call on an old clock while a test installs the next one.
std::atomic<Clock*> current{nullptr};

// Allocated once and never deleted, so it outlives static destruction at exit.
Clock& realClock()
{
    static RealClock* real = new RealClock;
    return *real;
}

// The vector is leaked on purpose, so every clock ever installed stays alive until the process
// ends.
void keepAlive(std::shared_ptr<Clock> c)
{
    static std::mutex m;
    static auto* kept = new std::vector<std::shared_ptr<Clock>>;
    std::lock_guard lock(m);
    kept->push_back(std::move(c));
}

// A wait on a CondVar's word: `left()` is how long the wait may still last,
// in real time. The word is read before the condition is looked at, so a
// notify after that look (which follows the change it announces) changes it,
// and the sleep on the old value ends at once.
bool lf_waitOnWord(CondVar& cv, std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                   const std::function<Clock::Duration()>& left)
{
    for (;;) {
        const std::uint32_t seen = cv.word().load();
        if (ready()) return true;
        // Recomputed on each pass, so a wake for an unrelated change waits only for what is left
        // of the deadline.
        const Clock::Duration rest = left();
        if (rest <= Clock::Duration::zero()) return false;
        // The mutex is dropped during the sleep so the notifier can take it to change the state.
        lock.unlock();
        waitOnWord(cv.word(), seen, rest);
        lock.lock();
    }
}

}  // namespace

void CondVar::notifyAll()
{
    // The word changes before sleepers wake, so a waiter that read the old value either sees the
    // new one or is woken.
    word_.fetch_add(1);
    wakeWordSleepers(word_);
    // Clocks that wait on the plain condition variable are woken too.
    plain_.notify_all();
}

Clock& clock()
{
    Clock* c = current.load(std::memory_order_acquire);
    // No clock installed falls back to the real one.
    return c ? *c : realClock();
}

void setClock(std::shared_ptr<Clock> c)
{
    // The raw pointer is taken before the shared_ptr is moved into the keep-alive store. nullptr
    // stores null, which brings back the real clock.
    Clock* raw = c.get();
    if (c) keepAlive(std::move(c));
    // The release store pairs with clock()'s acquire load, so a reader sees the clock fully built.
    current.store(raw, std::memory_order_release);
}

// --- RealClock ---

Clock::TimePoint RealClock::now() { return std::chrono::steady_clock::now(); }

double RealClock::wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(Duration d)
{
    // Zero or negative durations return at once.
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

bool RealClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                          const std::function<bool()>& ready)
{
    return cv.wait_until(lock, deadline, ready);
}

bool RealClock::waitUntil(CondVar& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                          const std::function<bool()>& ready)
{
    return lf_waitOnWord(cv, lock, ready, [this, deadline] { return deadline - now(); });
}

// --- VirtualClock ---

VirtualClock::VirtualClock(double wallStart) : wallStart_(wallStart) {}

Clock::TimePoint VirtualClock::now()
{
    std::lock_guard lock(mutex_);
    // Time starts at the steady clock's epoch and moves only by sleeps, waits and advance.
    return TimePoint{} + elapsed_;
}

double VirtualClock::wallSeconds()
{
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration<double>(elapsed_).count();
}

void VirtualClock::sleepFor(Duration d)
{
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    // Each request is recorded, even a negative one, but only a positive one moves the time.
    if (d > Duration::zero()) elapsed_ += d;
}

bool VirtualClock::waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint deadline,
                             const std::function<bool()>& ready)
{
    // Ready at once means no time passes and nothing is recorded.
    if (ready()) return true;
    std::lock_guard lock(mutex_);
    // The time left to the deadline. Time then jumps to the deadline, and the predicate is checked
    // once more.
    const Duration left = deadline - (TimePoint{} + elapsed_);
    sleeps_.push_back(left);
    if (left > Duration::zero()) elapsed_ += left;
    return ready();
}

void VirtualClock::advance(Duration d)
{
    std::lock_guard lock(mutex_);
    elapsed_ += d;
}

void VirtualClock::setWallSeconds(double s)
{
    std::lock_guard lock(mutex_);
    // Sets the start so that wallSeconds() now returns s. With 5 s elapsed and s = 100, wallStart_
    // becomes 95.
    wallStart_ = s - std::chrono::duration<double>(elapsed_).count();
}

std::vector<Clock::Duration> VirtualClock::sleeps() const
{
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void VirtualClock::clearSleeps()
{
    std::lock_guard lock(mutex_);
    sleeps_.clear();
}

// --- ScaledClock ---

ScaledClock::ScaledClock(double factor, double wallStart)
    : factor_(factor > 0 ? factor : 1.0),
      wallStart_(wallStart),
      realStart_(std::chrono::steady_clock::now()),
      virtualStart_(TimePoint{} + std::chrono::hours(1))
{
}

Clock::Duration ScaledClock::scaledElapsed() const
{
    const auto real = std::chrono::steady_clock::now() - realStart_;
    // Real elapsed time divided by the factor: at 0.01, 10 ms real gives 1 s virtual.
    return duration_cast<Duration>(std::chrono::duration<double, std::nano>(real.count() / factor_));
}

// Virtual time starts one hour after the epoch, so a deadline a little before now is still a valid
// time point.
Clock::TimePoint ScaledClock::now() { return virtualStart_ + scaledElapsed(); }

double ScaledClock::wallSeconds() { return wallStart_ + std::chrono::duration<double>(scaledElapsed()).count(); }

void ScaledClock::sleepFor(Duration d)
{
    if (d <= Duration::zero()) return;
    // A virtual duration becomes real time by multiplying: at 0.01, 1 s asked sleeps 10 ms.
    std::this_thread::sleep_for(duration_cast<Duration>(std::chrono::duration<double, std::nano>(d.count() * factor_)));
}

bool ScaledClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                            const std::function<bool()>& ready)
{
    const Duration left = deadline - now();
    // A deadline already past is clamped to zero, so the wait only checks the predicate.
    const auto real = duration_cast<Duration>(std::chrono::duration<double, std::nano>(
        std::max<double>(0.0, static_cast<double>(left.count())) * factor_));
    return cv.wait_for(lock, real, ready);
}

bool ScaledClock::waitUntil(CondVar& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                            const std::function<bool()>& ready)
{
    // The same scaled time remains, recomputed on each pass of the word wait.
    return lf_waitOnWord(cv, lock, ready, [this, deadline] {
        const Duration left = deadline - now();
        return duration_cast<Duration>(std::chrono::duration<double, std::nano>(
            std::max<double>(0.0, static_cast<double>(left.count())) * factor_));
    });
}

}  // namespace platform

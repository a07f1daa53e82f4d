// Events on POSIX systems: a flag under a mutex, a condition variable on the monotonic clock (so that
// a change of the wall clock neither shortens nor stretches a wait).
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

// An auto-reset event: signalled is guarded by mutex, set by EventSignal and cleared by the
// EventWait that sees it, so one signal releases at most one wait.
struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled;
};

namespace {

constexpr long NANOSECONDS_PER_SECOND = 1000000000L;
constexpr long NANOSECONDS_PER_MILLISECOND = 1000000L;

// Adds the delay to the monotonic clock with a single carry, which is enough because both
// nanosecond parts are below a second: tv_nsec 800000000 plus 1500 ms gives tv_sec + 2 and tv_nsec
// 300000000.
timespec DeadlineAfter(int32_t milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += milliseconds / 1000;
    now.tv_nsec += static_cast<long>(milliseconds % 1000) * NANOSECONDS_PER_MILLISECOND;
    if (now.tv_nsec >= NANOSECONDS_PER_SECOND) {
        now.tv_sec += 1;
        now.tv_nsec -= NANOSECONDS_PER_SECOND;
    }
    return now;
}

}  // namespace

Event* EventCreate() {
    auto* event = static_cast<Event*>(std::calloc(1, sizeof(Event)));
    if (event == nullptr) return nullptr;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // The condition must time out on the same clock DeadlineAfter reads, or the deadline would be
    // compared against the wall clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const bool made = pthread_mutex_init(&event->mutex, nullptr) == 0;
    if (!made || pthread_cond_init(&event->condition, &attributes) != 0) {
        if (made) pthread_mutex_destroy(&event->mutex);
        pthread_condattr_destroy(&attributes);
        std::free(event);
        return nullptr;
    }
    pthread_condattr_destroy(&attributes);
    event->signalled = false;
    return event;
}

void EventDestroy(Event* event) {
    if (event == nullptr) return;
    pthread_cond_destroy(&event->condition);
    pthread_mutex_destroy(&event->mutex);
    std::free(event);
}

void EventSignal(Event* event) {
    if (event == nullptr) return;
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    pthread_cond_signal(&event->condition);
    pthread_mutex_unlock(&event->mutex);
}

bool EventWait(Event* event, int32_t timeoutMs) {
    if (event == nullptr) {
        SleepMs(timeoutMs);
        return false;
    }
    // The deadline is fixed once before the loop, so a spurious wakeup followed by another wait
    // never extends the total wait; a negative timeout other than WAIT_FOREVER gets a deadline of
    // now.
    const timespec deadline = DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    pthread_mutex_lock(&event->mutex);
    while (!event->signalled) {
        if (timeoutMs == WAIT_FOREVER) {
            pthread_cond_wait(&event->condition, &event->mutex);
        } else if (pthread_cond_timedwait(&event->condition, &event->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    // Read after the loop, so a signal that lands as the timeout expires is still reported and
    // consumed.
    const bool signalled = event->signalled;
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
    return signalled;
}

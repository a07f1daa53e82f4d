// Threads and sleeping on POSIX systems.
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace {

// Above the sound server's default level (5), well below the top (99).
constexpr int AUDIO_PRIORITY = 12;

struct PosixThread {
    pthread_t thread;
    ThreadBody body;
};

void* RunBody(void* argument) {
    static_cast<PosixThread*>(argument)->body();
    return nullptr;
}

}  // namespace

ThreadHandle ThreadStart(ThreadBody body) {
    auto* record = static_cast<PosixThread*>(std::calloc(1, sizeof(PosixThread)));
    if (record == nullptr) return nullptr;
    record->body = body;
    if (pthread_create(&record->thread, nullptr, RunBody, record) != 0) {
        std::free(record);
        return nullptr;
    }
    // Real-time scheduling needs a privilege most users lack; without it the thread keeps the
    // ordinary priority, which serves as long as the machine is not overloaded. Where it is granted,
    // a modest level, the range sound servers use, rather than the top of the system: the thread
    // works a fraction of a millisecond per block and must not stand above the kernel's own
    // real-time work.
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest >= 0 && highest >= lowest) {
        sched_param parameters{};
        parameters.sched_priority = AUDIO_PRIORITY < lowest ? lowest : AUDIO_PRIORITY > highest ? highest : AUDIO_PRIORITY;
        pthread_setschedparam(record->thread, SCHED_FIFO, &parameters);
    }
    return record;
}

void ThreadJoin(ThreadHandle thread) {
    if (thread == nullptr) return;
    auto* record = static_cast<PosixThread*>(thread);
    pthread_join(record->thread, nullptr);
    std::free(record);
}

void SleepMs(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal handler may cut the sleep short; the rest is slept so callers can count sleeps.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

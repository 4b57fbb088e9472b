/*
 * Wraps POSIX threads, semaphores and condition variables in a small tasking layer and carries a
 * self-test for its mailboxes. TaskCreate turns a priority and a stated stack size into thread
 * attributes, enlarging the stack by a reserve that is measured once. A mailbox is a ring of
 * fixed-size items copied in and out under one mutex; senders and receivers wait on separate
 * conditions, and each side signals the other after changing the count. Mailbox deadlines run on
 * the monotonic clock, semaphore deadlines on the wall clock, because sem_timedwait expects that.
 */
#include "common/kos.h"

#include "platform/rt/rt_sched.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits.h>
#include <sys/time.h>
#include <unistd.h>

// --- threads -----------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOS_SANITIZED 1
#endif
#endif

#ifdef KOS_SANITIZED
// Sanitizer instrumentation makes stack frames much larger, so stated sizes are multiplied.
const std::size_t kTaskStackFactor = 8;
#else
const std::size_t kTaskStackFactor = 1;
#endif

namespace {

constexpr std::size_t kProbeStack = 256 * 1024;

// Runs on the probe thread. The stack grows downwards, so the distance from its lowest address to
// this frame is what remains for use, and the rest of the 256 KiB was taken before entry: with 250
// KiB left, the reserve is 6 KiB. If the stack cannot be queried, the result is 0.
void* s_ProbeReserve(void* out)
{
    std::size_t reserve = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0 && low) {
            const char* here = static_cast<const char*>(__builtin_frame_address(0));
            const std::size_t usable = static_cast<std::size_t>(here - static_cast<const char*>(low));
            // Guards the unsigned subtraction: a stack with more room left than was asked for
            // yields no reserve instead of a huge number.
            if (usable < kProbeStack)
                reserve = kProbeStack - usable;
        }
        pthread_attr_destroy(&attr);
    }
    *static_cast<std::size_t*>(out) = reserve;
    return nullptr;
}

// The C library keeps the thread-local storage of every loaded library and its
// thread record at the top of a thread's stack; each library with thread-local
// data takes more. Measured once on a probe thread, with its start frame.
std::size_t s_MeasureReserve(void)
{
    std::size_t reserve = 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    pthread_t probe;
    // The probe writes into the local reserve, so the join must come before this function reads it
    // or returns.
    if (pthread_attr_setstacksize(&attr, kProbeStack) == 0 && pthread_create(&probe, &attr, s_ProbeReserve, &reserve) == 0)
        pthread_join(probe, nullptr);
    pthread_attr_destroy(&attr);
    return reserve;
}

}  // namespace

std::size_t TaskStackReserve(void)
{
    // A static local is initialised once even if several threads arrive together, so at most one
    // probe runs and the figure then stays fixed.
    static const std::size_t reserve = s_MeasureReserve();
    return reserve;
}

std::size_t TaskStackBytes(std::size_t stated)
{
    // Zero means the system's default size; TaskCreate then leaves the stack attribute alone.
    if (stated == 0)
        return 0;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t bytes = stated * kTaskStackFactor + TaskStackReserve();
    // Rounds up to whole pages: with 4096-byte pages, 70,000 becomes 18 pages, or 73,728 bytes.
    bytes = (bytes + page - 1) / page * page;
    // pthread_attr_setstacksize refuses anything below PTHREAD_STACK_MIN, so small requests are
    // raised to it.
    return bytes < static_cast<std::size_t>(PTHREAD_STACK_MIN) ? static_cast<std::size_t>(PTHREAD_STACK_MIN) : bytes;
}

// Returns 0 or an error number directly, not through errno. The attributes are destroyed on every
// path once they are initialised. The thread starts joinable, so the caller has to join or detach
// it.
int TaskCreate(void* (*entry)(void*), const char* name, std::size_t stack_bytes, void* arg,
               int priority, pthread_t* out_thread)
{
    if (!entry || !out_thread)
        return EINVAL;

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;

    // Without this the new thread would inherit its creator's scheduling, and the policy and
    // priority set below would be ignored.
    rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (rc != 0) {
        std::fprintf(stderr, "setinheritsched failed: %s\n", std::strerror(rc));
        pthread_attr_destroy(&attr);
        return rc;
    }

    struct sched_param sp = {};
    // kTaskPrioNormal is compared before the range check, so it need not be a valid real-time
    // priority.
    if (priority == kTaskPrioNormal) {
        rc = pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
        if (rc != 0) {
            std::fprintf(stderr, "setschedpolicy(OTHER) failed: %s\n", std::strerror(rc));
            pthread_attr_destroy(&attr);
            return rc;
        }
        // SCHED_OTHER accepts no static priority but 0.
        sp.sched_priority = 0;
    } else {
        rc = pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
        if (rc != 0) {
            std::fprintf(stderr, "setschedpolicy(FIFO) failed: %s\n", std::strerror(rc));
            pthread_attr_destroy(&attr);
            return rc;
        }
        // The limits come from the system; on Linux they are 1 and 99.
        int lo = sched_get_priority_min(SCHED_FIFO);
        int hi = sched_get_priority_max(SCHED_FIFO);
        if (priority < lo || priority > hi) {
            std::fprintf(stderr, "Priority %d is out of range (%d-%d)\n", priority, lo, hi);
            pthread_attr_destroy(&attr);
            return EINVAL;
        }
        sp.sched_priority = priority;
    }

    // Comes after the policy, because the C library checks the priority against the policy already
    // in the attributes.
    rc = pthread_attr_setschedparam(&attr, &sp);
    if (rc != 0) {
        std::fprintf(stderr, "setschedparam failed: %s\n", std::strerror(rc));
        pthread_attr_destroy(&attr);
        return rc;
    }

    stack_bytes = TaskStackBytes(stack_bytes);
    if (stack_bytes != 0) {
        rc = pthread_attr_setstacksize(&attr, stack_bytes);
        if (rc != 0) {
            std::fprintf(stderr, "setstacksize failed: %s\n", std::strerror(rc));
            pthread_attr_destroy(&attr);
            return rc;
        }
    }

    rc = pthread_create(out_thread, &attr, entry, arg);
    // EPERM on a real-time request means the process may not use SCHED_FIFO. RtSched_FifoRefused
    // gets the attributes, and creation is tried once more with them only if it returns 0. Other
    // errors, and a refusal at normal priority, are reported straight away.
    if (rc == EPERM && priority != kTaskPrioNormal && RtSched_FifoRefused(&attr) == 0)
        rc = pthread_create(out_thread, &attr, entry, arg);
    if (rc != 0) {
        std::fprintf(stderr, "pthread_create failed: %s (code=%d)\n", std::strerror(rc), rc);
        pthread_attr_destroy(&attr);
        return rc;
    }
    pthread_attr_destroy(&attr);

    // A name of 16 characters or more is refused; the thread keeps the inherited one.
    if (name)
        pthread_setname_np(*out_thread, name);
    return 0;
}

// --- semaphores and time -------------------------------------------------------------------

int SemCreate(sem_t* sem, unsigned value)
{
    if (!sem || sem_init(sem, 0, value) != 0)
        return -1;
    return 0;
}

int SemReset(sem_t* sem, unsigned value)
{
    if (!sem)
        return -1;
    // No thread may be waiting here: POSIX leaves destroying a semaphore with waiters undefined.
    sem_destroy(sem);
    return sem_init(sem, 0, value) == 0 ? 0 : -1;
}

int SemDelete(sem_t* sem)
{
    if (!sem || sem_destroy(sem) != 0)
        return -1;
    return 0;
}

// Waits without limit in slices of 100 ms. It returns 0 once the semaphore is taken, and -1 only
// for a null pointer or when the clock cannot be read.
int SemWait(sem_t* sem)
{
    if (!sem)
        return -1;
    for (;;) {
        struct timespec deadline;
        if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
            std::perror("clock_gettime");
            return -1;
        }
        deadline.tv_nsec += 100L * 1000 * 1000;
        // The nanoseconds must stay below one second or sem_timedwait rejects the deadline:
        // 950,000,000 plus 100 ms becomes 50,000,000 and one second more.
        if (deadline.tv_nsec >= 1000L * 1000 * 1000) {
            deadline.tv_nsec -= 1000L * 1000 * 1000;
            deadline.tv_sec += 1;
        }
        if (sem_timedwait(sem, &deadline) == 0)
            return 0;
        // An expired slice or a signal is normal, so the wait starts again with a new deadline.
        if (errno == ETIMEDOUT || errno == EINTR)
            continue;
        std::perror("sem_timedwait error");
        // The pause keeps a lasting error from turning the loop into a busy spin.
        usleep(10 * 1000);
    }
}

// Wall-clock milliseconds since the Unix epoch, so the value can jump when the system time is set.
// The seconds are widened before the multiplication.
uint64_t GetTimeMs(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

// --- mailboxes -----------------------------------------------------------------------------

struct KosMbx {
    unsigned char* buf;  // depth * item_size bytes
    uint32_t item_size;
    uint32_t depth;
    // The indices and the count are guarded by mutex. The count is needed because write_idx equals
    // read_idx both when the ring is empty and when it is full.
    uint32_t write_idx;
    uint32_t read_idx;
    uint32_t count;
    pthread_mutex_t mutex;
    // Receivers wait here; each send signals it. not_full is the counterpart for senders.
    pthread_cond_t not_empty;
    pthread_cond_t not_full;
};

// An absolute monotonic time, matching the clock MbxCreate gives the conditions. 1500 ms adds 1 s
// and 500,000,000 ns; both nanosecond parts are below one second, so a single carry is enough.
static struct timespec s_DeadlineAfter(uint32_t ms)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000u;
    t.tv_nsec += static_cast<long>(ms % 1000u) * 1000L * 1000L;
    if (t.tv_nsec >= 1000L * 1000 * 1000) {
        t.tv_nsec -= 1000L * 1000 * 1000;
        t.tv_sec += 1;
    }
    return t;
}

// Waits on cond while *busy holds (mutex held). 0 when it no longer holds, -1 on time-out.
// The deadline is taken afresh after every wake-up that still finds it holding.
static int s_WaitWhile(KosMbx* m, pthread_cond_t* cond, bool (*busy)(const KosMbx*), uint32_t timeout_ms)
{
    // Looped because a wake-up can be spurious, or another thread may have taken the item or slot
    // first.
    while (busy(m)) {
        // A time-out of 0 is a poll: it fails at once instead of blocking.
        if (timeout_ms == 0)
            return -1;
        if (timeout_ms == kMbxForever) {
            pthread_cond_wait(cond, &m->mutex);
            continue;
        }
        struct timespec deadline = s_DeadlineAfter(timeout_ms);
        // The state is tested again after a time-out, since it may have changed just as the
        // deadline passed; the call then still succeeds.
        if (pthread_cond_timedwait(cond, &m->mutex, &deadline) == ETIMEDOUT && busy(m))
            return -1;
    }
    return 0;
}

static bool s_IsFull(const KosMbx* m) { return m->count == m->depth; }
static bool s_IsEmpty(const KosMbx* m) { return m->count == 0; }

// Creates an empty mailbox of depth items. The handle is written only on success, and a failure
// releases whatever was already made.
int MbxCreate(Mbx* out_handle, uint32_t depth, uint32_t item_size)
{
    if (!out_handle || depth == 0 || item_size == 0)
        return -1;

    KosMbx* m = static_cast<KosMbx*>(std::calloc(1, sizeof(KosMbx)));
    if (!m)
        return -1;
    m->buf = static_cast<unsigned char*>(std::calloc(depth, item_size));
    if (!m->buf) {
        std::free(m);
        return -1;
    }
    m->item_size = item_size;
    m->depth = depth;

    pthread_condattr_t ca;
    bool ok = pthread_condattr_init(&ca) == 0;
    if (ok) {
        // The default clock for conditions is the wall clock, on which the deadlines from
        // s_DeadlineAfter would be meaningless.
        ok = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0;
        // Each later step that fails destroys what the earlier ones initialised, in reverse order;
        // the memory is freed below.
        if (ok && pthread_mutex_init(&m->mutex, nullptr) != 0)
            ok = false;
        else if (ok && pthread_cond_init(&m->not_empty, &ca) != 0) {
            pthread_mutex_destroy(&m->mutex);
            ok = false;
        } else if (ok && pthread_cond_init(&m->not_full, &ca) != 0) {
            pthread_cond_destroy(&m->not_empty);
            pthread_mutex_destroy(&m->mutex);
            ok = false;
        }
        pthread_condattr_destroy(&ca);
    }
    if (!ok) {
        std::free(m->buf);
        std::free(m);
        return -1;
    }
    *out_handle = m;
    return 0;
}

// No thread may still be using or waiting on the mailbox. Items left in it are dropped, and the
// handle is nulled, so a second delete through the same variable returns -1.
int MbxDelete(Mbx* handle_ptr)
{
    if (!handle_ptr || !*handle_ptr)
        return -1;
    KosMbx* m = *handle_ptr;
    pthread_mutex_destroy(&m->mutex);
    pthread_cond_destroy(&m->not_empty);
    pthread_cond_destroy(&m->not_full);
    std::free(m->buf);
    std::free(m);
    *handle_ptr = nullptr;
    return 0;
}

int MbxSendT(Mbx mbx, const void* item, uint32_t timeout_ms)
{
    if (!mbx || !item)
        return -1;
    pthread_mutex_lock(&mbx->mutex);
    // On success the mutex is still held and a slot is free, so the copy below cannot overwrite an
    // unread item.
    if (s_WaitWhile(mbx, &mbx->not_full, s_IsFull, timeout_ms) != 0) {
        pthread_mutex_unlock(&mbx->mutex);
        return -1;
    }
    std::memcpy(mbx->buf + static_cast<std::size_t>(mbx->write_idx) * mbx->item_size, item, mbx->item_size);
    // With depth 3 the index runs 0, 1, 2, 0.
    mbx->write_idx = (mbx->write_idx + 1) % mbx->depth;
    mbx->count++;
    // One new item can satisfy one receiver, so a single wake-up is enough.
    pthread_cond_signal(&mbx->not_empty);
    pthread_mutex_unlock(&mbx->mutex);
    return 0;
}

int MbxSend(Mbx mbx, const void* item)
{
    return MbxSendT(mbx, item, kMbxForever);
}

int MbxReceiveT(Mbx mbx, void* out, uint32_t timeout_ms)
{
    if (!mbx || !out)
        return -1;
    pthread_mutex_lock(&mbx->mutex);
    if (s_WaitWhile(mbx, &mbx->not_empty, s_IsEmpty, timeout_ms) != 0) {
        pthread_mutex_unlock(&mbx->mutex);
        return -1;
    }
    // Copies a whole item, so out must have room for the item_size given at creation.
    std::memcpy(out, mbx->buf + static_cast<std::size_t>(mbx->read_idx) * mbx->item_size, mbx->item_size);
    mbx->read_idx = (mbx->read_idx + 1) % mbx->depth;
    mbx->count--;
    pthread_cond_signal(&mbx->not_full);
    pthread_mutex_unlock(&mbx->mutex);
    return 0;
}

int MbxReceive(Mbx mbx, void* out)
{
    return MbxReceiveT(mbx, out, kMbxForever);
}

uint32_t MbxCount(Mbx mbx)
{
    if (!mbx)
        return 0;
    pthread_mutex_lock(&mbx->mutex);
    // A snapshot: other threads may change the count as soon as the mutex is released.
    uint32_t n = mbx->count;
    pthread_mutex_unlock(&mbx->mutex);
    return n;
}

// --- self-test -----------------------------------------------------------------------------

static void s_Check(bool ok, const char* name, int line)
{
    if (ok) {
        std::printf("\033[32m[PASS]\033[0m %s\n", name);
        return;
    }
    // A failure ends the whole process with status 1, so the tests after it do not run.
    std::printf("\033[31m[FAIL]\033[0m %s (Line %d)\n", name, line);
    std::exit(1);
}
// A macro, so that __LINE__ gives the line of the check and not one inside s_Check.
#define KOS_CHECK(cond, name) s_Check((cond), (name), __LINE__)

static constexpr int kStressCount = 10000;
static Mbx s_StressMbx;

// Sends 0 to 9999 in order. A non-null return marks a complete run; null means a send failed.
static void* s_StressProducer(void*)
{
    for (int i = 0; i < kStressCount; ++i) {
        uint32_t v = static_cast<uint32_t>(i);
        if (MbxSend(s_StressMbx, &v) != 0) {
            std::printf("Producer Error at %d\n", i);
            return nullptr;
        }
    }
    return &s_StressMbx;  // ran to the end
}

static void* s_StressConsumer(void*)
{
    for (int i = 0; i < kStressCount; ++i) {
        uint32_t v = 0;
        if (MbxReceive(s_StressMbx, &v) != 0) {
            std::printf("Consumer Error at %d\n", i);
            return nullptr;
        }
        // With one producer and one consumer the values must arrive in sending order, so a lost,
        // repeated or reordered item shows up as a mismatch.
        if (v != static_cast<uint32_t>(i)) {
            std::printf("\033[31m[FAIL]\033[0m Data Mismatch! Expected %d, Got %d\n", i, static_cast<int>(v));
            std::exit(1);
        }
    }
    return &s_StressMbx;
}

// Allows some slack around 200 ms, as the wait runs on the monotonic clock but is measured on the
// wall clock. If that clock steps back past start, the unsigned difference becomes huge and the
// check fails.
static bool s_WaitedAbout200(uint64_t start)
{
    uint64_t waited = GetTimeMs() - start;
    return waited >= 190 && waited <= 249;
}

int MbxSelfTest(void)
{
    std::printf("Starting KOS Mailbox Tests...\n");

    std::printf("\n=== Test 1: Basic FIFO & Wrap-around ===\n");
    Mbx m = nullptr;
    // Depth 3 makes the fourth value wrap: 10, 20 and 30 fill the slots, receiving 10 frees slot
    // 0, and 40 goes there.
    KOS_CHECK(MbxCreate(&m, 3, 4) == 0, "MbxCreate");
    uint32_t v = 10;
    MbxSend(m, &v);
    v = 20;
    MbxSend(m, &v);
    v = 30;
    MbxSend(m, &v);
    uint32_t got = 0;
    KOS_CHECK(MbxReceive(m, &got) == 0 && got == 10, "Receive 1st value");
    v = 40;
    KOS_CHECK(MbxSend(m, &v) == 0, "Send wrapped value");
    KOS_CHECK(MbxReceive(m, &got) == 0 && got == 20, "Receive 2nd value");
    KOS_CHECK(MbxReceive(m, &got) == 0 && got == 30, "Receive 3rd value");
    KOS_CHECK(MbxReceive(m, &got) == 0 && got == 40, "Receive 4th value (wrapped)");
    MbxDelete(&m);

    std::printf("\n=== Test 2: Timeout Behavior ===\n");
    MbxCreate(&m, 1, 4);
    std::printf("Checking Receive Timeout (200ms)...\n");
    uint64_t start = GetTimeMs();
    int rc = MbxReceiveT(m, &got, 200);
    // Measured before anything is printed, so output time does not count towards the wait.
    bool waited = s_WaitedAbout200(start);
    KOS_CHECK(rc == -1, "ReceiveT should return ERR on empty");
    KOS_CHECK(waited, "ReceiveT waited approx 200ms");
    std::printf("Checking Send Timeout (200ms)...\n");
    v = 1;
    // Fills the only slot, so the next send has to time out.
    MbxSend(m, &v);
    start = GetTimeMs();
    rc = MbxSendT(m, &v, 200);
    waited = s_WaitedAbout200(start);
    KOS_CHECK(rc == -1, "SendT should return ERR on full");
    KOS_CHECK(waited, "SendT waited approx 200ms");
    MbxDelete(&m);

    std::printf("\n=== Test 3: Multi-thread Stress Test (%d msgs) ===\n", kStressCount);
    // 10,000 messages through 10 slots take the ring round 1000 times.
    MbxCreate(&s_StressMbx, 10, 4);
    pthread_t producer, consumer;
    pthread_create(&producer, nullptr, s_StressProducer, nullptr);
    pthread_create(&consumer, nullptr, s_StressConsumer, nullptr);
    void* produced = nullptr;
    void* consumed = nullptr;
    pthread_join(producer, &produced);
    pthread_join(consumer, &consumed);
    // Both sides must have run to the end; an early stop is a failure too.
    KOS_CHECK(produced && consumed, "Multi-thread data integrity check completed");
    MbxDelete(&s_StressMbx);

    std::printf("\nALL TESTS PASSED.\n");
    return 0;
}

/*
 * Counts allocations by standing in for the C allocator functions, or through the sanitizer's
 * malloc callback when one is built in. Each path calls Note, which adds to one global counter
 * while the global flag is set. Arming and disarming from two places at once would therefore mix
 * their counts. Frees are not counted.
 */
#include "alloc_hook.h"

#include <atomic>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NAMTEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NAMTEST_SANITIZED 1
#endif

namespace {

std::atomic<bool> g_Armed{false};
std::atomic<std::size_t> g_Count{0};

inline void Note()
{
    // Runs inside malloc, so it must not allocate itself; it touches only the two atomics.
    if (g_Armed.load(std::memory_order_relaxed)) {
        g_Count.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

#ifdef NAMTEST_SANITIZED
// The sanitizer runtime owns malloc; it reports every allocation to this hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void OnMalloc(const volatile void*, std::size_t)
{
    Note();
}
void OnFree(const volatile void*) {}
// The runtime takes the pair only with both hooks given.
[[maybe_unused]] const int g_Installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
} // namespace
#else
// glibc's allocator under the public names, counted.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    Note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    Note();
    return __libc_calloc(count, size);
}
void* realloc(void* ptr, std::size_t size)
{
    // One call counts once, whether the block moves, grows or shrinks.
    Note();
    return __libc_realloc(ptr, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    Note();
    // Failure is returned as an error code, and *out is then left as it was.
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return 12; // ENOMEM
    }
    *out = p;
    return 0;
}
void free(void* ptr)
{
    __libc_free(ptr);
}
}
#endif

namespace namtest {

void AllocHook_Arm()
{
    // Cleared before the flag goes up, so that no allocation counted after arming is wiped out.
    g_Count.store(0);
    g_Armed.store(true);
}

std::size_t AllocHook_Disarm()
{
    g_Armed.store(false);
    return g_Count.load();
}

} // namespace namtest

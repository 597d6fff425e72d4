/*
 * Counts heap allocations and mutex locks made on the calling thread while an AudioThreadCounter
 * lives there, by replacing the global operator new family and pthread_mutex_lock. The counts are
 * thread-local. A constructor raises a nesting depth and resets the counts only at the outermost
 * level, and the destructor lowers it. Under sanitizers the replacements are compiled out, and
 * countsAllocations or countsLocks report false.
 */
#include "AudioThreadCounter.h"

#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define SARVOKFX_SANITIZED 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define SARVOKFX_THREAD_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define SARVOKFX_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
 #define SARVOKFX_THREAD_SANITIZED 1
#endif

namespace
{
// Nesting depth of live counters on this thread; nothing is counted while it is zero, so other
// threads add nothing.
thread_local int activeCounters = 0;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

#if ! SARVOKFX_THREAD_SANITIZED
void* countedAllocate (std::size_t size) noexcept
{
    if (activeCounters > 0)
        ++allocationCount;

    // malloc (0) may return null, which operator new would turn into bad_alloc; asking for one
    // byte avoids that.
    return std::malloc (size == 0 ? 1 : size);
}
#endif
} // namespace

AudioThreadCounter::AudioThreadCounter()
{
    // Only the outermost counter resets, so a nested counter adds into the outer one's totals.
    if (activeCounters++ == 0)
    {
        allocationCount = 0;
        lockCount = 0;
    }
}

AudioThreadCounter::~AudioThreadCounter() { --activeCounters; }

long AudioThreadCounter::allocations() const { return allocationCount; }
long AudioThreadCounter::locks() const { return lockCount; }

#if SARVOKFX_THREAD_SANITIZED
bool AudioThreadCounter::countsAllocations() { return false; }
#else
bool AudioThreadCounter::countsAllocations() { return true; }

void* operator new (std::size_t size)
{
    if (auto* p = countedAllocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
// Each replaced new takes its memory from malloc, so every delete form goes to free, ignoring any
// size.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

#if SARVOKFX_SANITIZED
bool AudioThreadCounter::countsLocks() { return false; }
#else
bool AudioThreadCounter::countsLocks() { return true; }

// Every lock in the process (std::mutex, juce::CriticalSection, ...) ends in
// pthread_mutex_lock; the executable's own definition sees them first.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // Looked up once: RTLD_NEXT gives the next definition after this one, so the real lock still
    // runs after counting.
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (activeCounters > 0)
        ++lockCount;

    return next (mutex);
}
#endif

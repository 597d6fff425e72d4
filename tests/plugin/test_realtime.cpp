// Counts every allocation, and every mutex taken, while processBlock runs, on this thread only.

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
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
thread_local bool counting = false;
thread_local long allocations = 0;

void* countedAllocate (std::size_t size)
{
    if (counting)
        ++allocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

// ThreadSanitizer brings its own operator new; allocations are counted in the other builds.
#if ! SARVOKFX_THREAD_SANITIZED
void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

// Every lock in this process (std::mutex, juce::CriticalSection, ...) ends in
// pthread_mutex_lock; this binary's own definition sees them first. Sanitizers intercept
// the same function, so the count is only taken in plain builds.
#if ! SARVOKFX_SANITIZED
namespace
{
thread_local bool countingLocks = false;
thread_local long locks = 0;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingLocks)
        ++locks;

    return next (mutex);
}
#endif

namespace
{
long allocationsDuring (SarvokFXAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    p.processBlock (buffer, midi);
    counting = false;
    return allocations;
}

void fill (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
}

TEST (RealTime, ProcessBlockNeverAllocatesWhileParametersMove)
{
   #if SARVOKFX_THREAD_SANITIZED
    GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
   #endif
    constexpr int blockSize = 256;
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int program = 0; program < 10; ++program)
    {
        SarvokFXAudioProcessor p;
        p.setCurrentProgram (program);
        p.prepareToPlay (48000.0, blockSize);
        long total = 0;

        // Every parameter swept across its range block by block, the others left in place:
        // this moves "size" and "diffusion", switches oversampling and the cabinet, and walks
        // every curve, response and post-clip mode.
        for (auto* id : ParameterIDs::all)
        {
            auto* parameter = p.apvts.getParameter (id);
            for (int step = 0; step <= 8; ++step)
            {
                parameter->setValueNotifyingHost ((float) step / 8.0f);
                fill (buffer, random);
                total += allocationsDuring (p, buffer);
            }
        }

        EXPECT_EQ (total, 0) << p.getProgramName (program);
    }
}

TEST (RealTime, ProcessBlockTakesNoLock)
{
   #if SARVOKFX_SANITIZED
    GTEST_SKIP() << "locks are counted in plain builds only";
   #else
    // The counter itself must see a lock, or the test below proves nothing.
    {
        std::mutex mutex;
        countingLocks = true;
        locks = 0;
        mutex.lock();
        mutex.unlock();
        countingLocks = false;
        ASSERT_EQ (locks, 1);
    }

    juce::Random random (6);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int program = 0; program < 10; ++program)
    {
        SarvokFXAudioProcessor p;
        p.setCurrentProgram (program);
        p.prepareToPlay (48000.0, 256);
        long total = 0;

        for (auto* id : ParameterIDs::all)
        {
            p.apvts.getParameter (id)->setValueNotifyingHost (random.nextFloat());
            fill (buffer, random);
            locks = 0;
            countingLocks = true;
            p.processBlock (buffer, midi);
            countingLocks = false;
            total += locks;
        }

        EXPECT_EQ (total, 0) << p.getProgramName (program);
    }
   #endif
}

TEST (RealTime, OnlyABlockLongerThanAnnouncedAllocates)
{
   #if SARVOKFX_THREAD_SANITIZED
    GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
   #endif
    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    juce::Random random (4);

    juce::AudioBuffer<float> longer (2, 1000);
    fill (longer, random);
    EXPECT_GT (allocationsDuring (p, longer), 0);

    // From then on, blocks up to the new maximum need nothing.
    for (int n : { 1000, 999, 128, 1, 0 })
    {
        juce::AudioBuffer<float> block (2, n);
        fill (block, random);
        EXPECT_EQ (allocationsDuring (p, block), 0) << n;
    }
}
} // namespace

#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

/** The latest stretch of a mono signal, handed from the audio thread to a reader without
    a lock: the writer never waits, and a reader that the writer laps while it copies is
    told so and simply tries again later. One writer, any number of readers.

    Every slot is an atomic float used with relaxed order, which on common processors is a
    plain store: the writer announces how far it is about to write before it writes, and a
    reader checks that announcement after copying (the sequence-lock pattern). */
class SampleRing
{
public:
    /** capacity: a power of two; the memory is allocated here, once. */
    explicit SampleRing (int capacityPowerOfTwo = 1 << 16)
        : capacity ((uint64_t) capacityPowerOfTwo),
          mask ((uint64_t) capacityPowerOfTwo - 1),
          slots (std::make_unique<std::atomic<float>[]> ((size_t) capacityPowerOfTwo))
    {
        for (uint64_t i = 0; i < capacity; ++i)
            slots[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }

    int size() const { return (int) capacity; }

    /** Writer: appends the mean of two channels (right may be null for one channel). */
    void push (const float* left, const float* right, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        const uint64_t start = written.load (std::memory_order_relaxed);
        announced.store (start + (uint64_t) numSamples, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        // In at most two runs of consecutive slots, either side of the ring's end.
        for (int i = 0; i < numSamples;)
        {
            const auto at = (size_t) ((start + (uint64_t) i) & mask);
            const int run = (int) std::min<uint64_t> ((uint64_t) (numSamples - i), capacity - at);
            std::atomic<float>* const to = slots.get() + at;

            if (right != nullptr)
                for (int k = 0; k < run; ++k)
                    to[k].store (0.5f * (left[i + k] + right[i + k]), std::memory_order_relaxed);
            else
                for (int k = 0; k < run; ++k)
                    to[k].store (left[i + k], std::memory_order_relaxed);

            i += run;
        }

        written.store (start + (uint64_t) numSamples, std::memory_order_release);
    }

    /** What was written so far no longer counts (after a change of rate, or when a reader
        starts listening and wants nothing older). Safe from any thread: the positions keep
        counting up, so a reader copying at this moment still learns whether it was
        overwritten, and a push running meanwhile only adds fresh samples to the new run. */
    void clear() noexcept { cleared.store (written.load (std::memory_order_relaxed), std::memory_order_release); }

    /** Samples written since the last clear. */
    uint64_t count() const noexcept
    {
        const uint64_t from = cleared.load (std::memory_order_acquire);
        return written.load (std::memory_order_acquire) - from;
    }

    /** Reader: copies the latest numSamples samples, oldest first. False when fewer have
        been written or the writer overwrote some of them while they were being copied. */
    bool copyLatest (float* destination, int numSamples) const noexcept
    {
        if (numSamples <= 0 || (uint64_t) numSamples > capacity)
            return false;

        const uint64_t from = cleared.load (std::memory_order_acquire);
        const uint64_t end = written.load (std::memory_order_acquire);

        if (end < from + (uint64_t) numSamples)
            return false;

        const uint64_t start = end - (uint64_t) numSamples;

        for (int i = 0; i < numSamples; ++i)
            destination[i] = slots[(size_t) ((start + (uint64_t) i) & mask)].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        // The writer reuses a slot only past start + capacity; if it has not announced
        // that far, every sample copied is the one that was there at end.
        return announced.load (std::memory_order_relaxed) <= start + capacity;
    }

private:
    const uint64_t capacity, mask;
    std::unique_ptr<std::atomic<float>[]> slots;
    std::atomic<uint64_t> written { 0 };   // samples completely written
    std::atomic<uint64_t> announced { 0 }; // samples the writer is writing up to
    std::atomic<uint64_t> cleared { 0 };   // where the current run began
};

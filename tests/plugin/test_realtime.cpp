// Counts every allocation made while processBlock runs, on this thread only.

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include <cstdlib>
#include <new>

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

TEST (RealTime, OnlyABlockLongerThanAnnouncedAllocates)
{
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

// Counts every allocation, and every mutex taken, while processBlock runs, on this thread only.

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include "AudioThreadCounter.h"

#include <mutex>

namespace
{
long allocationsDuring (SarvokFXAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const AudioThreadCounter counter;
    p.processBlock (buffer, midi);
    return counter.allocations();
}

void fill (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
}

TEST (RealTime, ProcessBlockNeverAllocatesWhileParametersMove)
{
    if (! AudioThreadCounter::countsAllocations())
        GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";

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
    if (! AudioThreadCounter::countsLocks())
        GTEST_SKIP() << "locks are counted in plain builds only";

    // The counter itself must see a lock, or the test below proves nothing.
    {
        std::mutex mutex;
        const AudioThreadCounter counter;
        mutex.lock();
        mutex.unlock();
        ASSERT_EQ (counter.locks(), 1);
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
            const AudioThreadCounter counter;
            p.processBlock (buffer, midi);
            total += counter.locks();
        }

        EXPECT_EQ (total, 0) << p.getProgramName (program);
    }
}

TEST (RealTime, OnlyABlockLongerThanAnnouncedAllocates)
{
    if (! AudioThreadCounter::countsAllocations())
        GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";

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

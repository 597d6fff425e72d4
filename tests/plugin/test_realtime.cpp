// Counts every allocation, and every mutex taken, while processBlock runs, on this thread only.

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include "AudioThreadCounter.h"

#include <atomic>
#include <mutex>
#include <thread>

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

/** The meters, the tuner's hand-over and the mute while tuning, with the window reading
    them from another thread meanwhile: the audio thread neither allocates nor locks. */
TEST (RealTime, MetersTunerAndMuteNeitherAllocateNorLock)
{
    const bool allocations = AudioThreadCounter::countsAllocations();
    const bool locks = AudioThreadCounter::countsLocks();
    if (! allocations && ! locks)
        GTEST_SKIP() << "neither is counted in this build";

    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::Random random (12);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    std::atomic<bool> running { true };
    std::thread window ([&p, &running]
    {
        std::vector<float> samples (4096);
        while (running.load())
        {
            p.playerMeters().takeInputPeak();
            p.playerMeters().takeOutputPeak();
            p.playerMeters().clearInputClip();
            p.tunerSamples().copyLatest (samples.data(), 4096);
            std::this_thread::yield();
        }
    });

    long allocated = 0, locked = 0;

    for (int b = 0; b < 400; ++b)
    {
        // Open and close the tuner, switch the mute, now and then.
        if (b % 50 == 0)
            p.setTunerOpen (b % 100 == 0);
        if (b % 30 == 0)
            p.setMuteWhileTuning (b % 60 == 0);

        fill (buffer, random);
        if (b % 7 == 0)
            buffer.setSample (0, 3, 1.5f); // a clip

        const AudioThreadCounter counter;
        p.processBlock (buffer, midi);
        allocated += counter.allocations();
        locked += counter.locks();
    }

    running = false;
    window.join();

    if (allocations)
    {
        EXPECT_EQ (allocated, 0);
    }
    if (locks)
    {
        EXPECT_EQ (locked, 0);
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

#pragma once

#include "ParameterSnapshot.h"
#include "ProcessSetup.h"
#include "SarvokDistortion.h"
#include "SarvokReverb.h"

#include <algorithm>
#include <cmath>
#include <vector>

/** The whole signal path of the plug-in for one stereo pair: input guarding, the drive
    chain, the reverb, and the way back from a block that overflowed. The processor gives
    it a snapshot and two channel pointers per block; tests and benchmarks can drive it
    the same way without any plug-in framework. */
class SarvokChain
{
public:
    /** Sizes every buffer for the setup's channels and blocks of up to its maximum block
        size. All allocation happens here. Settings stay as they are: follow with
        setInitialParameters. */
    void prepare (const ProcessSetup& setup)
    {
        distortion.prepare (setup);
        reverb.prepare (setup);

        maxFrames = std::max (0, setup.maximumBlockSize);
        interleaved.resize ((size_t) maxFrames * 2);
    }

    /** The step after prepare: the snapshot's settings as the starting point (the
        reverb's size and diffusion are applied without counting as a change). */
    void setInitialParameters (const ParameterSnapshot& snapshot)
    {
        distortion.setParameters (snapshot);
        reverb.setInitialParameters (snapshot);
    }

    /** The settings of the next block. */
    void setParameters (const ParameterSnapshot& snapshot)
    {
        // Runs between blocks on the thread that runs the audio, which is where a changed
        // cabinet response gets loaded: no other thread ever touches the convolvers.
        distortion.setParameters (snapshot);
        reverb.setParameters (snapshot);
    }

    /** Silences every filter, delay line and convolver and reopens the gate; settings and
        coefficients stay, nothing is allocated. */
    void reset()
    {
        distortion.reset();
        reverb.reset();
    }

    /** False until prepare has sized the chain for two channels: process must not run. */
    bool isPreparedForStereo() const { return distortion.isPreparedForStereo(); }

    /** One block of the two channels, in place. */
    void process (float* left, float* right, int numFrames)
    {
        numFrames = std::max (0, numFrames);

        if (numFrames > maxFrames)
        {
            // The one allocation the audio thread may make: a block longer than announced.
            maxFrames = numFrames;
            interleaved.resize ((size_t) numFrames * 2);
        }

        float* const frames = interleaved.data();

        // One NaN or infinity from the host would live on in every recursive filter: it
        // enters the chain as silence instead.
        for (int i = 0; i < numFrames; ++i)
        {
            frames[2 * i] = finiteOrZero (left[i]);
            frames[2 * i + 1] = finiteOrZero (right[i]);
        }

        distortion.process (frames, numFrames);
        reverb.process (frames, numFrames);

        // Should the chain itself overflow, this block is dropped and the state starts
        // afresh, so the next block is clean again.
        if (! allFinite (frames, 2 * numFrames))
        {
            std::fill (frames, frames + 2 * numFrames, 0.0f);
            reset();
        }

        for (int i = 0; i < numFrames; ++i)
        {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
    }

    /** A channel the chain does not process (mono, or a layout it was not prepared for)
        passes through, but for samples that are not numbers at all. */
    static void passThrough (float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = finiteOrZero (samples[i]);
    }

    const SarvokDistortion& distortionStage() const { return distortion; }
    const SarvokReverb& reverbStage() const { return reverb; }

private:
    static float finiteOrZero (float x) { return std::isfinite (x) ? x : 0.0f; }

    static bool allFinite (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]))
                return false;

        return true;
    }

    SarvokDistortion distortion;
    SarvokReverb reverb;
    std::vector<float> interleaved;
    int maxFrames = 0;
};

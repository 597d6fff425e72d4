#pragma once

#include "FrameSource.h"

#include <memory>
#include <vector>

/** Band-limited resampling with a windowed sinc (Kaiser window, 32 zero crossings each
    side, cut off just below the lower of the two Nyquist frequencies), streamed: it pulls
    from another source only as far as the next output frames need, and keeps only the
    input those frames can still reach. The output holds round(numFrames x toRate / fromRate)
    frames, aligned with the input (no delay). */
class ResampledSource : public FrameSource
{
public:
    ResampledSource (std::unique_ptr<FrameSource> input, double fromRate, double toRate);

    int getNumChannels() const override { return input->getNumChannels(); }
    juce::int64 getNumFrames() const override { return numOut; }
    void readNext (float* const* channels, int numFrames) override;

private:
    void pullInputUpTo (juce::int64 lastNeeded);
    void dropInputBefore (juce::int64 firstNeeded);

    std::unique_ptr<FrameSource> input;
    double ratio = 1.0;
    double cutoff = 1.0;   // as a fraction of the input's Nyquist; the kernel widens when it drops
    double reach = 0.0;    // in input frames
    juce::int64 numIn = 0;
    juce::int64 numOut = 0;
    juce::int64 nextOut = 0;

    // Input frames [windowStart, windowStart + window[c].size()) of each channel.
    std::vector<std::vector<float>> window;
    juce::int64 windowStart = 0;
    std::vector<float*> pullPointers;
};

/** The whole signal at once: the same resampling as ResampledSource. Equal rates return
    the input unchanged. */
std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate);

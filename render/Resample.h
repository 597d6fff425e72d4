#pragma once

#include "FrameSource.h"

#include <memory>
#include <vector>

/** Band-limited resampling with libsoxr at its very-high-quality setting, streamed: it
    pulls from another source only as far as the next output frames need. The output holds
    round(numFrames x toRate / fromRate) frames, aligned with the input (the resampler's
    own delay is taken out). */
class ResampledSource : public FrameSource
{
public:
    ResampledSource (std::unique_ptr<FrameSource> input, double fromRate, double toRate);
    ~ResampledSource() override;

    ResampledSource (const ResampledSource&) = delete;
    ResampledSource& operator= (const ResampledSource&) = delete;

    int getNumChannels() const override { return input->getNumChannels(); }
    juce::int64 getNumFrames() const override { return numOut; }
    void readNext (float* const* channels, int numFrames) override;

private:
    /** Runs the resampler until it gives frames, or nothing is left to give. */
    void produce();

    std::unique_ptr<FrameSource> input;
    juce::int64 numIn = 0;
    juce::int64 numOut = 0;
    juce::int64 nextIn = 0;
    juce::int64 nextOut = 0;
    struct soxr* resampler = nullptr;

    std::vector<std::vector<float>> inputRun; // per channel, input not yet taken from inputOffset on
    size_t inputOffset = 0, inputLength = 0;
    std::vector<std::vector<float>> produced; // per channel, output not yet handed out
    size_t producedOffset = 0, producedLength = 0;
    bool drained = false;
};

/** The whole signal at once: the same resampling as ResampledSource. Equal rates return
    the input unchanged. */
std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate);

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Audio handed out front to back in consecutive runs of frames, so that a take of any
    length can be rendered without holding it whole. */
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    virtual int getNumChannels() const = 0;

    /** Every frame this source will hand out. */
    virtual juce::int64 getNumFrames() const = 0;

    /** Writes the next numFrames frames into channels[0 .. getNumChannels() - 1]. Asking
        for more than is left is a caller error. Throws a file RenderError when the audio
        cannot be had. */
    virtual void readNext (float* const* channels, int numFrames) = 0;
};

/** Audio already in memory (the demo phrase, a test signal); borrowed, not copied. */
class MemorySource : public FrameSource
{
public:
    /** channels[c] points at numFrames samples; the same pointer may appear twice. */
    MemorySource (std::vector<const float*> channels, juce::int64 numFrames);

    int getNumChannels() const override { return (int) channels.size(); }
    juce::int64 getNumFrames() const override { return numFrames; }
    void readNext (float* const* destination, int count) override;

private:
    std::vector<const float*> channels;
    juce::int64 numFrames = 0;
    juce::int64 position = 0;
};

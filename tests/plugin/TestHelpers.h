#pragma once

#include <functional>

#include "PluginProcessor.h"

#include "BitCompare.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

/** Plain value of a parameter, as the audio thread reads it. */
inline float plainValue (SarvokFXAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

/** Sets a parameter from a plain value the way a host's automation would. */
inline void setPlain (SarvokFXAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline juce::MemoryBlock saveState (SarvokFXAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restoreState (SarvokFXAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state block as the framework writes it, around any XML text. */
inline juce::MemoryBlock blockFromXmlText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toRawUTF8();
    const auto length = (int) std::strlen (utf8);
    out.writeInt (length);
    out.write (utf8, (size_t) length);
    out.writeByte (0);
    out.flush();
    return block;
}

/** The shared guitar-like test signal as a stereo buffer: it keeps the gate open. */
inline juce::AudioBuffer<float> guitarLike (int numFrames, float level = 0.4f, int seed = 1)
{
    const auto frames = guitarLikeInterleaved (numFrames, level, (uint32_t) seed);
    juce::AudioBuffer<float> buffer (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        buffer.setSample (0, i, frames[(size_t) (2 * i)]);
        buffer.setSample (1, i, frames[(size_t) (2 * i + 1)]);
    }

    return buffer;
}

/** Renders a signal through the processor in blocks whose sizes cycle through the list
    (one size for fixed blocks); returns the output. afterBlock, when given, runs after each
    block with its number (from 1), as a window's timer would between blocks. */
inline juce::AudioBuffer<float> render (SarvokFXAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                        const std::vector<int>& sizes,
                                        const std::function<void (size_t blockNumber)>& afterBlock = {})
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < output.getNumSamples();)
    {
        const auto n = std::min (sizes[next++ % sizes.size()], output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        p.processBlock (block, midi);

        if (afterBlock)
            afterBlock (next);

        start += n;
    }

    return output;
}

inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& source, int start, int numFrames)
{
    juce::AudioBuffer<float> part (source.getNumChannels(), numFrames);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, source, ch, start, numFrames);
    return part;
}

/** Bit-for-bit equality over frames [from, to) (to the end when to is -1). */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    if (to < 0)
        to = a.getNumSamples();

    if (to <= from)
        return true;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (firstMismatch (a.getReadPointer (ch, from), b.getReadPointer (ch, from), (size_t) (to - from)) >= 0)
            return false;

    return true;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

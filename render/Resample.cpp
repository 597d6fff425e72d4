/*
 * Provides frame sources in memory and through resampling. MemorySource copies from channel
 * pointers it does not own and advances a single read position. ResampledSource wraps another
 * source: produce() pulls the input in fixed runs into libsoxr and buffers what comes out, and
 * readNext hands that buffer out, calling produce() whenever it runs dry. It always delivers
 * exactly numOut frames, padding with silence if the resampler gives fewer. resample() runs one
 * channel through the same path in a single read.
 */
#include "Resample.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

namespace
{
// Input goes to the resampler in runs of this many frames whatever the reader asks for,
// so the output is the same bits however it is read.
constexpr int pullFrames = 4096;
// Room per channel for one soxr_process call's output.
constexpr size_t outputCapacity = 8192;
} // namespace

MemorySource::MemorySource (std::vector<const float*> channelData, juce::int64 frames)
    : channels (std::move (channelData)), numFrames (frames)
{
}

void MemorySource::readNext (float* const* destination, int count)
{
    // Callers must not read past the end; the channel pointers must stay valid for the source's
    // whole life.
    jassert (count >= 0 && position + count <= numFrames);

    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (channels[c] + position, channels[c] + position + count, destination[c]);

    position += count;
}

ResampledSource::ResampledSource (std::unique_ptr<FrameSource> source, double fromRate, double toRate)
    : input (std::move (source)),
      numIn (input->getNumFrames()),
      numOut ((juce::int64) std::llround ((double) numIn * toRate / fromRate))
{
    const auto channels = (unsigned) input->getNumChannels();
    soxr_error_t error = nullptr;
    // Split (planar) float I/O, matching the per-channel pointer arrays used by readNext and
    // produce.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1); // one thread: the batch runs files side by side instead
    resampler = soxr_create (fromRate, toRate, channels, &error, &io, &quality, &runtime);
    jassert (error == nullptr && resampler != nullptr);

    // Buffers are sized once here; produce only reuses them.
    inputRun.assign (channels, std::vector<float> ((size_t) pullFrames));
    produced.assign (channels, std::vector<float> (outputCapacity));
}

ResampledSource::~ResampledSource()
{
    soxr_delete (resampler);
}

void ResampledSource::produce()
{
    const auto channels = inputRun.size();
    std::vector<const float*> in (channels);
    std::vector<float*> out (channels);

    for (size_t c = 0; c < channels; ++c)
        out[c] = produced[c].data();

    size_t made = 0;

    // soxr can take input without yet giving output, because its filter delays the signal, so this
    // loops until frames come out or the filter is drained.
    while (made == 0 && ! drained)
    {
        // Refill the run once the resampler has taken all of it.
        if (inputOffset == inputLength && nextIn < numIn)
        {
            // The last run is shorter: 10000 input frames are pulled as 4096, 4096 and 1808.
            inputLength = (size_t) juce::jmin ((juce::int64) pullFrames, numIn - nextIn);
            std::vector<float*> pull (channels);

            for (size_t c = 0; c < channels; ++c)
                pull[c] = inputRun[c].data();

            input->readNext (pull.data(), (int) inputLength);
            nextIn += (juce::int64) inputLength;
            inputOffset = 0;
        }

        size_t used = 0;

        if (inputOffset < inputLength)
        {
            for (size_t c = 0; c < channels; ++c)
                in[c] = inputRun[c].data() + inputOffset;

            // soxr may take only part of the run; used advances inputOffset, and the rest is
            // offered on the next pass.
            soxr_process (resampler, in.data(), inputLength - inputOffset, &used, out.data(), outputCapacity, &made);
            inputOffset += used;
        }
        else
        {
            // The input is over: what the filter still holds comes out.
            soxr_process (resampler, nullptr, 0, nullptr, out.data(), outputCapacity, &made);
            // Once a flush gives nothing, drained stays set, and later calls leave producedLength
            // at zero.
            drained = made == 0;
        }
    }

    producedLength = made;
    producedOffset = 0;
}

void ResampledSource::readNext (float* const* channels, int numFrames)
{
    // Callers must not ask for more than numOut frames in total.
    jassert (nextOut + numFrames <= numOut);
    const auto numChannels = inputRun.size();

    for (int done = 0; done < numFrames;)
    {
        if (producedOffset == producedLength)
            produce();

        const auto wanted = (size_t) (numFrames - done);

        // Still empty after produce() means the resampler is drained.
        if (producedOffset == producedLength)
        {
            // The resampler gave a few frames fewer than the length promised: silence.
            for (size_t c = 0; c < numChannels; ++c)
                std::fill (channels[c] + done, channels[c] + numFrames, 0.0f);

            break;
        }

        const auto n = std::min (wanted, producedLength - producedOffset);

        for (size_t c = 0; c < numChannels; ++c)
            std::copy_n (produced[c].data() + producedOffset, n, channels[c] + done);

        producedOffset += n;
        done += (int) n;
    }

    // Advances by the full request, padded frames included.
    nextOut += numFrames;
}

std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate)
{
    // Equal rates skip libsoxr and return a plain copy.
    if (fromRate == toRate)
        return std::vector<float> (input, input + numSamples);

    // A one-channel MemorySource that points at the caller's samples, so input must stay valid
    // until the read below finishes.
    ResampledSource source (std::make_unique<MemorySource> (std::vector<const float*> { input }, numSamples),
                            fromRate, toRate);
    std::vector<float> output ((size_t) source.getNumFrames(), 0.0f);
    float* destination[] = { output.data() };
    source.readNext (destination, (int) output.size());
    return output;
}

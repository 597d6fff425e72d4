#pragma once

#include "CabIRData.h"
#include "CabIRTables.h"
#include "ParameterSnapshot.h"
#include "ProcessSetup.h"
#include "SimdTarget.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

/** Direct-form FIR of one channel with one of the built-in cabinet responses.
    Output n is gain * sum over k of ir[k] * x[n - k], summed k = 0 .. N-1 in that order. */
class CabIR
{
public:
    /** Frames the block method handles per pass through its work line. */
    static constexpr int kBlockChunk = 256;

    /** Reserves room for the longest built-in response, so that a later load (for
        instance on the audio thread) stays within capacity and never allocates, and
        clears the history. */
    void prepare (const ProcessSetup&)
    {
        ir.reserve (kCabIRMaxTaps);
        history.reserve (kCabIRMaxTaps);
        reset();
    }

    /** The response chosen by "cab_ir" (a row of kCabIRPresets, held to 0 .. 4). */
    void setParameters (const ParameterSnapshot& p) { loadPreset (std::clamp (p.cabIR, 0, 4)); }

    /** Loads row presetIndex, with a cleared history, unless it is the row already
        loaded this way. */
    void loadPreset (int presetIndex)
    {
        if (presetIndex == preset)
            return;

        load (presetIndex);
        preset = presetIndex;
    }

    /** The row loadPreset last loaded; -1 before the first. */
    int loadedPreset() const { return preset; }

    /** Clears the input history; the loaded response stays. */
    void reset()
    {
        std::fill (history.begin(), history.end(), 0.0f);
        writeIndex = 0;
    }

    /** Loads row presetIndex of kCabIRPresets; "None", and any index outside the table,
        unloads. */
    void load (int presetIndex)
    {
        constexpr int numPresets = (int) (sizeof (kCabIRPresets) / sizeof (kCabIRPresets[0]));

        if (presetIndex < 1 || presetIndex >= numPresets)
        {
            preset = -1;
            loaded = false;
            return;
        }

        load (kCabIRPresets[presetIndex].data);
    }

    /** Loads a response descriptor with a cleared history; a missing one, or one with
        no taps or a tap count that is not a power of two, unloads. */
    void load (const CabIRData* data)
    {
        preset = -1;

        if (data == nullptr || data->samples == nullptr || data->numTaps < 1)
        {
            loaded = false;
            return;
        }

        if ((data->numTaps & (data->numTaps - 1)) != 0)
        {
            loaded = false;
            return;
        }

        numTaps = data->numTaps;
        gain = data->gain;
        ir.assign (data->samples, data->samples + numTaps);
        history.assign ((size_t) numTaps, 0.0f);
        writeIndex = 0;
        loaded = true;
    }

    float processSample (float x)
    {
        if (! loaded)
            return x;

        const int mask = numTaps - 1;
        history[(size_t) writeIndex] = x;

        float sum = 0.0f;

        for (int k = 0; k < numTaps; ++k)
            sum += ir[(size_t) k] * history[(size_t) ((writeIndex - k) & mask)];

        writeIndex = (writeIndex + 1) & mask;
        return sum * gain;
    }

    /** Same results and the same final state as calling processSample on each sample in
        turn (input and output may be the same buffer). Several outputs are summed side by
        side, each still in k order from 0, so the CPU works on independent chains. */
    void process (const float* input, float* output, int numSamples)
    {
        if (! loaded)
        {
            if (input != output)
                std::copy (input, input + numSamples, output);

            return;
        }

        if (numTaps > kCabIRMaxTaps)
        {
            for (int i = 0; i < numSamples; ++i)
                output[i] = processSample (input[i]);

            return;
        }

        const int N = numTaps;
        const int mask = N - 1;
        float* const work = line.data();

        // lags N .. 1 from the ring, oldest first
        for (int lag = N; lag >= 1; --lag)
            work[N - lag] = history[(size_t) ((writeIndex - lag) & mask)];

        for (int start = 0; start < numSamples; start += kBlockChunk)
        {
            const int count = std::min (kBlockChunk, numSamples - start);
            std::copy (input + start, input + start + count, work + N);
            convolveLine (work + N, output + start, count);
            // keep the last N inputs at the front for the next pass
            std::copy (work + count, work + count + N, work);
        }

        writeIndex = (writeIndex + numSamples) & mask;

        for (int lag = N; lag >= 1; --lag)
            history[(size_t) ((writeIndex - lag) & mask)] = work[N - lag];
    }

    bool isLoaded() const { return loaded; }
    int getNumTaps() const { return numTaps; }
    float getGain() const { return gain; }
    const std::vector<float>& getTaps() const { return ir; }
    const std::vector<float>& getHistory() const { return history; }
    int getWriteIndex() const { return writeIndex; }

private:
    /** Outputs summed side by side per pass of the kernel. */
    static constexpr int kLanes = 64;
    static_assert (kBlockChunk % kLanes == 0, "a last partial pass must stay inside the line");

    /** x[i - k] for k up to numTaps - 1 lies in the line before x. Each output's sum
        runs k = 0, 1, 2, ... from 0, whichever instruction set computes it. */
    void convolveLine (const float* x, float* out, int count) const
    {
        simd::dispatch<Convolve> (ir.data(), numTaps, gain, x, out, count);
    }

    /** Sixteen outputs per vector on AVX-512, eight on AVX2, four taps per step on the
        baseline. */
    struct Convolve
    {
        template <simd::Target target>
        static SARVOKFX_INLINE void run (const float* taps, int N, float gain, const float* x, float* out, int count)
        {
            if constexpr (target == simd::Target::avx512)
                convolveWide<simd::v16f> (taps, N, gain, x, out, count);
            else if constexpr (target == simd::Target::avx2)
                convolveWide<simd::v8f> (taps, N, gain, x, out, count);
            else
                convolveBaseline (taps, N, gain, x, out, count);
        }
    };

    /** Outputs [from, to) one at a time, each sum k = 0, 1, 2, ... from 0: the short
        remainder of a line, and responses whose length is not a multiple of four. */
    SARVOKFX_INLINE static void convolveOneByOne (const float* taps, int N, float gain, const float* x, float* out,
                                                  int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            float sum = 0.0f;

            for (int k = 0; k < N; ++k)
                sum += taps[k] * x[i - k];

            out[i] = sum * gain;
        }
    }

    /** Sixteen consecutive outputs per vector, kLanes per pass: for every tap k one
        multiply and one add per vector, so each output's sum still runs k = 0, 1, 2, ...
        from 0. */
    template <typename V>
    SARVOKFX_INLINE static void convolveWide (const float* taps, int N, float gain, const float* x, float* out, int count)
    {
        constexpr int width = (int) (sizeof (V) / sizeof (float));
        constexpr size_t vectors = (size_t) (kLanes / width);

        for (int j = 0; j < count; j += kLanes)
        {
            const int lanes = std::min (kLanes, count - j);

            if (lanes < 16 || (N & 3) != 0)
            {
                convolveOneByOne (taps, N, gain, x, out, j, j + lanes);

                continue;
            }

            // lanes past count read older inputs still in the line; they are discarded
            V acc[vectors] = {};

            for (int k = 0; k < N; ++k)
            {
                const float h = taps[k];
                const float* src = x + j - k;

                for (size_t v = 0; v < vectors; ++v)
                {
                    V in;
                    std::memcpy (&in, src + v * (size_t) width, sizeof (V));
                    acc[v] += h * in;
                }
            }

            float result[kLanes];

            for (size_t v = 0; v < vectors; ++v)
            {
                const V scaled = acc[v] * gain;
                std::memcpy (result + v * (size_t) width, &scaled, sizeof (V));
            }

            std::copy (result, result + lanes, out + j);
        }
    }

    /** The baseline copy: four taps per step only saves loads and stores of the partial
        sums; each output's sum still runs k = 0, 1, 2, ... from 0. */
    SARVOKFX_INLINE static void convolveBaseline (const float* taps, int N, float gain, const float* x, float* out, int count)
    {
        for (int j = 0; j < count; j += kLanes)
        {
            const int lanes = std::min (kLanes, count - j);

            // a short remainder is cheaper as single sums
            if (lanes < 16 || (N & 3) != 0)
            {
                convolveOneByOne (taps, N, gain, x, out, j, j + lanes);

                continue;
            }

            // lanes past count read older inputs still in the line; they are discarded
            float acc[kLanes] = {};

            for (int k = 0; k < N; k += 4)
            {
                const float h0 = taps[k];
                const float h1 = taps[k + 1];
                const float h2 = taps[k + 2];
                const float h3 = taps[k + 3];
                const float* src = x + j - k;

                for (int i = 0; i < kLanes; ++i)
                {
                    float a = acc[i];
                    a += h0 * src[i];
                    a += h1 * src[i - 1];
                    a += h2 * src[i - 2];
                    a += h3 * src[i - 3];
                    acc[i] = a;
                }
            }

            for (int i = 0; i < lanes; ++i)
                out[j + i] = acc[i] * gain;
        }
    }

    std::vector<float> ir;      // the loaded taps, numTaps values
    std::vector<float> history; // ring of the last numTaps inputs
    int writeIndex = 0;         // slot that receives the next input
    int preset = -1;            // row loaded by loadPreset; -1: none, or a response loaded otherwise
    float gain = 1.0f;
    int numTaps = 64;
    bool loaded = false;

    /** Work line for process(): the numTaps previous inputs in time order, then up to
        kBlockChunk new ones, so a run of outputs reads one contiguous stretch. */
    std::array<float, kCabIRMaxTaps + kBlockChunk> line {};
};

/*
 * Runs the production reverb against a straightforward reference reverb and against hand-worked
 * numbers. Host drives either class the same way: prepare with forced parameters, then for each
 * block the parameters followed by in-place processing of an interleaved stereo buffer.
 * ReferenceReverb rebuilds its std::vector delay lines on each size or diffusion change, and
 * firstMismatchAgainstReference plays a shared block schedule through both and compares them bit
 * for bit. The remaining tests pin delay lengths, capacities, comb feedbacks, gains, clamping, the
 * compute/hold frame alternation, the wet-zero freeze, width, tail clearing, allocation after
 * prepare and behaviour before prepare.
 */
#include "SarvokReverb.h"

#include "AudioThreadCounter.h"
#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>


namespace
{
//==============================================================================
/** The eight reverb parameters as a block would read them. */
struct Settings
{
    // With wet 1 the dry gain is 0 (see WetAndDryGains), so tests that keep these defaults hear
    // the wet signal alone.
    float wet = 1.0f;
    float decay = 3.0f;
    float damp = 0.5f;
    float diffusion = 0.5f;
    float size = 1.0f;
    float width = 1.0f;
    float modAmount = 0.002f;
    float modRate = 0.3f;
};

/** Drives a reverb the way the processor does: prepare and the initial parameters,
    then per block the parameters followed by the processing. */
template <typename Reverb>
struct Host
{
    Reverb reverb;
    // These start values are what SarvokReverb reports after a forced prepare. Because a forced
    // call never updates them, the first unforced block rebuilds the lines whenever its size or
    // diffusion differs from 1.5 or 0.7.
    float lastSize = 1.5f;
    float lastDiffusion = 0.7f;

    // force selects the initial-parameter path. It always rebuilds the delay lines and leaves
    // lastSize and lastDiffusion untouched in both reverbs.
    void apply (const Settings& s, bool force)
    {
        // The branch is chosen at compile time, so ReferenceReverb needs no ParameterSnapshot
        // overload and SarvokReverb needs no eleven-argument one.
        if constexpr (std::is_same_v<Reverb, SarvokReverb>)
        {
            // the reverb keeps the last size and diffusion itself; the host's copies
            // let a test read them alike for both reverbs
            ParameterSnapshot p;
            p.wet = s.wet;
            p.decay = s.decay;
            p.damp = s.damp;
            p.diffusion = s.diffusion;
            p.size = s.size;
            p.width = s.width;
            p.modAmount = s.modAmount;
            p.modRate = s.modRate;
            if (force)
                reverb.setInitialParameters (p);
            else
                reverb.setParameters (p);
            lastSize = reverb.getSettings().lastSize;
            lastDiffusion = reverb.getSettings().lastDiffusion;
        }
        else
        {
            // The reference reads and writes the host's lastSize and lastDiffusion through
            // references, so the host keeps that state on the reference's behalf.
            reverb.setParameters (s.wet, s.decay, s.damp, s.diffusion, s.size, s.width, s.modAmount,
                                  s.modRate, force, lastSize, lastDiffusion);
        }
    }

    // Forced parameters are applied right after prepare, so the lines are rebuilt at the requested
    // size and diffusion rather than the defaults prepare used.
    void prepare (float sampleRate, const Settings& s)
    {
        reverb.prepare ({ .sampleRate = sampleRate });
        apply (s, true);
    }

    void block (const Settings& s, std::vector<float>& interleaved)
    {
        apply (s, false);
        // The frame count is half the interleaved sample count; an odd-length vector would drop
        // its last sample.
        reverb.process (interleaved.data(), (int) (interleaved.size() / 2));
    }
};

// A 32-bit linear congruential generator; the same seed always gives the same buffer, which lets
// two reverbs be fed identical input. The top 24 bits divided by 2^23 span 0 to just under 2, so
// samples lie in [-1, 1); for example 0x80000000 gives 8388608 / 8388608 - 1 = 0.
std::vector<float> noise (int numFrames, uint32_t seed)
{
    std::vector<float> out ((size_t) numFrames * 2);
    uint32_t state = seed;

    for (auto& x : out)
    {
        state = state * 1664525u + 1013904223u;
        x = (float) (state >> 8) / 8388608.0f - 1.0f;
    }

    return out;
}

std::vector<float> silence (int numFrames) { return std::vector<float> ((size_t) numFrames * 2, 0.0f); }

// from and to are sample indices into the interleaved buffer, not frame indices, and the range is
// half-open.
bool allZero (const std::vector<float>& v, size_t from, size_t to)
{
    return std::all_of (v.begin() + (std::ptrdiff_t) from, v.begin() + (std::ptrdiff_t) to,
                        [] (float x) { return x == 0.0f; });
}

//==============================================================================
/** A plain reading of the reverb with real delay lines: every size or diffusion change
    resizes each std::vector to its new length and fills it with zeros, and every wrap
    and interpolation uses the vector's own size. The production class must match it
    sample for sample. */
struct ReferenceReverb
{
    // Right-channel combs are 23 samples longer and right allpasses 12 longer than the left ones,
    // which keeps the two channels decorrelated.
    const int combBase[2][4] = { { 1116, 1188, 1277, 1356 }, { 1139, 1211, 1300, 1379 } };
    const int allpassBase[2][2] = { { 225, 341 }, { 237, 353 } };

    std::vector<float> comb[2][4];
    // Each comb is read and then written at the same position, so a value comes back after exactly
    // the line's length in computed frames.
    int combPos[2][4] = {};
    // The one-pole lowpass state inside each comb's feedback path; damp sets how much of the
    // previous value it keeps.
    float combStore[2][4] = {};
    float combFeedback[2][4] = {};
    std::vector<float> allpass[2][2];
    int allpassPos[2][2] = {};
    // One phase per allpass stage, shared by both channels; the right channel reads it a quarter
    // cycle ahead.
    float lfoPhase[2] = {};
    // State of the first-order allpass that every computed input frame passes through before the
    // combs.
    float inputState[2] = {};
    // The wet pair from the last computed frame. Hold frames output it again, so each wet value
    // lasts two frames.
    float held[2] = {};
    bool computeFrame = false;
    bool prepared = false;

    float sampleRate = 44100.0f, decay = 2.5f, damp = 0.3f, diffusion = 0.7f, size = 1.0f;
    float width = 1.0f, modAmount = 0.001f, modRate = 0.13f, wetGain = 0.5f, dryGain = 0.5f;
    float allpassGain = 0.0f;
    std::vector<float> sineTable;

    // The sine table covers one cycle in 1024 steps, because 6.2831855 * 0.0009765625 is 2π/1024.
    // computeFrame starts false, so frame 0 after prepare is a hold frame and frames 1, 3, 5 ...
    // are computed.
    void prepare (const ProcessSetup& setup)
    {
        sampleRate = setup.sampleRate;
        updateDelayTimes();
        sineTable.assign (1024, 0.0f);
        for (int i = 0; i < 1024; ++i)
            sineTable[(size_t) i] = std::sin ((float) i * 6.2831855f * 0.0009765625f);
        computeFrame = false;
        prepared = true;
    }

    // Each pass around a comb multiplies by g = 10^(-3 L / (decay * sampleRate)), so after decay
    // seconds the loop has fallen by 10^-3, i.e. 60 dB. For L 1674, decay 3 and 44100 Hz the
    // exponent is -0.03796, giving g ≈ 0.9163. The length comes from the vector, so the call must
    // follow any resize.
    void updateCombFeedbacks()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                combFeedback[ch][i] = std::pow (10.0f, (float) comb[ch][i].size() * (-3.0f) / (decay * sampleRate));
    }

    // Adding the largest float below one half and truncating rounds to nearest. The right allpass
    // at size 1.5 and diffusion 0.7 gives 355.5 - 1.6 = 353.9, which becomes 354 where plain
    // truncation would give 353.
    static int roundHalfAway (float x)
    {
        return (int) (x + (x >= 0.0f ? 0.49999997f : -0.49999997f));
    }

    // Every call refills all lines with zeros and resets positions and comb filter states, which
    // cuts off the tail; held, inputState and the LFO phases carry on unchanged.
    void updateDelayTimes()
    {
        // d runs from -4 at diffusion 0 to +4 at diffusion 1. The left allpasses get longer by d
        // and the right ones shorter, so each side is longest at the opposite extreme.
        const float d = (diffusion - 0.5f) * 8.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4; ++i)
            {
                // Comb lengths truncate: 1139 * 1.5 = 1708.5 becomes 1708. The floor of 1 keeps
                // every line non-empty.
                comb[ch][i].assign ((size_t) std::max (1, (int) ((float) combBase[ch][i] * size)), 0.0f);
                combPos[ch][i] = 0;
                combStore[ch][i] = 0.0f;
            }

            for (int s = 0; s < 2; ++s)
            {
                const float x = ch == 0 ? (float) allpassBase[ch][s] * size + d
                                        : (float) allpassBase[ch][s] * size - d;
                allpass[ch][s].assign ((size_t) std::max (1, roundHalfAway (x)), 0.0f);
                allpassPos[ch][s] = 0;
            }
        }

        updateCombFeedbacks();
    }

    // Wet crossfades the two gains: up to 0.5 the wet gain is 2 * wet with the dry at 1, above
    // that the wet stays 1 and the dry is 2 * (1 - wet); 0.75 gives a dry gain of 0.5. Feedbacks
    // are recomputed on every call, so a decay change takes effect without a rebuild.
    void setParameters (float wet, float newDecay, float newDamp, float newDiffusion, float newSize,
                        float newWidth, float newModAmount, float newModRate, bool force,
                        float& lastSize, float& lastDiffusion)
    {
        wetGain = wet <= 0.5f ? 2.0f * wet : 1.0f;
        dryGain = wet <= 0.5f ? 1.0f : 2.0f * (1.0f - wet);
        decay = std::clamp (newDecay, 0.1f, 20.0f);
        updateCombFeedbacks();
        damp = std::clamp (newDamp, 0.0f, 1.0f);
        width = std::clamp (newWidth, 0.0f, 1.0f);
        modAmount = std::clamp (newModAmount, 0.0f, 0.01f);
        modRate = std::clamp (newModRate, 0.01f, 1.0f);

        // The raw size, not the clamped one, is compared and remembered. Repeating an out-of-range
        // value such as 7 therefore causes no further rebuild, while any raw change, even one
        // leaving the lengths the same, rebuilds.
        if (force || newSize != lastSize)
        {
            size = std::clamp (newSize, 0.5f, 2.0f);
            updateDelayTimes();
            if (! force)
                lastSize = newSize;
        }

        // A diffusion change rebuilds the combs as well as the allpasses, because updateDelayTimes
        // rebuilds every line.
        if (force || newDiffusion != lastDiffusion)
        {
            diffusion = std::clamp (newDiffusion, 0.0f, 1.0f);
            allpassGain = 0.2f + 0.3f * diffusion;
            updateDelayTimes();
            if (! force)
                lastDiffusion = newDiffusion;
        }
    }

    // 162.97466 is 1024 / 2π, so a phase in radians maps to a table slot; π/2 lands on 256. The
    // modulo and the negative fix keep the index in 0..1023.
    static int tableIndex (float phase)
    {
        int i = (int) (phase * 162.97466f) % 1024;
        return i < 0 ? i + 1024 : i;
    }

    // Reads the line at a fractional position, nominally a full length back and shifted by e, with
    // linear interpolation between two neighbours. It then writes in - g * delayed at the write
    // position and returns delayed + g * written. While the line still holds zeros the output is g
    // * in.
    static float runAllpass (std::vector<float>& buf, int& w, float e, float g, float in)
    {
        const int len = (int) buf.size();
        const int n = (int) buf.size();
        // With w 0 and e 0, p starts at -len and wraps to 0, the slot about to be overwritten, so
        // the delay is the whole length; e 0.3 instead reads 0.7 * buf[0] + 0.3 * buf[1].
        float p = (float) w - (float) len + e;
        while (p < 0.0f) p += (float) len;
        while (p >= (float) len) p -= (float) len;
        while (p < 0.0f) p += (float) n;
        while (p >= (float) n) p -= (float) n;
        const int i0 = (int) p;
        const int i1 = (i0 + 1) % n;
        const float f = p - (float) i0;
        const float dly = (1.0f - f) * buf[(size_t) i0] + f * buf[(size_t) i1];
        const float v = in - g * dly;
        buf[(size_t) w] = v;
        w = (w + 1) % n;
        return dly + g * v;
    }

    void process (float* io, int numFrames)
    {
        if (! prepared)
            return;

        // The LFO advances only on computed frames, by modRate * 2π / sampleRate each time.
        const float inc = modRate * 6.2831855f / sampleRate;
        const float damp1 = 1.0f - damp;
        // The right channel's allpass gain is 0.97 times the left one's.
        const float g[2] = { allpassGain, 0.97f * allpassGain };

        // A wet gain this small returns before the frame loop, leaving the buffer and all state
        // untouched, including the compute/hold toggle. The schedule's wet of 0.00004 (gain
        // 0.00008) takes this path.
        if (wetGain <= 0.0001f)
            return;

        for (int frame = 0; frame < numFrames; ++frame)
        {
            float* x = io + 2 * frame;

            if (computeFrame)
            {
                float c[2];

                for (int ch = 0; ch < 2; ++ch)
                {
                    // For an impulse of 1 with zero state, v is -0.5 and the state becomes 0.75,
                    // so -0.5 enters the combs at once.
                    const float v = inputState[ch] - 0.5f * x[ch];
                    inputState[ch] = 0.5f * v + x[ch];
                    float y[4];

                    for (int i = 0; i < 4; ++i)
                    {
                        auto& buf = comb[ch][i];
                        int& pos = combPos[ch][i];
                        y[i] = buf[(size_t) pos];
                        // The lowpassed value, not the raw read, is scaled by the feedback and
                        // added to the new input, so damping acts on every trip around the loop.
                        combStore[ch][i] = combStore[ch][i] * damp + y[i] * damp1;
                        buf[(size_t) pos] = combStore[ch][i] * combFeedback[ch][i] + v;
                        pos = (pos + 1) % (int) buf.size();
                    }

                    // The summation order is fixed, because bit-exact matching depends on the
                    // order of the float additions.
                    c[ch] = (((y[0] + y[1]) + y[2]) + y[3]) * 0.25f;
                }

                for (int s = 0; s < 2; ++s)
                {
                    lfoPhase[s] += inc;
                    if (lfoPhase[s] > 6.2831855f) lfoPhase[s] -= 6.2831855f;
                    // The second phase leads by π/2 and wraps the same way, so the right channel's
                    // modulation is a quarter cycle ahead.
                    float p2 = lfoPhase[s] + 1.5707964f;
                    if (p2 > 6.2831855f) p2 -= 6.2831855f;
                    const float phase[2] = { lfoPhase[s], p2 };

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float len = (float) allpass[ch][s].size();
                        // The excursion scales with the line's length: modAmount 0.01 on a
                        // 225-sample line moves the read by up to 0.225 samples.
                        const float e = (modAmount * 0.1f) * len * sineTable[(size_t) tableIndex (phase[ch])];
                        c[ch] = runAllpass (allpass[ch][s], allpassPos[ch][s], e, g[ch], c[ch]);
                    }
                }

                // Width 1 keeps the channels, 0 swaps them and 0.5 makes both equal; the dry
                // signal is never mixed across.
                held[0] = width * c[0] + (1.0f - width) * c[1];
                held[1] = width * c[1] + (1.0f - width) * c[0];
            }

            // The mix runs on every frame, so a hold frame adds its own dry input to the previous
            // frame's wet pair.
            x[0] = x[0] * dryGain + held[0] * wetGain;
            x[1] = x[1] * dryGain + held[1] * wetGain;
            computeFrame = ! computeFrame;
        }
    }
};

//==============================================================================
/** One block of a playback schedule: its settings and frame count. */
struct ScheduledBlock
{
    Settings settings;
    int numFrames;
};

/** Irregular block sizes with size and diffusion moving both ways (to the extremes and
    beyond the ranges), frozen wet-0 blocks and every other setting changing. */
std::vector<ScheduledBlock> playbackSchedule()
{
    // There are 14 sizes and 14 changes. Round r pairs change (i + 5r) mod 14 with size (i + r)
    // mod 14, giving 42 blocks that cover different pairings.
    const int sizes[] = { 1, 3, 7, 31, 257, 4095, 64, 1024, 2, 511, 4095, 4095, 1, 333 };
    std::vector<ScheduledBlock> blocks;
    Settings s;
    s.wet = 0.35f;
    s.modAmount = 0.01f;
    s.modRate = 0.9f;

    // Each change mutates the running settings, so the values build up across blocks; several of
    // them push size or diffusion outside their ranges.
    const std::function<void (Settings&)> changes[] = {
        [] (Settings&) {},
        [] (Settings& x) { x.size = 2.0f; x.diffusion = 1.0f; },
        [] (Settings& x) { x.decay = 0.5f; x.damp = 0.1f; },
        [] (Settings& x) { x.diffusion = 0.0f; },
        [] (Settings& x) { x.wet = 0.0f; },
        [] (Settings& x) { x.wet = 0.8f; x.width = 0.3f; },
        [] (Settings& x) { x.size = 0.5f; },
        [] (Settings& x) { x.modRate = 2.0f; x.modAmount = 0.004f; },
        [] (Settings& x) { x.size = 1.37f; x.diffusion = 0.613f; },
        [] (Settings& x) { x.size = 5.0f; x.diffusion = -1.0f; },
        [] (Settings& x) { x.decay = 20.0f; x.damp = 0.9f; x.width = 0.0f; },
        [] (Settings& x) { x.size = 0.731f; },
        [] (Settings& x) { x.wet = 0.00004f; },
        [] (Settings& x) { x.wet = 1.0f; x.width = 1.0f; x.diffusion = 0.5f; },
    };

    for (int round = 0; round < 3; ++round)
    {
        for (size_t i = 0; i < std::size (sizes); ++i)
        {
            changes[(i + (size_t) round * 5) % std::size (changes)](s);
            blocks.push_back ({ s, sizes[(i + (size_t) round) % std::size (sizes)] });
        }
    }

    return blocks;
}

/** Plays the schedule through both implementations and returns the index of the first
    output sample that differs, or -1. With flipBlock >= 0 the reference gets the first
    input sample of that block with one mantissa bit flipped, and flipOffset receives that
    sample's index. */
long firstMismatchAgainstReference (int flipBlock, long* flipOffset = nullptr)
{
    Host<SarvokReverb> mine;
    Host<ReferenceReverb> reference;
    Settings start;
    // Starting away from 1.5 and 0.7 makes the first unforced block rebuild the lines in both
    // reverbs.
    start.size = 1.2f;
    start.diffusion = 0.3f;
    mine.prepare (48000.0f, start);
    reference.prepare (48000.0f, start);

    const auto schedule = playbackSchedule();
    long offset = 0;

    for (int k = 0; k < (int) schedule.size(); ++k)
    {
        const auto& b = schedule[(size_t) k];
        // Seeds k + 1 give each block its own noise, while both reverbs get identical copies.
        auto a = noise (b.numFrames, (uint32_t) k + 1);
        auto r = a;

        if (k == flipBlock)
        {
            uint32_t bits;
            std::memcpy (&bits, &r[0], sizeof (bits));
            // Bit 20 lies in the float's 23-bit mantissa, so the left sample of the block's first
            // frame changes only slightly.
            bits ^= 1u << 20;
            std::memcpy (&r[0], &bits, sizeof (bits));

            if (flipOffset != nullptr)
                *flipOffset = offset;
        }

        mine.block (b.settings, a);
        reference.block (b.settings, r);

        // Exact float inequality, so any difference in the last bit counts. The returned index
        // counts interleaved samples from the start of the run.
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != r[i])
                return offset + (long) i;

        offset += (long) a.size();
    }

    return -1;
}

} // namespace

//==============================================================================
/** The lines run side by side in vector lanes; every instruction-set copy must give the
    reference's bits. */
class ReverbOnEveryTarget : public OnEveryTarget
{
};

TEST_P (ReverbOnEveryTarget, MatchesResizingReferenceSampleForSample)
{
    EXPECT_EQ (firstMismatchAgainstReference (-1), -1);

    // Negative control: a changed input sample late in the run, in a block whose dry
    // signal is audible, must show up as a mismatch from that sample on.
    const auto schedule = playbackSchedule();
    // Searching back for the last block with wet below 1 guarantees a dry gain above 0. The
    // flipped sample then reaches the output at its own index, whether the block is processed or
    // frozen.
    int flipBlock = (int) schedule.size() - 1;
    while (flipBlock > 0 && schedule[(size_t) flipBlock].settings.wet >= 1.0f)
        --flipBlock;

    long flipOffset = -1;
    const long mismatch = firstMismatchAgainstReference (flipBlock, &flipOffset);
    // The block must be in the second half of the run, so the control also shows that the long
    // matching stretch before it is real.
    EXPECT_GT (flipBlock, (int) schedule.size() / 2);
    EXPECT_EQ (mismatch, flipOffset);
}

SARVOKFX_ON_EVERY_TARGET (ReverbOnEveryTarget);

TEST (SarvokReverb, SizeAndDiffusionChangesDoNotAllocateAfterPrepare)
{
    Host<SarvokReverb> host;
    Settings s;
    host.prepare (44100.0f, s);
    auto buffer = noise (256, 7);

    const float sizes[] = { 2.0f, 0.5f, 1.333f, 5.0f, 2.0f, 0.1f, 1.0f };
    const float diffusions[] = { 1.0f, 0.0f, -3.0f, 0.77f, 1.0f, 0.0f, 0.5f };

    // The counter is created after prepare, so only allocations made while blocks run are counted.
    AudioThreadCounter counter;

    for (size_t i = 0; i < std::size (sizes); ++i)
    {
        s.size = sizes[i];
        host.block (s, buffer);
        s.diffusion = diffusions[i];
        host.block (s, buffer);
        s.size = sizes[std::size (sizes) - 1 - i];
        s.diffusion = diffusions[(i + 3) % std::size (diffusions)];
        host.block (s, buffer);
    }

    EXPECT_EQ (counter.allocations(), 0);
}

TEST (SarvokReverb, AllocationCounterSeesAResizingDelayLine)
{
    // Control for the test above: the counter catches an allocation on this thread, such
    // as a delay line that grows when "size" goes up.
    Host<ReferenceReverb> host;
    Settings s;
    host.prepare (44100.0f, s);
    auto buffer = noise (64, 3);

    AudioThreadCounter counter;
    // Growing from the default size to 2 makes the reference's assign need a larger buffer, so at
    // least one allocation must be seen.
    s.size = 2.0f;
    host.block (s, buffer);
    EXPECT_GT (counter.allocations(), 0);
}

TEST (SarvokReverb, DelayLengthsForWorkedSettings)
{
    struct Case
    {
        float size, diffusion;
        std::array<int32_t, 4> combL, combR;
        std::array<int32_t, 2> allpassL, allpassR;
    };

    // At size 2 and diffusion 1, d is 4: left allpasses 225 * 2 + 4 = 454 and 341 * 2 + 4 = 686,
    // right 237 * 2 - 4 = 470 and 353 * 2 - 4 = 702. Size 9 clamps to 2 and gives the same
    // lengths.
    const Case cases[] = {
        { 1.0f, 0.5f, { 1116, 1188, 1277, 1356 }, { 1139, 1211, 1300, 1379 }, { 225, 341 }, { 237, 353 } },
        { 1.5f, 0.7f, { 1674, 1782, 1915, 2034 }, { 1708, 1816, 1950, 2068 }, { 339, 513 }, { 354, 528 } },
        { 2.0f, 1.0f, { 2232, 2376, 2554, 2712 }, { 2278, 2422, 2600, 2758 }, { 454, 686 }, { 470, 702 } },
        { 9.0f, 1.0f, { 2232, 2376, 2554, 2712 }, { 2278, 2422, 2600, 2758 }, { 454, 686 }, { 470, 702 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << ", diffusion " << c.diffusion);
        Host<SarvokReverb> host;
        Settings s;
        s.size = c.size;
        s.diffusion = c.diffusion;
        host.prepare (44100.0f, s);

        EXPECT_EQ (host.reverb.getLines (0).combLengths, c.combL);
        EXPECT_EQ (host.reverb.getLines (1).combLengths, c.combR);
        EXPECT_EQ (host.reverb.getLines (0).allpassLengths, c.allpassL);
        EXPECT_EQ (host.reverb.getLines (1).allpassLengths, c.allpassR);

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_GE (host.reverb.getLines (0).combCapacities[i], (size_t) c.combL[i]);
            EXPECT_GE (host.reverb.getLines (1).combCapacities[i], (size_t) c.combR[i]);
        }
    }
}

TEST (SarvokReverb, DelayLinesAreSizedForTheLongestSettings)
{
    // The right allpasses are longest at diffusion 0, the left ones at diffusion 1.
    Host<SarvokReverb> host;
    Settings s;
    s.size = 2.0f;
    s.diffusion = 0.0f;
    host.prepare (44100.0f, s);

    // At diffusion 0 the right allpasses reach 237 * 2 + 4 = 478 and 353 * 2 + 4 = 710. The
    // capacities equal these exactly, as do the left maxima and the longest combs, 1356 * 2 and
    // 1379 * 2.
    EXPECT_EQ (host.reverb.getLines (1).allpassLengths, (std::array<int32_t, 2> { 478, 710 }));
    EXPECT_EQ (host.reverb.getLines (1).allpassCapacities[0], 478u);
    EXPECT_EQ (host.reverb.getLines (1).allpassCapacities[1], 710u);
    EXPECT_EQ (host.reverb.getLines (0).allpassCapacities[0], 454u);
    EXPECT_EQ (host.reverb.getLines (0).allpassCapacities[1], 686u);
    EXPECT_EQ (host.reverb.getLines (0).combCapacities[3], 2712u);
    EXPECT_EQ (host.reverb.getLines (1).combCapacities[3], 2758u);
}

TEST (SarvokReverb, CombFeedbacksForDecayThreeSecondsAt44k1)
{
    Host<SarvokReverb> host;
    Settings s;
    s.decay = 3.0f;
    s.size = 1.5f;
    s.diffusion = 0.7f;
    host.prepare (44100.0f, s);

    ASSERT_EQ (host.reverb.getLines (0).combLengths[0], 1674);
    ASSERT_EQ (host.reverb.getLines (1).combLengths[3], 2068);
    // The right comb at 2068 samples gives 10^(-3 * 2068 / 132300) ≈ 0.8976.
    EXPECT_NEAR (host.reverb.getLines (0).combFeedbacks[0], 0.9163f, 0.00005f);
    EXPECT_NEAR (host.reverb.getLines (1).combFeedbacks[3], 0.8976f, 0.00005f);

    // a longer decay moves the feedbacks on the next block, without a size change
    s.decay = 6.0f;
    host.apply (s, false);
    // Doubling the decay halves the exponent, so the new feedback is the square root of the old
    // one.
    EXPECT_NEAR (host.reverb.getLines (0).combFeedbacks[0], std::sqrt (0.9163f), 0.00005f);
}

TEST (SarvokReverb, WetAndDryGains)
{
    struct Case
    {
        float wet, wetGain, dryGain;
    };

    // 0.25 gives wet 0.5 and dry 1; 0.75 gives wet 1 and dry 2 * 0.25 = 0.5.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f }, { 0.25f, 0.5f, 1.0f }, { 0.5f, 1.0f, 1.0f }, { 0.75f, 1.0f, 0.5f }, { 1.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wet);
        Host<SarvokReverb> host;
        Settings s;
        s.wet = c.wet;
        host.prepare (44100.0f, s);
        EXPECT_FLOAT_EQ (host.reverb.getSettings().wetGain, c.wetGain);
        EXPECT_FLOAT_EQ (host.reverb.getSettings().dryGain, c.dryGain);
    }
}

TEST (SarvokReverb, SettingsAreClampedToTheirWorkingRanges)
{
    struct Case
    {
        const char* what;
        std::function<void (Settings&)> set;
        std::function<float (const SarvokReverb&)> get;
        float expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();

    // A NaN decay or size is expected to land on the lower end of its range. The allpass gain is
    // 0.2 + 0.3 * diffusion after clamping, e.g. 0.35 at 0.5.
    const Case cases[] = {
        { "decay low", [] (Settings& s) { s.decay = 0.01f; }, [] (const SarvokReverb& r) { return r.getSettings().decay; }, 0.1f },
        { "decay high", [] (Settings& s) { s.decay = 30.0f; }, [] (const SarvokReverb& r) { return r.getSettings().decay; }, 20.0f },
        { "decay NaN", [nan] (Settings& s) { s.decay = nan; }, [] (const SarvokReverb& r) { return r.getSettings().decay; }, 0.1f },
        { "damp low", [] (Settings& s) { s.damp = -1.0f; }, [] (const SarvokReverb& r) { return r.getSettings().damp; }, 0.0f },
        { "damp high", [] (Settings& s) { s.damp = 2.0f; }, [] (const SarvokReverb& r) { return r.getSettings().damp; }, 1.0f },
        { "width high", [] (Settings& s) { s.width = 1.5f; }, [] (const SarvokReverb& r) { return r.getSettings().width; }, 1.0f },
        { "width low", [] (Settings& s) { s.width = -0.5f; }, [] (const SarvokReverb& r) { return r.getSettings().width; }, 0.0f },
        { "modAmount high", [] (Settings& s) { s.modAmount = 0.5f; }, [] (const SarvokReverb& r) { return r.getSettings().modAmount; }, 0.01f },
        { "modRate low", [] (Settings& s) { s.modRate = 0.0f; }, [] (const SarvokReverb& r) { return r.getSettings().modRate; }, 0.01f },
        { "modRate 2 Hz", [] (Settings& s) { s.modRate = 2.0f; }, [] (const SarvokReverb& r) { return r.getSettings().modRate; }, 1.0f },
        { "size low", [] (Settings& s) { s.size = 0.1f; }, [] (const SarvokReverb& r) { return r.getSettings().size; }, 0.5f },
        { "size high", [] (Settings& s) { s.size = 3.0f; }, [] (const SarvokReverb& r) { return r.getSettings().size; }, 2.0f },
        { "size NaN", [nan] (Settings& s) { s.size = nan; }, [] (const SarvokReverb& r) { return r.getSettings().size; }, 0.5f },
        { "allpassGain at diffusion 0", [] (Settings& s) { s.diffusion = 0.0f; }, [] (const SarvokReverb& r) { return r.getSettings().allpassGain; }, 0.2f },
        { "allpassGain at diffusion 0.5", [] (Settings& s) { s.diffusion = 0.5f; }, [] (const SarvokReverb& r) { return r.getSettings().allpassGain; }, 0.35f },
        { "allpassGain at diffusion 1", [] (Settings& s) { s.diffusion = 1.0f; }, [] (const SarvokReverb& r) { return r.getSettings().allpassGain; }, 0.5f },
        { "allpassGain below range", [] (Settings& s) { s.diffusion = -2.0f; }, [] (const SarvokReverb& r) { return r.getSettings().allpassGain; }, 0.2f },
        { "allpassGain above range", [] (Settings& s) { s.diffusion = 4.0f; }, [] (const SarvokReverb& r) { return r.getSettings().allpassGain; }, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host<SarvokReverb> host;
        Settings s;
        c.set (s);
        host.prepare (44100.0f, s);
        EXPECT_FLOAT_EQ (c.get (host.reverb), c.expected);
    }
}

TEST (SarvokReverb, ModRateOfTwoHertzActsAsOneHertz)
{
    const auto render = [] (float modRate)
    {
        Host<SarvokReverb> host;
        Settings s;
        s.modAmount = 0.01f;
        s.modRate = modRate;
        host.prepare (48000.0f, s);
        auto buffer = noise (20000, 11);
        host.block (s, buffer);
        return buffer;
    };

    const auto oneHertz = render (1.0f);
    // 2 Hz clamps to 1 Hz and gives identical output, while 0.5 Hz differs, so the equality is not
    // just modulation being inaudible.
    EXPECT_EQ (render (2.0f), oneHertz);
    EXPECT_NE (render (0.5f), oneHertz); // the rate does reach the output
}

TEST (SarvokReverb, ImpulseOnAComputeFrameReachesTheOutputAfter1116ComputedFrames)
{
    // After prepare the first frame is held and the second computed, so frames 1, 3, 5 ...
    // are compute frames. The input allpass passes -0.5 x at once, the 1116-frame left comb
    // gives it back 1116 computed frames later, and the two allpasses let g * in straight
    // through while their lines are still empty.
    for (int impulseFrame : { 1, 3, 701 })
    {
        SCOPED_TRACE (impulseFrame);
        Host<SarvokReverb> host;
        Settings s; // wet 1 (dry silent), width 1, size 1.0, diffusion 0.5
        host.prepare (48000.0f, s);

        // 1116 computed frames equal 2232 frames, and the extra 16 frames leave room to check the
        // frames after the first wet value.
        auto buffer = silence (impulseFrame + 2232 + 16);
        buffer[(size_t) impulseFrame * 2] = 1.0f;
        host.block (s, buffer);

        const size_t firstWet = (size_t) (impulseFrame + 2232) * 2;
        EXPECT_TRUE (allZero (buffer, 0, firstWet));

        const float g = host.reverb.getSettings().allpassGain;
        // Only the 1116-frame comb has returned the impulse by then: -0.5 averaged by 0.25 gives
        // -0.125, and each empty allpass scales it by g.
        const float expected = 0.0f + g * (0.0f + g * (-0.5f * 0.25f));
        EXPECT_EQ (buffer[firstWet], expected);
        EXPECT_EQ (buffer[firstWet + 2], expected); // held for a second frame
        EXPECT_EQ (buffer[firstWet + 1], 0.0f);     // nothing leaks into the right channel at width 1
        EXPECT_EQ (buffer[firstWet + 3], 0.0f);
        EXPECT_NE (buffer[firstWet + 4], expected);
    }
}

TEST (SarvokReverb, ImpulseOnAHoldFrameNeverEntersTheWetPath)
{
    Host<SarvokReverb> host;
    Settings s;
    host.prepare (48000.0f, s);

    // Three round trips of the longest comb, 2758 computed frames or 5516 frames each. Since the
    // dry gain is 0 at wet 1, any output would have to come from the wet path.
    auto buffer = silence (3 * 2 * 2758);
    buffer[0] = 1.0f; // frame 0 is a hold frame
    buffer[1] = 1.0f;
    host.block (s, buffer);

    EXPECT_TRUE (allZero (buffer, 0, buffer.size()));
    EXPECT_EQ (host.reverb.getLines (0).inputState, 0.0f);
    EXPECT_EQ (host.reverb.getLines (1).inputState, 0.0f);
}

TEST (SarvokReverb, EveryWetValueIsOutputOnTwoConsecutiveFrames)
{
    Host<SarvokReverb> host;
    Settings s; // wet 1: the output is the wet signal alone
    host.prepare (48000.0f, s);

    std::vector<float> out;
    uint32_t seed = 5;

    // Odd block lengths end on either kind of frame, so the pairs below line up only if the toggle
    // carries across blocks. The run totals 7406 frames.
    for (int numFrames : { 1, 2, 7, 300, 2999, 1, 4096 }) // odd blocks carry the alternation over
    {
        auto buffer = noise (numFrames, seed++);
        host.block (s, buffer);
        out.insert (out.end(), buffer.begin(), buffer.end());
    }

    const size_t frames = out.size() / 2;
    size_t nonzeroPairs = 0;

    // Each odd frame is computed and the even frame after it repeats it, so the pairs checked are
    // (1, 2), (3, 4) and so on.
    for (size_t f = 1; f + 1 < frames; f += 2)
    {
        EXPECT_EQ (out[2 * f], out[2 * f + 2]) << "frame " << f;
        EXPECT_EQ (out[2 * f + 1], out[2 * f + 3]) << "frame " << f;
        nonzeroPairs += out[2 * f] != 0.0f ? 1 : 0;
    }

    EXPECT_GT (nonzeroPairs, frames / 4);
    // Frames 3000 and 3002 repeat the computed frames 2999 and 3001, so this shows the held values
    // move on.
    EXPECT_NE (out[2 * 3000], out[2 * 3002]); // consecutive computed frames do differ
}

TEST (SarvokReverb, WetZeroLeavesBufferAndStateUntouched)
{
    // A frozen block in the middle must not change anything, not even the compute/hold
    // alternation: afterwards the reverb continues as if the block had not been there.
    Settings running;
    running.wet = 0.5f;
    // Wet 0 takes the frozen path. Both surrounding blocks have odd lengths, so a toggle that kept
    // flipping during the frozen block would shift the alternation and the final comparison would
    // fail.
    Settings frozen = running;
    frozen.wet = 0.0f;

    Host<SarvokReverb> withFreeze;
    Host<SarvokReverb> without;
    withFreeze.prepare (48000.0f, running);
    without.prepare (48000.0f, running);

    auto first = noise (5001, 1);
    auto firstCopy = first;
    withFreeze.block (running, first);
    without.block (running, firstCopy);

    const auto input = noise (777, 2);
    auto frozenBlock = input;
    withFreeze.block (frozen, frozenBlock);
    EXPECT_EQ (frozenBlock, input);

    auto after = noise (6000, 3);
    auto afterCopy = after;
    withFreeze.block (running, after);
    without.block (running, afterCopy);
    EXPECT_EQ (after, afterCopy);
    EXPECT_FALSE (allZero (after, 0, after.size()));
}

TEST (SarvokReverb, WidthKeepsMonosOrSwapsTheWetChannelsOnly)
{
    const auto input = noise (12000, 21);

    const auto render = [&input] (float width, float wet)
    {
        Host<SarvokReverb> host;
        Settings s;
        s.width = width;
        s.wet = wet;
        host.prepare (48000.0f, s);
        auto buffer = input;
        host.block (s, buffer);
        return buffer;
    };

    const auto kept = render (1.0f, 1.0f); // the plain left and right wet signals
    const auto mono = render (0.5f, 1.0f);
    // At wet 0.5 both gains are 1, and at width 0 the held left value is exactly the right wet
    // value, so the sums below can be compared bit for bit.
    const auto swapped = render (0.0f, 0.5f); // dry and wet both at gain 1
    size_t nonzero = 0;

    for (size_t f = 0; f < input.size() / 2; ++f)
    {
        const float wetL = kept[2 * f];
        const float wetR = kept[2 * f + 1];
        nonzero += wetL != wetR ? 1 : 0;

        EXPECT_EQ (mono[2 * f], mono[2 * f + 1]) << "frame " << f;
        EXPECT_EQ (swapped[2 * f], input[2 * f] + wetR) << "frame " << f;
        EXPECT_EQ (swapped[2 * f + 1], input[2 * f + 1] + wetL) << "frame " << f;
    }

    EXPECT_GT (nonzero, input.size() / 4); // the two wet channels really differ
}

TEST (SarvokReverb, OnlySizeOrDiffusionChangesClearTheTail)
{
    struct Case
    {
        const char* what;
        std::function<void (Settings&)> change;
        bool force;
        bool clears;
    };

    const Case cases[] = {
        { "decay", [] (Settings& s) { s.decay = 5.0f; }, false, false },
        { "damp", [] (Settings& s) { s.damp = 0.9f; }, false, false },
        { "width", [] (Settings& s) { s.width = 0.3f; }, false, false },
        { "modAmount", [] (Settings& s) { s.modAmount = 0.008f; }, false, false },
        { "modRate", [] (Settings& s) { s.modRate = 0.9f; }, false, false },
        { "wet", [] (Settings& s) { s.wet = 0.8f; }, false, false },
        { "nothing", [] (Settings&) {}, false, false },
        { "size, lengths unchanged", [] (Settings& s) { s.size = 1.0001f; }, false, true },
        { "size", [] (Settings& s) { s.size = 2.0f; }, false, true },
        { "size beyond its range", [] (Settings& s) { s.size = 7.0f; }, false, true },
        { "diffusion", [] (Settings& s) { s.diffusion = 0.501f; }, false, true },
        { "forced, nothing changed", [] (Settings&) {}, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host<SarvokReverb> host;
        Settings s;
        s.decay = 10.0f;
        host.prepare (48000.0f, s);
        // Setting the host's copies to the current values makes an unchanged unforced apply a
        // no-op. Otherwise every case would differ from 1.5 and 0.7 and rebuild the lines.
        host.lastSize = s.size;
        host.lastDiffusion = s.diffusion;

        auto tail = silence (8000);
        // The impulse sits on frame 1, a compute frame, so it enters the tail. Decay 10 keeps the
        // tail audible past frame 7000.
        tail[2] = 1.0f;
        tail[3] = 1.0f;
        host.block (s, tail);
        ASSERT_FALSE (allZero (tail, 2 * 7000, tail.size()));

        c.change (s);
        host.apply (s, c.force);
        auto next = silence (600);
        // The block is processed directly rather than through host.block, so no second apply
        // happens. At 600 frames it is shorter than any comb, and a cleared line can produce
        // nothing from silent input.
        host.reverb.process (next.data(), 600);

        // frame 8000 is a hold frame and still repeats the last wet value
        EXPECT_EQ (allZero (next, 2, next.size()), c.clears);
    }
}

TEST (SarvokReverb, ForcedParametersLeaveLastSizeAndDiffusionAlone)
{
    Host<SarvokReverb> host;
    Settings s;
    s.size = 1.2f;
    s.diffusion = 0.3f;
    host.prepare (44100.0f, s);

    // The forced prepare applied 1.2 and 0.3 but left the remembered values at the start values.
    EXPECT_EQ (host.lastSize, 1.5f);
    EXPECT_EQ (host.lastDiffusion, 0.7f);
    EXPECT_EQ (host.reverb.getSettings().size, 1.2f);
    EXPECT_EQ (host.reverb.getSettings().diffusion, 0.3f);

    s.size = 7.0f; // the raw value is remembered, the clamped one applied
    host.apply (s, false);
    EXPECT_EQ (host.lastSize, 7.0f);
    EXPECT_EQ (host.lastDiffusion, 0.3f);
    EXPECT_EQ (host.reverb.getSettings().size, 2.0f);
}

TEST (SarvokReverb, DoesNothingBeforePrepare)
{
    const auto input = noise (64, 9);

    SarvokReverb fresh;
    auto buffer = input;
    // Before prepare, process returns at once and the buffer passes through unchanged.
    fresh.process (buffer.data(), 64);
    EXPECT_EQ (buffer, input);

    // parameters alone do not make it run
    ParameterSnapshot p;
    p.wet = 1.0f;
    p.diffusion = 0.9f;
    p.size = 1.9f;
    p.modAmount = 0.01f;
    p.modRate = 1.0f;
    fresh.setParameters (p);
    fresh.process (buffer.data(), 64);
    EXPECT_EQ (buffer, input);

    // After prepare the stored wet of 1 sets the dry gain to 0, so the output must differ from the
    // input.
    fresh.prepare ({ .sampleRate = 44100.0f });
    fresh.process (buffer.data(), 64);
    EXPECT_NE (buffer, input);
}

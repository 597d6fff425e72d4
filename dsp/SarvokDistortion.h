#pragma once

#include "CabIR.h"
#include "EQ3.h"
#include "OnePole.h"
#include "Oversample2xIIR.h"
#include "ParameterSnapshot.h"
#include "StereoKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The "curve" choice index. */
enum class EDistortionCurve : int32_t
{
    SoftTanh = 0,
    SoftAtan = 1,
    HighGain = 2,
    HigherGain = 3,
    Fold = 4,
    Fuzz = 5
};

/** The drive side of the plug-in: colour filter and drive gain, one of six curves,
    post-clip, optional 2x oversampling around those, the cabinet, the three-band EQ,
    mix, output gain and the block-wise noise gate, for the two channels of an
    interleaved (left, right) block. */
struct SarvokDistortion
{
    /** Settings of one soft clipper. */
    struct SoftClipParams
    {
        uint8_t kind;     // 1: tanh-type, 2: atan-type
        float inputGain;  // a value of 0 or below counts as 1
        float outputGain;
        bool compensate;  // divide by the effective input gain before outputGain
    };

    float drive = 1.0f;            // 0 .. 1
    float foldThreshold = 0.5f;    // linear, 0 .. 1
    float outGain = 0.691f;        // plain linear factor
    float mix = 1.0f;              // 0 .. 1
    float gateThresholdDb = -70.4f;
    EDistortionCurve curve = EDistortionCurve::HighGain;
    int32_t postClipMode = 1;      // 0 None, 1 Soft, 2 Hard
    bool oversampling = true;
    bool colourActive = true;
    float colourAmount = -0.624f;
    static constexpr float colourFreqHz = 250.0f;
    int32_t cascadeStages = 3;     // 1 .. 4
    float eqLow = -0.128f;         // -1 .. 1, 18 dB at the ends
    float eqMid = -0.522f;
    float eqHigh = -0.117f;
    bool cabEnabled = true;
    int32_t cabIRIndex = 4;        // row of kCabIRPresets
    int32_t tanhMode = 0;          // 0 .. 3
    float driveGain = 0.0f;        // linear, 1 .. 32
    float curveMakeup = 0.0f;      // linear
    float gateLevel = 0.0f;        // largest absolute dry sample of the last processed block
    float sampleRate = 48000.0f;   // host rate, Hz
    float processingRate = 48000.0f; // rate the one-poles and the EQ were last computed for
    std::vector<Oversample2xIIRChannel> oversamplers;
    std::vector<EQ3_XFade> eqs;
    float lastEqGainDb[3] = { 0.0f, 0.0f, 0.0f };
    bool eqDirty = true;
    float gateOpenThreshold = 0.001f;
    float gateCloseThreshold = 0.005f;
    static constexpr int32_t gateHoldBlocks = 8; // counted in blocks, so the hold follows the host's block size
    int32_t gateHoldCounter = 0;
    bool gateOpen = true;
    static constexpr float gateAttackMs = 2.0f;
    static constexpr float gateReleaseMs = 60.0f;
    static constexpr float gateCloseRatio = 0.7f;  // closes 3 dB below where it opens
    static constexpr float gateSilentGain = 0.0001f; // a closed gate below this gain skips the chain
    static constexpr float gateMinThresholdDb = -120.0f;
    static constexpr float gateMaxThresholdDb = -20.0f;
    float gateGain = 1.0f;         // smoothed, 0 .. 1
    std::vector<CabIR> cabs;
    std::vector<OnePoleLPF> colourFilters;
    std::vector<OnePoleLPF> lowpass10k;
    std::vector<OnePoleLPF> lowpass6k5;
    std::vector<OnePoleHPF> highpass130;
    static constexpr float driveGainMin = 1.0f;
    static constexpr float driveGainMax = 32.0f;

    // Make-up per curve (SoftTanh .. Fuzz): a gain and a trim in dB, set by ear so that
    // the curves sit at about the same loudness.
    static constexpr float curveGain[6] = { 1.0f, 1.1f, 1.07f, 1.07f, 3.38f, 0.89f };
    static constexpr float curveTrimDb[6] = { -3.0f, 0.0f, -12.0f, -12.0f, -8.0f, -12.0f };

    // Corners of the one-poles around the HighGain and HigherGain stages, Hz.
    static constexpr float stageHighpassHz = 130.0f;
    static constexpr float stage1LowpassHz = 10000.0f;
    static constexpr float stage2LowpassHz = 6500.0f;

    // HighGain: three tanh stages, the second biased so it clips asymmetrically.
    static constexpr float highGainStage1Gain = 3.0f;
    static constexpr float highGainStage2Gain = 4.0f;
    static constexpr float highGainStage2Bias = 0.12f;
    static constexpr float highGainStage3Gain = 2.5f;

    // HigherGain: each stage gain is a product of two factors, applied one after the
    // other; the third stage is biased like HighGain's second.
    static constexpr float higherGainStage1Gain = 2.8f;
    static constexpr float higherGainStage2Gain = 1.8f;
    static constexpr float higherGainStage2Drive = 3.2f;
    static constexpr float higherGainStage3Gain = 3.0f;
    static constexpr float higherGainStage3Level = 1.6f;
    static constexpr float higherGainStage3Bias = 0.15f;
    static constexpr float higherGainOutputGain = 1.4f;
    static constexpr float higherGainOutputDrive = 2.2f;
    static constexpr float higherGainMaxBoostDb = 12.0f;

    static constexpr float eqRangeDb = 18.0f;      // the EQ knobs' ends
    static constexpr float eqRefreshStepDb = 0.1f; // a smaller gain move keeps the running EQ

    /** The response the convolvers hold: the audio thread reloads them at the start of
        the first block whose cabIRIndex differs (see syncCabinet). -1: none loaded yet. */
    int32_t loadedCabIRIndex = -1;

    /** Frames per pass of the block loop; the scratch below holds one pass, so blocks
        of any length run without allocating. */
    static constexpr int kChunk = 256;
    std::array<float, kChunk> wetScratch[2] {};
    std::array<float, kChunk> gateGainScratch {};

    //==============================================================================
    /** The derived settings of one block, from a snapshot that is already truncated
        and converted. */
    void setParameters (const ParameterSnapshot& p)
    {
        drive = std::clamp (p.drive, 0.0f, 1.0f);
        driveGain = driveGainMin * std::pow (driveGainMax / driveGainMin, drive);

        foldThreshold = std::clamp (std::pow (10.0f, p.threshold / 20.0f), 0.0f, 1.0f);

        outGain = p.outGain;
        gateThresholdDb = std::clamp (p.gate, gateMinThresholdDb, gateMaxThresholdDb);
        mix = std::clamp (p.mix, 0.0f, 1.0f);

        eqLow = std::clamp (p.eqLow, -1.0f, 1.0f);
        eqMid = std::clamp (p.eqMid, -1.0f, 1.0f);
        eqHigh = std::clamp (p.eqHigh, -1.0f, 1.0f);
        cabEnabled = p.enableCabSim;

        colourAmount = p.colourAmount;
        colourActive = colourAmount != 0.0f;

        cascadeStages = std::clamp (p.cascadeStages, 1, 4);
        tanhMode = std::clamp (p.tanhMode, 0, 3);

        const auto newCurve = (EDistortionCurve) std::clamp (p.curve, 0, 5);
        const int c = (int) newCurve;
        curveMakeup = std::pow (10.0f, curveTrimDb[c] / 20.0f) * curveGain[c];

        // a new curve fades the EQ in afresh, even with the same gains
        if (newCurve != curve)
            eqDirty = true;

        curve = newCurve;

        cabIRIndex = std::clamp (p.cabIR, 0, 4);
        postClipMode = std::clamp (p.postClipMode, 0, 2);
        oversampling = p.oversamplingEnabled;
    }

    /** Sizes every per-channel vector, sets the coefficients for twice the host rate,
        loads the cabinet and resets the gate. All allocation happens here. */
    void prepare (int numChannels, float newSampleRate)
    {
        const auto n = (size_t) std::max (0, numChannels);
        sampleRate = newSampleRate;

        // existing one-poles keep their state
        colourFilters.resize (n);
        highpass130.resize (n);
        lowpass10k.resize (n);
        lowpass6k5.resize (n);

        eqs.resize (n);
        cabs.resize (n);

        oversamplers.resize (n);

        for (auto& o : oversamplers)
            o.prepare (sampleRate);

        processingRate = 2.0f * sampleRate;

        for (size_t ch = 0; ch < n; ++ch)
        {
            setOnePoleRates (ch, processingRate);
            eqs[ch].a.set (processingRate);
            eqs[ch].b.set (processingRate);
            cabs[ch].prepare();
            cabs[ch].load (cabIRIndex);
        }

        loadedCabIRIndex = cabIRIndex;

        resetGate();
        gateLevel = 0.0f;
    }

    /** Reloads every channel's convolver (history cleared) when cabIRIndex differs from
        the loaded response. Called at the start of each block; never allocates once
        prepare has run. */
    void syncCabinet()
    {
        if (cabIRIndex == loadedCabIRIndex)
            return;

        for (auto& cab : cabs)
            cab.load (cabIRIndex);

        loadedCabIRIndex = cabIRIndex;
    }

    /** Silences every filter, oversampler, convolver and EQ state and reopens the gate;
        settings and coefficients stay. The processor's way back from a block that went
        non-finite: nothing is allocated. */
    void reset()
    {
        for (auto* filters : { &colourFilters, &lowpass10k, &lowpass6k5 })
            for (auto& f : *filters)
                f.reset();

        for (auto& f : highpass130)
            f.reset();

        for (auto& o : oversamplers)
            o.reset();

        for (auto& eq : eqs)
            eq.reset();

        for (auto& cab : cabs)
            cab.reset();

        resetGate();
        gateLevel = 0.0f;
    }

    /** processInterleaved may only run when every per-channel vector holds both channels. */
    bool isPreparedForStereo() const
    {
        return oversamplers.size() >= 2 && eqs.size() >= 2 && cabs.size() >= 2
            && colourFilters.size() >= 2 && lowpass10k.size() >= 2
            && lowpass6k5.size() >= 2 && highpass130.size() >= 2;
    }

    /** The drive chain over numFrames interleaved (left, right) frames, in place. */
    void processInterleaved (float* interleaved, int numFrames)
    {
        numFrames = std::max (0, numFrames);
        const int numSamples = 2 * numFrames;

        // clean path: no decision, no level; only one gain step for the whole block
        if (drive <= 0.0f || mix <= 0.0f)
        {
            stepGateGain();
            const float g = outGain * gateGain;

            for (int i = 0; i < numSamples; ++i)
                interleaved[i] *= g;

            return;
        }

        if (! gateDecision (interleaved, numFrames))
            return;

        checkProcessingRate();
        refreshEq();
        processFrames (interleaved, numFrames);
    }

    //==============================================================================
    /** Gate: decides once per block, from the previous block's level while open and
        from this block's samples while closed. Returns false when the block was
        silenced and the chain must be skipped. */
    bool gateDecision (float* interleaved, int numFrames)
    {
        const float thr = std::exp2 (gateThresholdDb * 0.16609640f);
        gateOpenThreshold = thr;
        gateCloseThreshold = gateCloseRatio * thr;

        const bool wasClosed = ! gateOpen;

        if (gateOpen)
        {
            if (gateLevel >= gateCloseThreshold)
            {
                gateHoldCounter = gateHoldBlocks;
            }
            else
            {
                const int32_t before = gateHoldCounter;
                --gateHoldCounter;

                if (before <= 1)
                    gateOpen = false;
            }
        }

        float peak = 0.0f;

        if (wasClosed)
        {
            bool found = false;
            const int numSamples = 2 * std::max (0, numFrames);

            // frame by frame, left then right: the interleaved order
            for (int i = 0; i < numSamples; ++i)
            {
                const float level = std::abs (interleaved[i]);

                if (level > thr)
                {
                    found = true;
                    break;
                }

                peak = std::max (peak, level);
            }

            if (found)
            {
                gateOpen = true;
                gateHoldCounter = gateHoldBlocks;
            }
        }

        if (! gateOpen && gateGain <= gateSilentGain)
        {
            std::fill (interleaved, interleaved + 2 * std::max (0, numFrames), 0.0f);

            // a gate that only just closed keeps the level it decided on
            if (wasClosed)
                gateLevel = peak;

            return false;
        }

        return true;
    }

    /** Smoothing coefficient of the gate gain: 2 ms toward open, 60 ms toward closed,
        per host frame. Depends only on gateOpen, which is fixed within a block. */
    float gateCoefficient() const
    {
        return smoothingCoefficient (gateOpen ? gateAttackMs : gateReleaseMs, sampleRate);
    }

    /** Per-frame coefficient of a one-pole smoother with the time constant in ms; times
        below 0.1 ms act as 0.1 ms. */
    static float smoothingCoefficient (float timeMs, float rate)
    {
        const float t = std::max (0.1f, timeMs);
        return std::exp (-1.0f / (t * 0.001f * rate));
    }

    void stepGateGain (float c)
    {
        const float target = gateOpen ? 1.0f : 0.0f;
        gateGain = std::clamp ((gateGain - target) * c + target, 0.0f, 1.0f);
    }

    void stepGateGain() { stepGateGain (gateCoefficient()); }

    /** count gate steps into gateGainScratch. A gain that sits on its target stays there
        exactly at every step ((0 * c) + target), so the steps are skipped. */
    void stepGateGainChunk (float c, int count)
    {
        const float target = gateOpen ? 1.0f : 0.0f;

        if (gateGain == target && std::isfinite (c))
        {
            std::fill (gateGainScratch.begin(), gateGainScratch.begin() + count, target);

            if (count > 0)
                gateGain = target;

            return;
        }

        for (int i = 0; i < count; ++i)
        {
            stepGateGain (c);
            gateGainScratch[(size_t) i] = gateGain;
        }
    }

    void resetGate()
    {
        gateOpen = true;
        gateHoldCounter = gateHoldBlocks;
        gateGain = 1.0f;
    }

    /** Switching oversampling changes the rate: new one-pole coefficients, cleared
        oversamplers, the gate open again and a fresh EQ fade. */
    void checkProcessingRate()
    {
        const float rate = oversampling ? sampleRate * 2.0f : sampleRate;

        if (rate == processingRate)
            return;

        processingRate = rate;

        for (size_t ch = 0; ch < colourFilters.size(); ++ch)
            setOnePoleRates (ch, rate);

        for (auto& o : oversamplers)
            o.reset();

        resetGate();
        eqDirty = true;
    }

    void setOnePoleRates (size_t ch, float rate)
    {
        if (ch < colourFilters.size())
            colourFilters[ch].setCutoff (colourFreqHz, rate);

        if (ch < highpass130.size())
            highpass130[ch].setCutoff (stageHighpassHz, rate);

        if (ch < lowpass10k.size())
            lowpass10k[ch].setCutoff (stage1LowpassHz, rate);

        if (ch < lowpass6k5.size())
            lowpass6k5[ch].setCutoff (stage2LowpassHz, rate);
    }

    /** Fades every channel's EQ to new gains when one moved by 0.1 dB or more, or when
        an update is forced. The coefficients are for processingRate, although the EQ
        runs at the host rate. */
    void refreshEq()
    {
        const float gains[3] = { eqRangeDb * eqLow, eqRangeDb * eqMid, eqRangeDb * eqHigh };

        if (! eqDirty
            && std::abs (gains[0] - lastEqGainDb[0]) < eqRefreshStepDb
            && std::abs (gains[1] - lastEqGainDb[1]) < eqRefreshStepDb
            && std::abs (gains[2] - lastEqGainDb[2]) < eqRefreshStepDb)
            return;

        eqDirty = false;

        for (int i = 0; i < 3; ++i)
            lastEqGainDb[i] = gains[i];

        for (auto& eq : eqs)
            eq.startFade (gains[0], gains[1], gains[2], processingRate);
    }

    //==============================================================================
    /** Fast tanh approximations, selected by "tanh mode". */
    template <int Mode>
    static float tanhApprox (float u)
    {
        if constexpr (Mode == 1)
        {
            return u / (1.0f + std::abs (u));
        }
        else if constexpr (Mode == 2)
        {
            // 0.333333 as written, not the float nearest to 1/3
            const float u2 = u * u;
            return u / (1.0f + 0.333333f * u2);
        }
        else
        {
            if constexpr (Mode == 3)
                u = std::clamp (u, -5.0f, 5.0f);

            // unbounded in mode 0: 1 at u = 3, then growing like u / 9
            const float u2 = u * u;
            return u * (27.0f + u2) / (27.0f + 9.0f * u2);
        }
    }

    static float tanhApprox (float u, int mode)
    {
        switch (mode)
        {
            case 1:  return tanhApprox<1> (u);
            case 2:  return tanhApprox<2> (u);
            case 3:  return tanhApprox<3> (u);
            default: return tanhApprox<0> (u);
        }
    }

    template <int Mode>
    static float softClip (float x, const SoftClipParams& params)
    {
        const float k = params.inputGain > 0.0f ? params.inputGain : 1.0f;
        const float u = k * x;
        float y;

        if (params.kind == 2)
        {
            // atan-type, in double, with no range reduction: peaks at |u| = 1.88982
            const double ud = (double) u;
            y = (float) ((double) 0.63661975f * ud / (1.0 + 0.28 * (ud * ud)));
        }
        else
        {
            y = tanhApprox<Mode> (u);
        }

        if (params.compensate)
            y = y / k;

        return y * params.outputGain;
    }

    template <typename SampleType>
    static SampleType soft_clip (SampleType x, const SoftClipParams& params, int mode)
    {
        switch (mode)
        {
            case 1:  return softClip<1> (x, params);
            case 2:  return softClip<2> (x, params);
            case 3:  return softClip<3> (x, params);
            default: return softClip<0> (x, params);
        }
    }

    /** HigherGain's own extra drive, 0 to +12 dB. */
    float higherGainBoost() const
    {
        return std::pow (10.0f, higherGainMaxBoostDb * std::max (drive, 0.0f) / 20.0f);
    }

    //==============================================================================
    /** The settings one drive-stage sample reads, copied once per block so the sample
        loop keeps them in registers. */
    struct DriveSettings
    {
        float driveGain;
        float colourAmount;
        float curveMakeup;
        float drive;
        float foldThreshold;
        float boost; // HigherGain's extra drive
        int32_t cascadeStages;
        int32_t postClipMode;
        bool colourActive;
        EDistortionCurve curve;
    };

    /** One channel's filters of the drive stage. The sample loop works on a local copy,
        which the output stores cannot alias, and writes it back after the chunk. */
    struct DriveFilters
    {
        OnePoleLPF colour;
        OnePoleHPF highpass130;
        OnePoleLPF lowpass10k;
        OnePoleLPF lowpass6k5;
    };

    DriveSettings driveSettings (float boost) const
    {
        return { driveGain, colourAmount, curveMakeup, drive, foldThreshold, boost,
                 cascadeStages, postClipMode, colourActive, curve };
    }

    DriveFilters loadFilters (size_t ch) const
    {
        return { colourFilters[ch], highpass130[ch], lowpass10k[ch], lowpass6k5[ch] };
    }

    void storeFilters (size_t ch, const DriveFilters& f)
    {
        colourFilters[ch] = f.colour;
        highpass130[ch] = f.highpass130;
        lowpass10k[ch] = f.lowpass10k;
        lowpass6k5[ch] = f.lowpass6k5;
    }

    /** One sample through the selected curve; advances the curve filters of channel. */
    float applyMainCurve (float x, EDistortionCurve c, int channel)
    {
        const auto ch = (size_t) channel;
        const auto s = driveSettings (c == EDistortionCurve::HigherGain ? higherGainBoost() : 1.0f);
        auto f = loadFilters (ch);
        float y;

        switch (tanhMode)
        {
            case 1:  y = mainCurve<1> (x, c, s, f); break;
            case 2:  y = mainCurve<2> (x, c, s, f); break;
            case 3:  y = mainCurve<3> (x, c, s, f); break;
            default: y = mainCurve<0> (x, c, s, f); break;
        }

        storeFilters (ch, f);
        return y;
    }

    template <int Mode>
    static float mainCurve (float x, EDistortionCurve c, const DriveSettings& s, DriveFilters& f)
    {
        switch (c)
        {
            case EDistortionCurve::SoftTanh:
            case EDistortionCurve::SoftAtan:
            {
                const SoftClipParams params { (uint8_t) (c == EDistortionCurve::SoftTanh ? 1 : 2), 1.5f, 1.0f, true };

                for (int n = 0; n < s.cascadeStages; ++n)
                    x = softClip<Mode> (x, params);

                return x;
            }

            case EDistortionCurve::HighGain:
            {
                const int stages = s.drive < 0.33f ? 1 : (s.drive < 0.66f ? 2 : 3);
                const float h = f.highpass130.processSample (x);
                const float s1 = f.lowpass10k.processSample (tanhApprox<Mode> (highGainStage1Gain * h));

                if (stages == 1)
                    return s1;

                // the offset is cancelled at the same point of the curve, so 0 in gives 0 out
                const float s2 = f.lowpass6k5.processSample (tanhApprox<Mode> (highGainStage2Gain * (s1 + highGainStage2Bias))
                                                             - tanhApprox<Mode> (highGainStage2Gain * highGainStage2Bias));

                if (stages == 2)
                    return s2;

                return tanhApprox<Mode> (highGainStage3Gain * s2);
            }

            case EDistortionCurve::HigherGain:
            {
                const float h = f.highpass130.processSample (x);
                const float s1 = f.lowpass10k.processSample (tanhApprox<Mode> (h * (2.0f * s.boost) * higherGainStage1Gain));
                const float s2 = f.lowpass6k5.processSample (tanhApprox<Mode> (s1 * higherGainStage2Gain * higherGainStage2Drive));
                const float t3 = tanhApprox<Mode> (higherGainStage3Gain * (higherGainStage3Level * s2 + higherGainStage3Bias))
                               - tanhApprox<Mode> (higherGainStage3Gain * higherGainStage3Bias);
                return tanhApprox<Mode> (t3 * higherGainOutputGain * higherGainOutputDrive);
            }

            case EDistortionCurve::Fold:
            {
                const float t = s.foldThreshold;
                const float a = std::abs (x);
                float folded;

                // folds back down to 0 at 2t, then jumps to t
                if (a <= t)
                    folded = a;
                else if (a <= 2.0f * t)
                    folded = 2.0f * t - a;
                else
                    folded = t;

                const float y = std::copysign (folded, x);
                const float G = t < 0.05f ? 20.0f : 1.0f / std::min (1.0f, t);
                return y * std::min (8.0f, std::sqrt (G));
            }

            case EDistortionCurve::Fuzz:
            {
                const float e = std::exp (-65.0f * std::abs (x));
                const float v = std::copysign (2.0f * (1.0f - e), x);
                return tanhApprox<Mode> (v);
            }
        }

        return x;
    }

    /** Colour filter and drive gain: driveGain * (v + amount * LP250 (v)), with amounts
        below -1 acting as -1. The filter only advances while the colour is active. */
    float colourStage (float v, size_t ch)
    {
        return colourSample (v, driveSettings (1.0f), colourFilters[ch]);
    }

    static float colourSample (float v, const DriveSettings& s, OnePoleLPF& filter)
    {
        if (! s.colourActive)
            return v * s.driveGain;

        const float lp = filter.processSample (v);
        const float k = std::max (s.colourAmount + 1.0f, 0.0f) - 1.0f;
        return k * lp * s.driveGain + v * s.driveGain;
    }

    /** Post-clip of one curve output (after the make-up): None, Soft (T (2y)) or Hard. */
    float applyPostClip (float y) const
    {
        switch (tanhMode)
        {
            case 1:  return postClip<1> (y, postClipMode);
            case 2:  return postClip<2> (y, postClipMode);
            case 3:  return postClip<3> (y, postClipMode);
            default: return postClip<0> (y, postClipMode);
        }
    }

    template <int Mode>
    static float postClip (float y, int32_t mode)
    {
        if (mode == 2)
            return std::clamp (y, -1.0f, 1.0f);

        if (mode == 1)
            return softClip<Mode> (y, { 1, 2.0f, 1.0f, false });

        return y;
    }

    /** Colour, curve, make-up and post-clip of one sample at the processing rate. */
    template <int Mode>
    static float driveSample (float v, const DriveSettings& s, DriveFilters& f)
    {
        const float p = colourSample (v, s, f.colour);
        const float y = mainCurve<Mode> (p, s.curve, s, f) * s.curveMakeup;
        return postClip<Mode> (y, s.postClipMode);
    }

    //==============================================================================
    /** The frame loop, run stage by stage over chunks of frames. Every stage's state
        depends only on its own input sequence and the gate gain of a frame does not
        depend on the signal, so each output equals the frame-by-frame order's. */
    void processFrames (float* interleaved, int numFrames)
    {
        const bool useOversampler = oversampling && colourFilters.size() == 2;
        const float gateC = gateCoefficient();
        const auto settings = driveSettings (higherGainBoost());
        float peak = 0.0f;

        for (int start = 0; start < numFrames; start += kChunk)
        {
            const int count = std::min (kChunk, numFrames - start);
            float* const frames = interleaved + 2 * start;

            stepGateGainChunk (gateC, count);
            peak = simd::peakAbs (frames, 2 * count, peak);

            driveChunk (frames, count, useOversampler, settings);

            if (cabEnabled)
            {
                for (size_t ch = 0; ch < 2; ++ch)
                    cabs[ch].process (wetScratch[ch].data(), wetScratch[ch].data(), count);
            }

            mixChunk (frames, count);
        }

        gateLevel = peak;
    }

    /** Drive stage of both channels into wetScratch, left and right side by side. */
    void driveChunk (const float* frames, int count, bool useOversampler, const DriveSettings& s)
    {
        const simd::DriveLaneSettings lanes { s.driveGain, s.colourAmount, s.curveMakeup, s.drive, s.foldThreshold,
                                              s.boost, s.cascadeStages, s.postClipMode, s.colourActive };
        simd::DriveLaneState f;
        f.colour = simd::LaneOnePole::load (colourFilters[0], colourFilters[1]);
        f.highpass130 = simd::LaneOnePole::load (highpass130[0], highpass130[1]);
        f.lowpass10k = simd::LaneOnePole::load (lowpass10k[0], lowpass10k[1]);
        f.lowpass6k5 = simd::LaneOnePole::load (lowpass6k5[0], lowpass6k5[1]);

        if (useOversampler)
            f.loadOversampler (oversamplers[0], oversamplers[1]);

        simd::driveStereo<SarvokDistortion> (frames, wetScratch[0].data(), wetScratch[1].data(), count, useOversampler,
                           tanhMode, (int) s.curve, lanes, f);

        f.colour.store (colourFilters[0], colourFilters[1]);
        f.highpass130.store (highpass130[0], highpass130[1]);
        f.lowpass10k.store (lowpass10k[0], lowpass10k[1]);
        f.lowpass6k5.store (lowpass6k5[0], lowpass6k5[1]);

        if (useOversampler)
            f.storeOversampler (oversamplers[0], oversamplers[1]);
    }

    /** EQ, then ((processed - dry) * mix + dry) * outGain * gate gain, in place. */
    void mixChunk (float* frames, int count)
    {
        auto eq = simd::EqLaneState::load (eqs[0], eqs[1]);
        simd::eqMixStereo (frames, wetScratch[0].data(), wetScratch[1].data(), gateGainScratch.data(),
                           count, mix, outGain, eq);
        eq.store (eqs[0], eqs[1]);
    }
};

#pragma once

#include "CabIR.h"
#include "DriveStage.h"
#include "EQ3.h"
#include "NoiseGate.h"
#include "ParameterSnapshot.h"
#include "StereoKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The drive side of the plug-in for the two channels of an interleaved (left, right)
    block: the noise gate decides, the drive stage distorts, the cabinet and the
    three-band EQ shape the result, and mix and output gain blend it with the dry signal
    under the gate's gain. */
class SarvokDistortion
{
public:
    static constexpr float eqRangeDb = 18.0f;      // the EQ knobs' ends
    static constexpr float eqRefreshStepDb = 0.1f; // a smaller gain move keeps the running EQ

    /** Sizes every per-channel part, sets the coefficients for twice the host rate,
        loads the cabinet and resets the gate. All allocation happens here. */
    void prepare (const ProcessSetup& setup)
    {
        const auto n = (size_t) std::max (0, setup.numChannels);
        drive.prepare (setup);
        eqs.resize (n);
        cabs.resize (n);

        // the EQ's coefficients are for the processing rate, although it runs at the host rate
        ProcessSetup eqSpec = setup;
        eqSpec.sampleRate = drive.processingRate();

        for (size_t ch = 0; ch < n; ++ch)
        {
            eqs[ch].prepare (eqSpec);
            cabs[ch].prepare (setup);
            cabs[ch].loadPreset (cabIRIndex);
        }

        gate.prepare (setup);
    }

    /** Silences every filter, oversampler, convolver and EQ state and reopens the gate;
        settings and coefficients stay, nothing is allocated. */
    void reset()
    {
        drive.reset();

        for (auto& eq : eqs)
            eq.reset();

        for (auto& cab : cabs)
            cab.reset();

        gate.reset();
    }

    /** The settings of the next block, from a snapshot that is already truncated and
        converted. Runs on the audio thread between blocks: a new cabinet response is
        loaded here, into storage prepare reserved. */
    void setParameters (const ParameterSnapshot& p)
    {
        const auto previousCurve = drive.getSettings().curve;
        drive.setParameters (p);

        // a new curve fades the EQ in afresh, even with the same gains
        if (drive.getSettings().curve != previousCurve)
            eqDirty = true;

        gate.setParameters (p);
        outGain = p.outGain;
        mix = std::clamp (p.mix, 0.0f, 1.0f);
        eqLow = std::clamp (p.eqLow, -1.0f, 1.0f);
        eqMid = std::clamp (p.eqMid, -1.0f, 1.0f);
        eqHigh = std::clamp (p.eqHigh, -1.0f, 1.0f);
        cabEnabled = p.enableCabSim;
        cabIRIndex = std::clamp (p.cabIR, 0, 4);

        for (auto& cab : cabs)
            cab.setParameters (p);
    }

    /** process may only run once prepare has sized every part for two channels. */
    bool isPreparedForStereo() const { return drive.numChannels() >= 2 && eqs.size() >= 2 && cabs.size() >= 2; }

    /** numFrames interleaved (left, right) frames, in place. */
    void process (float* interleaved, int numFrames)
    {
        numFrames = std::max (0, numFrames);

        if (isCleanPath())
        {
            processClean (interleaved, numFrames);
            return;
        }

        if (! beginBlock (interleaved, numFrames))
            return;

        processFrames (interleaved, numFrames);
    }

    //==============================================================================
    // The steps of a block, public so that a test can run the same block frame by frame
    // through the parts below.

    /** No drive or no mix: the block is only scaled by the output gain and one gate gain
        step; the gate neither decides nor measures. */
    bool isCleanPath() const { return drive.getSettings().drive <= 0.0f || mix <= 0.0f; }

    /** The once-per-block decisions before the frames: the gate (silencing the block
        and returning false when it skips the chain), then the processing rate and the
        EQ. */
    bool beginBlock (float* interleaved, int numFrames)
    {
        if (! gate.decide (interleaved, numFrames))
        {
            std::fill (interleaved, interleaved + 2 * numFrames, 0.0f);
            return false;
        }

        // Switching oversampling changes the rate: the gate opens again and the EQ
        // fades to coefficients for the new rate.
        if (drive.updateProcessingRate())
        {
            gate.reopen();
            eqDirty = true;
        }

        refreshEq();
        return true;
    }

    // Read-only views of the parts; a test that drives them directly goes through
    // SarvokDistortionProbe.
    const NoiseGate& noiseGate() const { return gate; }
    const DriveStage& driveStage() const { return drive; }
    const CabIR& cabinet (int ch) const { return cabs[(size_t) ch]; }
    const EQ3_XFade& eq (int ch) const { return eqs[(size_t) ch]; }

    float getOutGain() const { return outGain; }
    float getMix() const { return mix; }
    bool isCabEnabled() const { return cabEnabled; }
    int32_t getCabIRIndex() const { return cabIRIndex; }
    int32_t getLoadedCabIRIndex() const { return cabs.empty() ? -1 : cabs[0].loadedPreset(); }
    std::array<float, 3> getEqPositions() const { return { eqLow, eqMid, eqHigh }; }

    /** The band gains (dB) the EQ last faded to. */
    const std::array<float, 3>& getAppliedEqGainsDb() const { return lastEqGainDb; }

private:
    friend struct SarvokDistortionProbe;

    void processClean (float* interleaved, int numFrames)
    {
        gate.step();
        const float g = outGain * gate.gain();

        for (int i = 0; i < 2 * numFrames; ++i)
            interleaved[i] *= g;
    }

    /** Fades every channel's EQ to new gains when one moved by 0.1 dB or more, or when
        an update is forced. The coefficients are for the processing rate, although the
        EQ runs at the host rate. */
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
            lastEqGainDb[(size_t) i] = gains[i];

        for (auto& eq : eqs)
            eq.startFade (gains[0], gains[1], gains[2], drive.processingRate());
    }

    /** The frame loop, run stage by stage over chunks of frames. Every stage's state
        depends only on its own input sequence and the gate gain of a frame does not
        depend on the signal, so each output equals the frame-by-frame order's. */
    void processFrames (float* interleaved, int numFrames)
    {
        const float gateC = gate.coefficient();
        float peak = 0.0f;

        for (int start = 0; start < numFrames; start += kChunk)
        {
            const int count = std::min (kChunk, numFrames - start);
            float* const frames = interleaved + 2 * start;

            gate.step (gateC, gateGainScratch.data(), count);
            peak = simd::peakAbs (frames, 2 * count, peak);

            drive.process (frames, wetScratch[0].data(), wetScratch[1].data(), count);

            if (cabEnabled)
            {
                for (size_t ch = 0; ch < 2; ++ch)
                    cabs[ch].process (wetScratch[ch].data(), wetScratch[ch].data(), count);
            }

            mixChunk (frames, count);
        }

        gate.setBlockLevel (peak);
    }

    /** EQ and mix of one chunk, in place. */
    void mixChunk (float* frames, int count)
    {
        auto eqLanes = simd::EqLaneState::load (eqs[0], eqs[1]);
        simd::dispatch<simd::EqMixKernel> (frames, wetScratch[0].data(), wetScratch[1].data(), gateGainScratch.data(),
                                           count, mix, outGain, eqLanes);
        eqLanes.store (eqs[0], eqs[1]);
    }

    NoiseGate gate;
    DriveStage drive;
    std::vector<CabIR> cabs;
    std::vector<EQ3_XFade> eqs;

    float outGain = kParameterDefaults.outGain; // plain linear factor
    float mix = kParameterDefaults.mix;         // 0 .. 1
    float eqLow = kParameterDefaults.eqLow;     // -1 .. 1, 18 dB at the ends
    float eqMid = kParameterDefaults.eqMid;
    float eqHigh = kParameterDefaults.eqHigh;
    std::array<float, 3> lastEqGainDb { 0.0f, 0.0f, 0.0f };
    bool eqDirty = true;
    bool cabEnabled = kParameterDefaults.enableCabSim;
    int32_t cabIRIndex = kParameterDefaults.cabIR; // row of kCabIRPresets

    /** Frames per pass of the block loop; the scratch below holds one pass, so blocks
        of any length run without allocating. */
    static constexpr int kChunk = 256;
    std::array<float, kChunk> wetScratch[2] {};
    std::array<float, kChunk> gateGainScratch {};
};

#pragma once

#include "DriveCurves.h"
#include "Oversample2xIIR.h"
#include "ParameterSnapshot.h"
#include "ProcessSetup.h"
#include "StereoKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/** The non-linear part of the drive chain: colour filter and drive gain, the selected
    curve with its make-up, and the post-clip, run at twice the host rate inside a 2x
    oversampler when oversampling is on. One set of filters per channel; process runs
    both channels of a stereo pair at once. */
class DriveStage
{
public:
    /** Sizes the per-channel filters and oversamplers (filters that exist keep their
        state; the oversamplers start cleared) and sets every coefficient for twice the
        host rate. All allocation happens here. */
    void prepare (const ProcessSetup& setup)
    {
        const auto n = (size_t) std::max (0, setup.numChannels);
        hostRate = setup.sampleRate;
        filters.resize (n);
        oversamplers.resize (n);

        for (auto& o : oversamplers)
            o.prepare (setup);

        rate = 2.0f * hostRate;
        setFilterRates();
    }

    /** Clears every filter and oversampler state; settings and coefficients stay. */
    void reset()
    {
        for (auto& f : filters)
        {
            f.colour.reset();
            f.lowpass10k.reset();
            f.lowpass6k5.reset();
            f.highpass130.reset();
        }

        for (auto& o : oversamplers)
            o.reset();
    }

    /** The stage's settings from a snapshot that is already truncated and converted. */
    void setParameters (const ParameterSnapshot& p)
    {
        DriveSettings s;
        s.drive = std::clamp (p.drive, 0.0f, 1.0f);
        s.driveGain = DriveCurves::driveGainMin * std::pow (DriveCurves::driveGainMax / DriveCurves::driveGainMin, s.drive);
        s.foldThreshold = std::clamp (std::pow (10.0f, p.threshold / 20.0f), 0.0f, 1.0f);
        s.colourAmount = p.colourAmount;
        s.colourActive = s.colourAmount != 0.0f;
        s.cascadeStages = std::clamp (p.cascadeStages, 1, 4);
        s.tanhMode = std::clamp (p.tanhMode, 0, 3);
        s.curve = (EDistortionCurve) std::clamp (p.curve, 0, 5);
        s.curveMakeup = DriveCurves::curveMakeup (s.curve);
        s.postClipMode = std::clamp (p.postClipMode, 0, 2);
        setSettings (s);
        oversampling = p.oversamplingEnabled;
    }

    /** Settings given directly, for tools and tests that need values no snapshot gives. */
    void setSettings (const DriveSettings& s)
    {
        settings = s;
        settings.boost = DriveCurves::higherGainBoost (s.drive);
    }
    const DriveSettings& getSettings() const { return settings; }

    void setOversampling (bool shouldOversample) { oversampling = shouldOversample; }
    bool isOversampling() const { return oversampling; }

    /** Moves the filters to the rate oversampling asks for: new one-pole coefficients
        and cleared oversamplers. Returns false when the rate was already right. */
    bool updateProcessingRate()
    {
        const float wanted = oversampling ? hostRate * 2.0f : hostRate;

        if (wanted == rate)
            return false;

        rate = wanted;
        setFilterRates();

        for (auto& o : oversamplers)
            o.reset();

        return true;
    }

    /** The rate the filters were last computed for, Hz. */
    float processingRate() const { return rate; }

    int numChannels() const { return (int) filters.size(); }

    /** The oversampled path is kept for an instance of exactly two channels. */
    bool runsOversampled() const { return oversampling && filters.size() == 2; }

    /** Both channels of count interleaved (left, right) frames into wetLeft and
        wetRight. Needs two prepared channels. */
    void process (const float* frames, float* wetLeft, float* wetRight, int count)
    {
        const bool oversampled = runsOversampled();
        simd::DriveLaneState f;
        f.colour = simd::LaneOnePole::load (filters[0].colour, filters[1].colour);
        f.highpass130 = simd::LaneOnePole::load (filters[0].highpass130, filters[1].highpass130);
        f.lowpass10k = simd::LaneOnePole::load (filters[0].lowpass10k, filters[1].lowpass10k);
        f.lowpass6k5 = simd::LaneOnePole::load (filters[0].lowpass6k5, filters[1].lowpass6k5);

        if (oversampled)
            f.loadOversampler (oversamplers[0], oversamplers[1]);

        simd::dispatch<simd::DriveKernel> (frames, wetLeft, wetRight, count, oversampled, settings, f);

        f.colour.store (filters[0].colour, filters[1].colour);
        f.highpass130.store (filters[0].highpass130, filters[1].highpass130);
        f.lowpass10k.store (filters[0].lowpass10k, filters[1].lowpass10k);
        f.lowpass6k5.store (filters[0].lowpass6k5, filters[1].lowpass6k5);

        if (oversampled)
            f.storeOversampler (oversamplers[0], oversamplers[1]);
    }

    //==============================================================================
    // One sample at a time, in the plainest order: the reference the stereo path is
    // held to, and the stage's pieces on their own.

    /** One host sample of channel ch, through the oversampler when the stage runs
        oversampled. */
    float processHostSample (float x, int ch)
    {
        if (! runsOversampled())
            return processSample (x, ch);

        auto& o = oversamplers[(size_t) ch];
        const auto [u1, u2] = o.upsample (x);
        const float c1 = processSample (u1, ch);
        const float c2 = processSample (u2, ch);
        return o.downsample (c1, c2);
    }

    /** Colour filter and drive gain of one sample of channel ch. */
    float colourStage (float v, int ch) { return DriveCurves::colour (v, settings, filters[(size_t) ch].colour); }

    /** One sample through curve c with the stage's settings; advances channel ch's
        curve filters. */
    float applyMainCurve (float x, EDistortionCurve c, int ch)
    {
        auto& f = filters[(size_t) ch];
        return DriveCurves::withTanhMode (settings.tanhMode, [&] (auto m)
                                          { return DriveCurves::mainCurve<decltype (m)::value> (x, c, settings, f); });
    }

    /** The post-clip of one curve output (after the make-up). */
    float applyPostClip (float y) const
    {
        return DriveCurves::withTanhMode (settings.tanhMode, [&] (auto m)
                                          { return DriveCurves::postClip<decltype (m)::value> (y, settings.postClipMode); });
    }

    const DriveFilters& channelFilters (int ch) const { return filters[(size_t) ch]; }
    const Oversample2xIIRChannel& oversampler (int ch) const { return oversamplers[(size_t) ch]; }

private:
    /** Colour, curve, make-up and post-clip of one sample of channel ch at the
        processing rate. */
    float processSample (float v, int ch)
    {
        auto& f = filters[(size_t) ch];
        return DriveCurves::withTanhMode (settings.tanhMode, [&] (auto m)
                                          { return DriveCurves::driveSample<decltype (m)::value> (v, settings, f); });
    }

    void setFilterRates()
    {
        for (auto& f : filters)
        {
            f.colour.setCutoff (DriveCurves::colourFreqHz, rate);
            f.highpass130.setCutoff (DriveCurves::stageHighpassHz, rate);
            f.lowpass10k.setCutoff (DriveCurves::stage1LowpassHz, rate);
            f.lowpass6k5.setCutoff (DriveCurves::stage2LowpassHz, rate);
        }
    }

    DriveSettings settings { .boost = DriveCurves::higherGainBoost (DriveSettings {}.drive) };
    bool oversampling = kParameterDefaults.oversamplingEnabled;
    float hostRate = 48000.0f;
    float rate = 48000.0f; // the rate the one-poles were last computed for
    std::vector<DriveFilters> filters;
    std::vector<Oversample2xIIRChannel> oversamplers;
};

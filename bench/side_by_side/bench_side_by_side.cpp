// SarvokFX next to Guitarix's stereo amplifier and cabinet, all three loaded as LV2 plug-ins
// through JUCE's LV2 hosting in this one process, as a DAW would load them. Each gets the
// same generated guitar input in blocks of 256 frames at 48 kHz; each reports
// "ns_per_frame" (one stereo frame through the plug-in; the cabinet is mono and is timed
// as one instance), and the run ends with the ratio of Guitarix amp + cabinet to SarvokFX.
// Guitarix comes from Debian's guitarix-lv2 (scripts/setup installs it); without it the
// Guitarix rows are skipped and say so.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
constexpr int kFrames = 256;
constexpr double kRate = 48000.0;
constexpr int kNumInputs = 64; // a few seconds of blocks, cycled

const char* const kGuitarixAmp = "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST";
const char* const kGuitarixCabinet = "http://guitarix.sourceforge.net/plugins/gx_cabinet#CABINET";
const char* const kGuitarixFolder = "/usr/lib/lv2";

/** The same guitar-like stereo input for every plug-in: a decaying pluck with noise,
    loud enough to keep any gate open. */
void fillInput (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    juce::Random random (blockIndex);

    for (int i = 0; i < kFrames; ++i)
    {
        const auto t = (float) (blockIndex * kFrames + i);
        const auto pluck = 0.3f * std::sin (0.0458f * t) * std::exp (-0.00002f * std::fmod (t, 48000.0f));
        const auto noise = 0.02f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, pluck + noise);
        buffer.setSample (1, i, 0.9f * pluck - noise);
    }
}

/** The LV2 format with the built bundle's folder and the system folder searched. */
juce::LV2PluginFormat& format()
{
    static const auto lv2 = []
    {
        auto f = std::make_unique<juce::LV2PluginFormat>();
        juce::FileSearchPath path (juce::File (SARVOKFX_LV2_PARENT_DIR).getFullPathName());
        path.add (juce::File (kGuitarixFolder));
        f->searchPathsForPlugins (path, false, false);
        return f;
    }();
    return *lv2;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& uri, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile (found, uri);

    if (found.isEmpty())
    {
        error = "not installed: " + uri;
        return nullptr;
    }

    return format().createInstanceFromDescription (*found[0], kRate, kFrames, error);
}

void setCounters (benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter ((double) kFrames * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}

/** Times one plug-in; a plug-in that leaves its input untouched is reported, since it
    would be timing a bypass. */
void timePlugin (benchmark::State& state, const juce::String& uri, int numChannels, const juce::String& programName = {})
{
    juce::String error;
    auto instance = load (uri, error);

    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    instance->enableAllBuses();
    instance->setPlayConfigDetails (numChannels, numChannels, kRate, kFrames);
    instance->prepareToPlay (kRate, kFrames);

    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (programName.isNotEmpty() && instance->getProgramName (i) == programName)
            instance->setCurrentProgram (i);

    std::vector<juce::AudioBuffer<float>> inputs;
    for (int b = 0; b < kNumInputs; ++b)
    {
        inputs.emplace_back (2, kFrames);
        fillInput (inputs.back(), b);
    }

    const int channels = std::max (2, instance->getTotalNumInputChannels());
    juce::AudioBuffer<float> buffer (std::max (channels, instance->getTotalNumOutputChannels()), kFrames);
    juce::MidiBuffer midi;
    int block = 0;

    auto runBlock = [&]
    {
        const auto& in = inputs[(size_t) (block++ % kNumInputs)];
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, in, ch % 2, 0, kFrames);
        instance->processBlock (buffer, midi);
    };

    // a second of warm-up: convolvers load their responses off the audio thread
    for (int i = 0; i < (int) kRate / kFrames; ++i)
        runBlock();
    juce::Thread::sleep (200);
    for (int i = 0; i < 8; ++i)
        runBlock();

    if (buffer.getMagnitude (0, 0, kFrames) == 0.0f)
        state.SetLabel ("silent output");
    else
    {
        bool changed = false;
        const auto& last = inputs[(size_t) ((block - 1) % kNumInputs)];
        for (int i = 0; i < kFrames && ! changed; ++i)
            changed = buffer.getSample (0, i) != last.getSample (0, i);
        state.SetLabel (changed ? instance->getName().toStdString() : "output equals input: bypassed?");
    }

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounters (state);
    instance->releaseResources();
}

void sarvokFX (benchmark::State& state) { timePlugin (state, SARVOKFX_LV2_URI, 2, "Very Metal"); }
void guitarixAmp (benchmark::State& state) { timePlugin (state, kGuitarixAmp, 2); }
void guitarixCabinet (benchmark::State& state) { timePlugin (state, kGuitarixCabinet, 1); }

/** Prints as usual and keeps each run's ns per frame. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            const auto counter = run.counters.find ("ns_per_frame");
            if (counter == run.counters.end())
                continue;

            const auto name = run.run_name.function_name;
            const auto key = name == "sarvokFX" ? "sarvokfx" : name == "guitarixAmp" ? "amp" : "cabinet";
            // keep the fastest repetition of each
            auto& value = measured[key];
            value = value > 0.0 ? std::min (value, counter->second.value) : counter->second.value;
        }
    }

    std::map<std::string, double> measured;
};
} // namespace

BENCHMARK (sarvokFX)->Unit (benchmark::kMicrosecond);
BENCHMARK (guitarixAmp)->Unit (benchmark::kMicrosecond);
BENCHMARK (guitarixCabinet)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (! juce::File (kGuitarixFolder).getChildFile ("gx_amp_stereo.lv2").isDirectory())
        std::printf ("Guitarix LV2 plug-ins are not installed (Debian package guitarix-lv2): "
                     "only SarvokFX is timed\n");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto& m = reporter.measured;
    if (m.count ("sarvokfx") && m.count ("amp") && m.count ("cabinet"))
    {
        const double guitarix = m["amp"] + m["cabinet"];
        std::printf ("\nns per stereo frame: SarvokFX %.1f, Guitarix amp %.1f + cabinet %.1f = %.1f\n"
                     "SarvokFX is %.2fx cheaper than Guitarix amp + cabinet\n",
                     m["sarvokfx"], m["amp"], m["cabinet"], guitarix, guitarix / m["sarvokfx"]);
    }

    benchmark::Shutdown();
    return 0;
}

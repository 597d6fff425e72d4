/*
 * Gives the host-loaded tests what they share: the two formats, each a static Format that builds
 * the framework's hosting and finds the built bundle, a fixture that loads it, and helpers that
 * name parameters and programs, run blocks and compare audio. The reference audio goes out of
 * process: the input is written as a 32-bit float WAV, the renderer runs on it in a temporary
 * folder, and its WAV is read back. A saved state is unwrapped in layers: the host's own format,
 * then base64, then the plug-in's "VC2!" block, then its XML. SetUp must have found a description
 * before load is called.
 */
#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace hosted
{
// Plain start, end and default of each range; tests normalise as (plain - start) / (end - start),
// so Fold Threshold's default of -35 gives 25 / 60, about 0.417.
const ExpectedParameter expectedParameters[24] = {
    { "Curve", 0, 5, 2 },
    { "Cab IR", 0, 4, 4 },
    { "Drive", 0, 1, 1 },
    { "Fold Threshold", -60, 0, -35 },
    { "Enable Cab Sim", 0, 1, 1 },
    { "Colour Amount", -1, 1, -0.624f },
    { "EQ Low", -1, 1, -0.128f },
    { "EQ Mid", -1, 1, -0.522f },
    { "EQ High", -1, 1, -0.117f },
    { "Soft Cascade Stages", 1, 4, 3 },
    { "Tanh Mode", 0, 3, 0 },
    { "Mix", 0, 1, 1 },
    { "Output Gain", 0, 2, 0.691f },
    { "Gate Threshold dB", -120, -20, -70.4f },
    { "Post-clip Mode", 0, 2, 1 },
    { "Oversampling", 0, 1, 1 },
    { "Wet", 0, 1, 0 },
    { "Decay", 0.1f, 20, 3 },
    { "Damping", 0, 1, 0.5f },
    { "Diffusion", 0, 1, 0.7f },
    { "Size", 0.5f, 2, 1.5f },
    { "Stereo Width", 0, 1, 1 },
    { "Mod Amount", 0, 0.01f, 0.002f },
    { "Mod Rate", 0.01f, 2, 0.3f },
};

const char* const programNames[10] = { "Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
                                       "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT" };

const Format& lv2()
{
    // Built on the first call and kept for the run, so the address handed to the test
    // instantiation stays valid.
    static const Format format {
        "LV2",
        [] { return std::make_unique<juce::LV2PluginFormat>(); },
        [] (juce::AudioPluginFormat& f) -> std::unique_ptr<juce::PluginDescription>
        {
            // lilv searches folders that contain bundles; LV2_PATH is not read by this host.
            auto& lv2Format = dynamic_cast<juce::LV2PluginFormat&> (f);
            // The search paths must be set before the lookup by URI below, or the bundle is not
            // known to the host.
            lv2Format.searchPathsForPlugins (juce::FileSearchPath (juce::File (SARVOKFX_LV2_PARENT_DIR).getFullPathName()), false, false);
            juce::OwnedArray<juce::PluginDescription> found;
            f.findAllTypesForFile (found, SARVOKFX_LV2_URI);
            // Only the first description found is kept; null makes SetUp fail the test with
            // "bundle not found".
            return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
        }
    };
    return format;
}

const Format& vst3()
{
    static const Format format {
        "VST3",
        [] { return std::make_unique<juce::VST3PluginFormat>(); },
        [] (juce::AudioPluginFormat& f) -> std::unique_ptr<juce::PluginDescription>
        {
            juce::OwnedArray<juce::PluginDescription> found;
            f.findAllTypesForFile (found, juce::File (SARVOKFX_VST3_BUNDLE).getFullPathName());
            return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
        }
    };
    return format;
}

std::map<juce::String, juce::AudioProcessorParameter*> byName (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;
    // Names are read up to 100 characters; two parameters with one name would keep only the last.
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->getName (100) != "Program")
            result[parameter->getName (100)] = parameter;
    return result;
}

int hostProgramIndex (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
            return i;
    return -1;
}

void runBlocks (juce::AudioPluginInstance& instance, int numBlocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        // Cleared each time, so every block the plug-in gets is silence.
        buffer.clear();
        instance.processBlock (buffer, midi);
    }

    // The VST3 wrapper tells the host about the plug-in's own changes from the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::AudioBuffer<float> testSignal (int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    // A fixed seed makes every run's signal the same; the noise stays within ±0.01 and the tones
    // peak below 0.45 on the left, 0.8 of that on the right.
    juce::Random random (17);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (float) i;
        const auto tone = 0.3f * std::sin (0.0458f * t) + 0.15f * std::sin (0.131f * t);
        buffer.setSample (0, i, tone + 0.02f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, 0.8f * tone + 0.02f * (random.nextFloat() - 0.5f));
    }
    return buffer;
}

namespace
{
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    // A fatal assertion here returns from this function only; the caller goes on with whatever
    // file there is.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> buffer;
    // An unreadable file gives an empty buffer, which firstDifference reports as differing at
    // frame 0 from any non-empty one.
    if (reader == nullptr)
        return buffer;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}
} // namespace

juce::AudioBuffer<float> processorOutput (const juce::AudioBuffer<float>& input, int program, int blockSize)
{
    // A unique temporary name, made into a folder so the renderer's output lands beside its input.
    const auto folder = juce::File::createTempFile ("sarvokfx-host");
    folder.createDirectory();
    const auto inputFile = folder.getChildFile ("input.wav");
    writeFloatWav (inputFile, input);

    juce::ChildProcess renderer;
    // the reference runs the best copy, whichever the plug-in under test was given
    const juce::StringArray command { "/usr/bin/env", "-u", "SARVOKFX_SIMD_TARGET", SARVOKFX_RENDERER, "--program", juce::String (program), "--block", juce::String (blockSize),
                                      "-f", "float", "-q", "-o", folder.getFullPathName(), inputFile.getFullPathName() };
    EXPECT_TRUE (renderer.start (command));
    const auto output = renderer.readAllProcessOutput();
    EXPECT_EQ (renderer.getExitCode(), 0u) << output;

    // The renderer names its output after the input; the folder is removed once that file is read.
    auto result = readWav (folder.getChildFile ("input.sarvokfx.wav"));
    folder.deleteRecursively();
    return result;
}

namespace
{
/** The plug-in's block ("VC2!", length, XML text) found inside what a host saved. */
std::unique_ptr<juce::XmlElement> xmlOfPluginBlock (const juce::MemoryBlock& hostData)
{
    const auto* bytes = static_cast<const char*> (hostData.getData());
    const auto size = hostData.getSize();
    // Every offset is tried; a match needs the 4-byte tag, a 4-byte length and at least one byte,
    // hence start + 9. The length is read in this machine's byte order, and a block whose length
    // runs past the end is skipped so the scan goes on.
    for (size_t start = 0; start + 9 <= size; ++start)
    {
        if (std::memcmp (bytes + start, "VC2!", 4) != 0)
            continue;

        juce::uint32 length = 0;
        std::memcpy (&length, bytes + start + 4, 4);
        if (start + 8 + length <= size)
            return juce::parseXML (juce::String::fromUTF8 (bytes + start + 8, (int) length));
    }
    return {};
}
} // namespace

std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    // The VST3 host keeps the plug-in's component state in an XML of its own; the LV2 host
    // keeps it as a string property in Turtle. Both hold it in the framework's base64 text.
    juce::String encoded;
    // Data that parses as the framework's binary XML is taken as the VST3 host's; anything else is
    // searched as Turtle text for the quoted string after "StateString> ".
    if (auto vst3 = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        encoded = vst3->getChildElementAllSubText ("IComponent", {});
    else
        encoded = hostState.toString().fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);

    juce::MemoryBlock block;
    // No text, or text that is not valid base64, means no plug-in state.
    if (encoded.isEmpty() || ! block.fromBase64Encoding (encoded))
        return {};

    return xmlOfPluginBlock (block);
}

double savedValue (const juce::XmlElement& state, const char* id)
{
    auto* child = state.getChildByAttribute ("id", id);
    return child != nullptr ? child->getDoubleAttribute ("value") : -1.0;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Only channels 0 and 1 are compared, so both buffers need two. For lengths 100 and 120 that
    // agree throughout, the result is 100.
    const auto frames = std::min (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return a.getNumSamples() == b.getNumSamples() ? -1 : frames;
}

void HostedPlugin::SetUp()
{
    format = GetParam()->create();
    // Leaves description null when the bundle holds no plug-in; the assertion below then ends the
    // test.
    description = GetParam()->find (*format);
    ASSERT_NE (description, nullptr) << GetParam()->name << " bundle not found";
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::load()
{
    juce::String error;
    // Created at 48 kHz and 512 frames, the rate and block size the tests prepare with.
    auto instance = format->createInstanceFromDescription (*description, 48000.0, 512, error);
    EXPECT_TRUE (instance != nullptr) << error;
    return instance;
}

std::string formatName (const ::testing::TestParamInfo<const Format*>& info)
{
    // The format's name becomes the test's suffix, such as "LV2".
    return info.param->name;
}
} // namespace hosted

#include "AudioFiles.h"
#include "RenderError.h"

namespace
{
juce::AudioFormatManager& formats()
{
    // WAV, AIFF, FLAC and Ogg Vorbis (the last two through the system libraries).
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();

    return manager;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    if (file.isDirectory())
        throw fileError ("input is a folder, not an audio file: " + file.getFullPathName());

    if (! file.existsAsFile())
        throw fileError ("input not found: " + file.getFullPathName());

    if (! file.createInputStream())
        throw fileError ("cannot open input: " + file.getFullPathName());

    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));

    if (reader == nullptr)
        throw fileError ("not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis): " + file.getFullPathName());

    return reader;
}

void createParentFolder (const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory().wasOk())
        throw fileError ("cannot create output folder: " + target.getParentDirectory().getFullPathName());
}

juce::String describeStreamFailure (const juce::FileOutputStream& stream)
{
    const auto status = stream.getStatus().getErrorMessage();
    return status.isNotEmpty() ? status : juce::String ("write failed");
}

/** Counts the samples a fixed-point file would clip: those beyond full scale. */
int countClipped (const juce::AudioBuffer<float>& audio)
{
    int clipped = 0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (ch, i)) > 1.0f)
                ++clipped;

    return clipped;
}
} // namespace

AudioFileInfo probeAudioFile (const juce::File& file)
{
    const auto reader = openReader (file);
    AudioFileInfo info;
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int) reader->numChannels;
    info.numFrames = reader->lengthInSamples;
    info.formatName = reader->getFormatName();

    if (info.numChannels < 1 || info.numChannels > 2)
        throw fileError ("input has " + juce::String (info.numChannels)
                         + " channels; only mono and stereo can be rendered: " + file.getFullPathName());

    if (! (info.sampleRate >= 1000.0 && info.sampleRate <= 768000.0))
        throw fileError ("input has an unusable sample rate (" + juce::String (info.sampleRate)
                         + " Hz): " + file.getFullPathName());

    if (info.numFrames > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw fileError ("input is too long to render in one piece: " + file.getFullPathName());

    return info;
}

juce::AudioBuffer<float> readAudioFileAsStereo (const juce::File& file, AudioFileInfo& info)
{
    info = probeAudioFile (file);
    const auto reader = openReader (file);
    const auto numFrames = (int) info.numFrames;

    juce::AudioBuffer<float> audio (2, numFrames);
    audio.clear();

    if (! reader->read (&audio, 0, numFrames, 0, true, info.numChannels > 1))
        throw fileError ("cannot decode input: " + file.getFullPathName());

    if (info.numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, numFrames);

    return audio;
}

int writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                  SampleFormat format)
{
    const auto bits = format == SampleFormat::int24 ? 24 : 32;
    createParentFolder (target);
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());

        if (stream->failedToOpen())
            throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (*stream));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

        if (writer == nullptr)
            throw fileError ("cannot write a " + juce::String (bits) + "-bit WAV at " + juce::String (sampleRate)
                             + " Hz: " + target.getFullPathName());

        auto* rawStream = stream.release(); // the writer owns it now
        const auto written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        rawStream->flush();

        if (! written || rawStream->getStatus().failed())
            throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (*rawStream));
    }

    // The writer finishes the header when it is deleted; a full disk shows as a short file.
    const auto dataBytes = (juce::int64) audio.getNumSamples() * audio.getNumChannels() * (bits / 8);

    if (temp.getFile().getSize() < dataBytes)
        throw fileError ("cannot write " + target.getFullPathName() + ": file came out short (disk full?)");

    if (! temp.overwriteTargetFileWithTemporary())
        throw fileError ("cannot move the finished file into place: " + target.getFullPathName());

    return format == SampleFormat::int24 ? countClipped (audio) : 0;
}

void writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    createParentFolder (target);
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temp.getFile());

        const auto written = ! stream.failedToOpen() && stream.write (data, numBytes);
        stream.flush();

        if (! written || stream.getStatus().failed())
            throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (stream));
    }

    if (temp.getFile().getSize() != (juce::int64) numBytes || ! temp.overwriteTargetFileWithTemporary())
        throw fileError ("cannot write " + target.getFullPathName());
}

void checkOutputFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        throw fileError ("output folder is a file: " + folder.getFullPathName());

    auto existing = folder;
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    if (! existing.isDirectory())
        throw fileError ("cannot create output folder: " + folder.getFullPathName());

    // Root passes every permission check, so try it: make and remove a probe file.
    juce::TemporaryFile probe (existing.getChildFile ("probe"), juce::TemporaryFile::useHiddenFile);

    if (! probe.getFile().create().wasOk())
        throw fileError ((existing == folder ? "output folder is not writable: " : "cannot create output folder: ")
                         + folder.getFullPathName());
}

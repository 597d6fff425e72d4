#include "AudioFiles.h"
#include "RenderError.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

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

/** Creates the target's folder if needed; returns the folders it made, deepest first. */
juce::Array<juce::File> createParentFolder (const juce::File& target)
{
    juce::Array<juce::File> made;

    for (auto folder = target.getParentDirectory(); ! folder.exists() && folder.getParentDirectory() != folder;
         folder = folder.getParentDirectory())
        made.add (folder);

    if (! target.getParentDirectory().createDirectory().wasOk())
        throw fileError ("cannot create output folder: " + target.getParentDirectory().getFullPathName());

    return made;
}

juce::String describeStreamFailure (const juce::FileOutputStream& stream)
{
    const auto status = stream.getStatus().getErrorMessage();
    return status.isNotEmpty() ? status : juce::String ("write failed");
}

/** Counts the samples a fixed-point file would clip: those beyond full scale. */
juce::int64 countClipped (const juce::AudioBuffer<float>& audio)
{
    juce::int64 clipped = 0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (ch, i)) > 1.0f)
                ++clipped;

    return clipped;
}

/** The paths of the temporary files being written, in fixed storage that a signal
    handler can read without allocating or locking. */
struct UnfinishedFiles
{
    static constexpr int maxFiles = 64;
    static constexpr size_t maxPath = 4096;

    struct Slot
    {
        std::atomic<bool> taken { false };
        std::atomic<bool> ready { false };
        char path[maxPath] {};
    };

    Slot slots[maxFiles];
};

UnfinishedFiles unfinishedFiles;

/** Keeps a temporary file's path where removeUnfinishedFilesNow() finds it. */
class ScopedUnfinishedFile
{
public:
    explicit ScopedUnfinishedFile (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();

        if (path.size() >= UnfinishedFiles::maxPath)
            return;

        for (auto& candidate : unfinishedFiles.slots)
        {
            auto expected = false;

            if (candidate.taken.compare_exchange_strong (expected, true))
            {
                std::memcpy (candidate.path, path.c_str(), path.size() + 1);
                candidate.ready.store (true);
                slot = &candidate;
                return;
            }
        }
    }

    ~ScopedUnfinishedFile()
    {
        if (slot != nullptr)
        {
            slot->ready.store (false);
            slot->taken.store (false);
        }
    }

    ScopedUnfinishedFile (const ScopedUnfinishedFile&) = delete;
    ScopedUnfinishedFile& operator= (const ScopedUnfinishedFile&) = delete;

private:
    UnfinishedFiles::Slot* slot = nullptr;
};

} // namespace

/** A hidden temporary file beside the target, known to removeUnfinishedFilesNow() for as
    long as it exists. */
struct TemporaryTarget
{
    explicit TemporaryTarget (const juce::File& target)
        : temp (target, juce::TemporaryFile::useHiddenFile), registration (temp.getFile())
    {
    }

    juce::TemporaryFile temp;
    ScopedUnfinishedFile registration;
};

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

    return info;
}

AudioFileSource::AudioFileSource (const juce::File& inputFile)
    : file (inputFile), info (probeAudioFile (inputFile)), reader (openReader (inputFile))
{
}

void AudioFileSource::readNext (float* const* channels, int numFrames)
{
    jassert (numFrames >= 0 && position + numFrames <= info.numFrames);
    juce::AudioBuffer<float> view (channels, 2, numFrames);

    // A mono file is read into the left channel and copied into the right.
    if (! reader->read (&view, 0, numFrames, position, true, info.numChannels > 1))
        throw fileError ("cannot decode input: " + file.getFullPathName());

    if (info.numChannels == 1)
        view.copyFrom (1, 0, view, 0, 0, numFrames);

    position += numFrames;
}

WavFileWriter::WavFileWriter (const juce::File& targetFile, double sampleRate, int channels, SampleFormat format)
    : target (targetFile), bits (format == SampleFormat::int24 ? 24 : 32), numChannels (channels)
{
    madeFolders = createParentFolder (target);
    temp = std::make_unique<TemporaryTarget> (target);
    auto output = std::make_unique<juce::FileOutputStream> (temp->temp.getFile());

    if (output->failedToOpen())
        throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (*output));

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (output.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (writer == nullptr)
        throw fileError ("cannot write a " + juce::String (bits) + "-bit WAV at " + juce::String (sampleRate)
                         + " Hz: " + target.getFullPathName());

    stream = output.release(); // the writer owns it now
}

WavFileWriter::~WavFileWriter()
{
    if (finished)
        return;

    // Unfinished: close the file, remove it, and the folders made for it while still empty.
    writer.reset();
    temp.reset();

    for (const auto& folder : madeFolders)
        if (folder.isDirectory())
            folder.deleteFile(); // removes a folder only while it is empty
}

void WavFileWriter::write (const juce::AudioBuffer<float>& block)
{
    jassert (writer != nullptr && block.getNumChannels() == numChannels);

    if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()) || stream->getStatus().failed())
        throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (*stream));

    framesWritten += block.getNumSamples();

    if (bits == 24)
        clipped += countClipped (block);
}

juce::int64 WavFileWriter::finish()
{
    jassert (writer != nullptr);
    stream->flush();

    if (stream->getStatus().failed())
        throw fileError ("cannot write " + target.getFullPathName() + ": " + describeStreamFailure (*stream));

    // The writer finishes the header when it is deleted; a full disk shows as a short file.
    writer.reset();
    const auto dataBytes = framesWritten * numChannels * (bits / 8);

    if (temp->temp.getFile().getSize() < dataBytes)
        throw fileError ("cannot write " + target.getFullPathName() + ": file came out short (disk full?)");

    if (! temp->temp.overwriteTargetFileWithTemporary())
        throw fileError ("cannot move the finished file into place: " + target.getFullPathName());

    finished = true;
    return clipped;
}

juce::int64 writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                          SampleFormat format)
{
    WavFileWriter writer (target, sampleRate, audio.getNumChannels(), format);
    writer.write (audio);
    return writer.finish();
}

void writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    createParentFolder (target);
    TemporaryTarget pending (target);
    auto& temp = pending.temp;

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

void removeUnfinishedFilesNow()
{
    for (auto& slot : unfinishedFiles.slots)
        if (slot.ready.load())
            ::unlink (slot.path);
}

#include "AudioFiles.h"
#include "RenderError.h"

#include "FlacInput.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace
{
juce::AudioFormatManager& formats()
{
    // WAV, AIFF and Ogg Vorbis through the framework (Ogg through the system library);
    // FLAC has a reader of its own.
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    }

    return manager;
}

/** Passes reads through and remembers where the last seek went: an uncompressed reader
    seeks to the start of its sample data before it reads the first frame. */
class SeekWatchingStream : public juce::InputStream
{
public:
    explicit SeekWatchingStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    int read (void* dest, int numBytes) override { return source->read (dest, numBytes); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool setPosition (juce::int64 position) override
    {
        lastSeek = position;
        return source->setPosition (position);
    }

    juce::int64 lastSeek = -1;

private:
    std::unique_ptr<juce::InputStream> source;
};

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

/** The frames an uncompressed file's data can hold: from the start of its samples to the
    end of the file, whatever the header says. */
juce::int64 framesInUncompressedData (juce::AudioFormatReader& reader, SeekWatchingStream& stream)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    const auto total = stream.getTotalLength();

    if (bytesPerFrame <= 0 || reader.lengthInSamples <= 0 || total < 0)
        return 0;

    // Reading the first frame makes the reader seek to the start of the samples.
    int first[2] = {};
    int* channels[2] = { first, first + 1 };
    stream.lastSeek = -1;
    reader.read (channels, juce::jmin (2, (int) reader.numChannels), 0, 1, false);

    if (stream.lastSeek < 0 || stream.lastSeek > total)
        return 0;

    return (total - stream.lastSeek) / bytesPerFrame;
}

/** The frames an Ogg Vorbis stream really decodes to, stopping where the framework's
    reader stops (the end, or the first gap). */
juce::int64 framesInOggData (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return 0;

    ov_callbacks callbacks {};
    callbacks.read_func = [] (void* ptr, size_t size, size_t count, void* source) -> size_t
    {
        const auto bytes = juce::jmin (size * count, (size_t) 1 << 20);
        return size == 0 ? 0 : (size_t) static_cast<juce::InputStream*> (source)->read (ptr, (int) bytes) / size;
    };
    callbacks.seek_func = [] (void* source, ogg_int64_t offset, int whence) -> int
    {
        auto* s = static_cast<juce::InputStream*> (source);

        if (whence == SEEK_CUR)
            offset += s->getPosition();
        else if (whence == SEEK_END)
            offset += s->getTotalLength();

        return offset >= 0 && s->setPosition (offset) ? 0 : -1;
    };
    callbacks.tell_func = [] (void* source) -> long
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    };
    callbacks.close_func = nullptr;

    OggVorbis_File file;

    if (ov_open_callbacks (stream.get(), &file, nullptr, 0, callbacks) != 0)
        return 0;

    juce::int64 frames = 0;
    int bitStream = 0;

    for (;;)
    {
        float** pcm = nullptr;
        const auto got = ov_read_float (&file, &pcm, 4096, &bitStream);

        if (got <= 0)
            break;

        frames += got;
    }

    ov_clear (&file);
    return frames;
}

std::unique_ptr<juce::AudioFormatReader> createReader (const AudioStreamOpener& openStream, SeekWatchingStream*& watcher)
{
    watcher = nullptr;

    if (auto stream = openStream())
    {
        auto watching = std::make_unique<SeekWatchingStream> (std::move (stream));
        auto* raw = watching.get();

        if (std::unique_ptr<juce::AudioFormatReader> reader { formats().createReaderFor (std::move (watching)) })
        {
            watcher = raw;
            return reader;
        }
    }

    return FlacInputReader::create (openStream());
}

void checkFile (const juce::File& file)
{
    if (file.isDirectory())
        throw fileError ("input is a folder, not an audio file: " + file.getFullPathName());

    if (! file.existsAsFile())
        throw fileError ("input not found: " + file.getFullPathName());

    if (! file.createInputStream())
        throw fileError ("cannot open input: " + file.getFullPathName());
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

/** Counts the samples beyond full scale: a fixed-point file clips them. */
juce::int64 countOverFullScale (const juce::AudioBuffer<float>& audio)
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

OpenedAudioInput openAudioInput (const AudioStreamOpener& openStream, const juce::String& name)
{
    SeekWatchingStream* watcher = nullptr;
    OpenedAudioInput opened;
    opened.reader = createReader (openStream, watcher);
    auto& reader = opened.reader;

    if (reader == nullptr)
        throw fileError ("not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis): " + name);

    auto& info = opened.info;
    info.sampleRate = reader->sampleRate;
    info.numChannels = (int) reader->numChannels;
    info.formatName = reader->getFormatName();

    if (info.numChannels < 1 || info.numChannels > 2)
        throw fileError ("input has " + juce::String (info.numChannels)
                         + " channels; only mono and stereo can be rendered: " + name);

    if (! (info.sampleRate >= 1000.0 && info.sampleRate <= 768000.0))
        throw fileError ("input has an unusable sample rate (" + juce::String (info.sampleRate) + " Hz): " + name);

    const auto claimed = reader->lengthInSamples;

    if (claimed < 0)
        throw fileError ("input's header gives an impossible length (" + juce::String (claimed) + " frames): " + name);

    // A header's length is a claim: it counts only as far as the data really goes.
    juce::int64 available = 0;

    if (isUncompressed (*reader) && watcher != nullptr)
        available = framesInUncompressedData (*reader, *watcher);
    else if (dynamic_cast<FlacInputReader*> (reader.get()) != nullptr)
    {
        if (auto counter = FlacInputReader::create (openStream()))
            available = counter->countDecodableFrames();
    }
    else
        available = framesInOggData (openStream());

    // A FLAC stream may leave its length out; then the data decides alone.
    const auto claimsNothing = claimed == 0 && dynamic_cast<FlacInputReader*> (reader.get()) != nullptr;
    info.numFrames = claimsNothing ? available : juce::jmin (claimed, available);

    // A header that promises audio over data that gives none is a damaged file, not a
    // silent one: an empty render would pass for a success.
    if (info.numFrames == 0 && claimed > 0)
        throw fileError ("input's audio data is missing or damaged (its header claims " + juce::String (claimed)
                         + " frames, none can be read): " + name);
    reader->lengthInSamples = info.numFrames;
    return opened;
}

OpenedAudioInput openAudioInput (const juce::File& file)
{
    checkFile (file);
    const auto path = file.getFullPathName();
    return openAudioInput ([file]() -> std::unique_ptr<juce::InputStream>
                           {
                               auto stream = file.createInputStream();
                               return stream != nullptr && stream->openedOk() ? std::move (stream) : nullptr;
                           },
                           path);
}

AudioFileInfo probeAudioFile (const juce::File& file)
{
    const auto info = openAudioInput (file).info;

    return info;
}

bool readStereoFrames (OpenedAudioInput& input, juce::AudioBuffer<float>& dest, int destStart,
                       juce::int64 fileStart, int numFrames)
{
    jassert (dest.getNumChannels() == 2 && destStart + numFrames <= dest.getNumSamples());
    const auto stereo = input.info.numChannels > 1;

    if (! input.reader->read (&dest, destStart, numFrames, fileStart, true, stereo))
        return false;

    if (! stereo)
        dest.copyFrom (1, destStart, dest, 0, destStart, numFrames);

    return true;
}

AudioFileSource::AudioFileSource (const juce::File& inputFile)
    : file (inputFile), input (openAudioInput (inputFile))
{
}

void AudioFileSource::readNext (float* const* channels, int numFrames)
{
    jassert (numFrames >= 0 && position + numFrames <= input.info.numFrames);
    juce::AudioBuffer<float> view (channels, 2, numFrames);

    if (! readStereoFrames (input, view, 0, position, numFrames))
        throw fileError ("cannot decode input: " + file.getFullPathName());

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
    overFullScale += countOverFullScale (block);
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
    return overFullScale;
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

void checkOutputFolder (const juce::File& folder, const juce::String& forFile)
{
    // Where one named file is to go, the message names it first.
    const auto fail = [&forFile] (const juce::String& reason)
    { return fileError (forFile.isEmpty() ? reason : "cannot write " + forFile + ": " + reason); };

    if (folder.existsAsFile())
        throw fail ("output folder is a file: " + folder.getFullPathName());

    auto existing = folder;
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    if (! existing.isDirectory())
        throw fail ("cannot create output folder: " + folder.getFullPathName());

    // Root passes every permission check, so try it: make and remove a probe file.
    juce::TemporaryFile probe (existing.getChildFile ("probe"), juce::TemporaryFile::useHiddenFile);

    if (! probe.getFile().create().wasOk())
        throw fail ((existing == folder ? "output folder is not writable: " : "cannot create output folder: ")
                    + folder.getFullPathName());
}

void removeUnfinishedFilesNow()
{
    for (auto& slot : unfinishedFiles.slots)
        if (slot.ready.load())
            ::unlink (slot.path);
}

#include "AudioFiles.h"
#include "RenderError.h"

#include "FlacInput.h"

#include <vorbis/vorbisfile.h>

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

    if (info.numFrames > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw fileError ("input is too long to render in one piece: " + file.getFullPathName());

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

juce::AudioBuffer<float> readAudioFileAsStereo (const juce::File& file, AudioFileInfo& info)
{
    auto input = openAudioInput (file);
    info = input.info;

    if (info.numFrames > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw fileError ("input is too long to render in one piece: " + file.getFullPathName());

    const auto numFrames = (int) info.numFrames;
    juce::AudioBuffer<float> audio (2, numFrames);
    audio.clear();

    if (! readStereoFrames (input, audio, 0, 0, numFrames))
        throw fileError ("cannot decode input: " + file.getFullPathName());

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

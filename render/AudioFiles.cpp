#include "AudioFiles.h"
#include "RenderError.h"

#include "FlacInput.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <optional>

namespace
{
/** An uncompressed file as the framework's readers get it: a short header made here,
    then the sample data read straight from the file. */
class SplicedStream : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> sourceStream,
                   juce::int64 dataStartInSource, juce::int64 numDataBytes)
        : header (std::move (headerToUse)), source (std::move (sourceStream)),
          dataStart (dataStartInSource), dataLength (numDataBytes)
    {
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        auto* out = static_cast<char*> (dest);
        int done = 0;
        const auto headerSize = (juce::int64) header.getSize();

        if (numBytes > 0 && position < headerSize)
        {
            const auto n = (int) juce::jmin ((juce::int64) numBytes, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
            position += n;
            done += n;
        }

        const auto wanted = (int) juce::jmin ((juce::int64) (numBytes - done), getTotalLength() - position);

        if (wanted > 0 && source->setPosition (dataStart + position - headerSize))
        {
            const auto n = juce::jmax (0, source->read (out + done, wanted));
            position += n;
            done += n;
        }

        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    juce::int64 dataStart, dataLength, position = 0;
};

/** Where an uncompressed file keeps what the readers need: the format chunk and the
    sample data, found by walking the chunks without trusting any length beyond the file. */
struct UncompressedLayout
{
    bool isAiff = false;
    juce::uint32 formType = 0; // "AIFF" or "AIFC"
    juce::MemoryBlock formatChunk;
    juce::int64 dataStart = 0, dataLength = 0;
};

juce::uint32 fourCC (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}

/** WAV (RIFF or RF64) or AIFF/AIFC: the layout, or nothing if the file is not one. Throws
    if it is one but its chunks cannot be trusted. */
std::optional<UncompressedLayout> findUncompressedLayout (juce::InputStream& in, const juce::String& name)
{
    const auto total = in.getTotalLength();
    char head[12] = {};

    if (total < 12 || ! in.setPosition (0) || in.read (head, 12) != 12)
        return {};

    const auto first = juce::ByteOrder::littleEndianInt (head);
    const auto kind = juce::ByteOrder::littleEndianInt (head + 8);
    const auto isRiff = (first == fourCC ("RIFF") || first == fourCC ("RF64")) && kind == fourCC ("WAVE");
    const auto isAiff = first == fourCC ("FORM") && (kind == fourCC ("AIFF") || kind == fourCC ("AIFC"));

    if (! isRiff && ! isAiff)
        return {};

    UncompressedLayout layout;
    layout.isAiff = isAiff;
    layout.formType = kind;
    juce::int64 rf64DataLength = -1;
    bool gotData = false;

    // Chunks follow one another to the end of the file; the sample data ends the walk.
    for (juce::int64 pos = 12; pos + 8 <= total && ! gotData;)
    {
        char chunkHeader[8];

        if (! in.setPosition (pos) || in.read (chunkHeader, 8) != 8)
            break;

        const auto id = juce::ByteOrder::littleEndianInt (chunkHeader);
        const auto length = (juce::int64) (isAiff ? juce::ByteOrder::bigEndianInt (chunkHeader + 4)
                                                  : juce::ByteOrder::littleEndianInt (chunkHeader + 4));
        const auto body = pos + 8;
        const auto inFile = juce::jmin (length, total - body);

        if (id == fourCC (isAiff ? "COMM" : "fmt "))
        {
            // A format chunk is a few dozen bytes; one cut off or huge is damage.
            if (length != inFile || length > 1024)
                throw fileError ("input's format chunk is damaged: " + name);

            layout.formatChunk.setSize ((size_t) length);

            auto* format = static_cast<unsigned char*> (layout.formatChunk.getData());

            if (length < (isAiff ? 18 : 16) || in.read (format, (int) length) != (int) length)
                throw fileError ("input's format chunk is damaged: " + name);

            // Checked here, before the framework's reader lays out more channels than its
            // speaker names cover.
            const auto channels = isAiff ? juce::ByteOrder::bigEndianShort (format) : juce::ByteOrder::littleEndianShort (format + 2);

            if (channels < 1 || channels > 2)
                throw fileError ("input has " + juce::String (channels)
                                 + " channels; only mono and stereo can be rendered: " + name);

            // An extensible WAV's speaker mask names the channels; the renderer takes them by
            // number, and the framework's reader would turn unknown bits into speakers it has not.
            constexpr int maskOffset = 20;

            if (! isAiff && juce::ByteOrder::littleEndianShort (format) == 0xfffe && length >= maskOffset + 4)
                std::memset (format + maskOffset, 0, 4);
        }
        else if (! isAiff && id == fourCC ("ds64") && inFile >= 24)
        {
            char sizes[24];

            if (in.read (sizes, 24) == 24)
                rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }
        else if (id == fourCC (isAiff ? "SSND" : "data"))
        {
            gotData = true;
            auto claimed = length;
            auto start = body;

            if (isAiff)
            {
                // The samples start after an offset and a block size, then the offset's bytes.
                char offset[4] = {};
                in.read (offset, 4);
                start = body + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (offset);
                claimed = length - 8 - (juce::int64) juce::ByteOrder::bigEndianInt (offset);
            }
            else if (first == fourCC ("RF64") && length == 0xffffffff && rf64DataLength >= 0)
            {
                claimed = rf64DataLength;
            }

            layout.dataStart = juce::jmin (start, total);
            layout.dataLength = juce::jlimit ((juce::int64) 0, total - layout.dataStart, claimed);
        }

        pos = body + length + (length & 1);
    }

    if (layout.formatChunk.isEmpty())
        throw fileError ("input has no format chunk: " + name);

    return layout;
}

/** A header holding only the format chunk and the sample data's, for the framework's reader. */
juce::MemoryBlock minimalHeader (const UncompressedLayout& layout)
{
    juce::MemoryOutputStream out;
    const auto formatSize = (juce::uint32) layout.formatChunk.getSize();
    const auto padded = formatSize + (formatSize & 1);

    // Lengths up to 4 GB fit: longer data is refused before this is made.
    const auto dataSize = (juce::uint32) layout.dataLength;

    if (layout.isAiff)
    {
        // The reader counts the sample data from the SSND length without the 8 bytes of
        // offset and block size, so that is what it is given; the FORM ends at the samples.
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 8 + padded + 8 + 8));
        out.writeInt ((int) layout.formType);
        out.write ("COMM", 4);
        out.writeIntBigEndian ((int) formatSize);
        out.write (layout.formatChunk.getData(), formatSize);
        if (formatSize & 1)
            out.writeByte (0);
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) dataSize);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 8 + padded + 8 + dataSize));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt ((int) formatSize);
        out.write (layout.formatChunk.getData(), formatSize);
        if (formatSize & 1)
            out.writeByte (0);
        out.write ("data", 4);
        out.writeInt ((int) dataSize);
    }

    return out.getMemoryBlock();
}

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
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

/** The reader for whatever format the bytes hold, and for WAV and AIFF the number of
    sample-data bytes the file really has. */
std::unique_ptr<juce::AudioFormatReader> createReader (const AudioStreamOpener& openStream, const juce::String& name,
                                                       juce::int64& uncompressedDataBytes)
{
    uncompressedDataBytes = -1;
    auto stream = openStream();

    if (stream == nullptr)
        return {};

    // WAV and AIFF: the framework's readers see only the format and the samples, never
    // the metadata chunks (which they would read as far and as often as a header says).
    if (auto layout = findUncompressedLayout (*stream, name))
    {
        if (layout->dataLength > (juce::int64) 0xffffffffu - 64)
            throw fileError ("input is too long to render in one piece: " + name);

        uncompressedDataBytes = layout->dataLength;
        auto spliced = std::make_unique<SplicedStream> (minimalHeader (*layout), std::move (stream),
                                                        layout->dataStart, layout->dataLength);
        std::unique_ptr<juce::AudioFormat> format;

        if (layout->isAiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (spliced.release(), true));
    }

    stream->setPosition (0);

    if (std::unique_ptr<juce::AudioFormatReader> reader { juce::OggVorbisAudioFormat().createReaderFor (stream.get(), false) })
    {
        stream.release();
        return reader;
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
    juce::int64 uncompressedDataBytes = -1;
    OpenedAudioInput opened;
    opened.reader = createReader (openStream, name, uncompressedDataBytes);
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

    // The uncompressed readers decode only these; with any other size they would leave
    // the samples unwritten, or never finish a read.
    const auto bits = (int) reader->bitsPerSample;

    if (isUncompressed (*reader) && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw fileError ("input has an unsupported sample format (" + juce::String (bits) + " bits a sample): " + name);

    const auto claimed = reader->lengthInSamples;

    if (claimed < 0)
        throw fileError ("input's header gives an impossible length (" + juce::String (claimed) + " frames): " + name);

    // A header's length is a claim: it counts only as far as the data really goes.
    juce::int64 available = 0;

    if (isUncompressed (*reader))
        available = uncompressedDataBytes / ((juce::int64) info.numChannels * bits / 8);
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

    // Not every reader stops at the length it was given: past it, silence comes from here.
    const auto inFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, input.info.numFrames - fileStart);

    if (inFile < numFrames)
        dest.clear (destStart + inFile, numFrames - inFile);

    if (inFile <= 0)
        return true;

    if (! input.reader->read (&dest, destStart, inFile, fileStart, true, stereo))
        return false;

    if (! stereo)
        dest.copyFrom (1, destStart, dest, 0, destStart, inFile);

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

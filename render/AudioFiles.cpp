#include "AudioFiles.h"
#include "RenderError.h"

#include "FlacInput.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <unistd.h>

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

    // the format chunk as it came, its length in the file's byte order, padded to even
    const auto writeFormatChunk = [&] (const char* id, bool bigEndian)
    {
        out.write (id, 4);
        if (bigEndian)
            out.writeIntBigEndian ((int) formatSize);
        else
            out.writeInt ((int) formatSize);
        out.write (layout.formatChunk.getData(), formatSize);
        if (formatSize & 1)
            out.writeByte (0);
    };

    if (layout.isAiff)
    {
        // An AIFF's lengths are 32 bits, so its data is below 4 GB. The reader counts the
        // sample data from the SSND length without the 8 bytes of offset and block size, so
        // that is what it is given; the FORM ends at the samples.
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 8 + padded + 8 + 8));
        out.writeInt ((int) layout.formType);
        writeFormatChunk ("COMM", true);
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (juce::uint32) layout.dataLength);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else if (layout.dataLength > (juce::int64) 0xffffff00)
    {
        // Past 4 GB the sizes go in a ds64 chunk.
        const auto riffSize = (juce::int64) (4 + 8 + 28 + 8 + padded + 8) + layout.dataLength;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (riffSize);
        out.writeInt64 (layout.dataLength);
        out.writeInt64 (0);
        out.writeInt (0);
        writeFormatChunk ("fmt ", false);
        out.write ("data", 4);
        out.writeInt (-1);
    }
    else
    {
        const auto dataSize = (juce::uint32) layout.dataLength;
        out.write ("RIFF", 4);
        out.writeInt ((int) (4 + 8 + padded + 8 + dataSize));
        out.write ("WAVE", 4);
        writeFormatChunk ("fmt ", false);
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

/** Creates the target's folder if needed; returns the folders it made, deepest first. */
juce::Array<juce::File> createParentFolder (const juce::File& target)
{
    juce::Array<juce::File> made;

    for (auto folder = target.getParentDirectory(); ! folder.exists() && folder.getParentDirectory() != folder;
         folder = folder.getParentDirectory())
        made.add (folder);

    // Renders running side by side may make the same folders at once: a level that another
    // job made first fails here with "exists", so try again until the folder is there.
    const auto folder = target.getParentDirectory();

    for (int attempt = 0; attempt < 16 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();

    if (! folder.isDirectory())
        throw fileError ("cannot create output folder: " + folder.getFullPathName());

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

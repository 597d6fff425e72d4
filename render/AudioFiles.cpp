#include "AudioFiles.h"
#include "RenderError.h"

#include <sndfile.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace
{
/** libsndfile reads through these, from any juce::InputStream (a file, or memory in the
    tests and the fuzz target). */
sf_count_t streamLength (void* user)
{
    return (sf_count_t) static_cast<juce::InputStream*> (user)->getTotalLength();
}

sf_count_t streamSeek (sf_count_t offset, int whence, void* user)
{
    auto* stream = static_cast<juce::InputStream*> (user);

    if (whence == SEEK_CUR)
        offset += stream->getPosition();
    else if (whence == SEEK_END)
        offset += stream->getTotalLength();

    if (offset < 0 || ! stream->setPosition (offset))
        return -1;

    return (sf_count_t) stream->getPosition();
}

sf_count_t streamRead (void* destination, sf_count_t count, void* user)
{
    auto* stream = static_cast<juce::InputStream*> (user);
    auto* out = static_cast<char*> (destination);
    sf_count_t done = 0;

    while (done < count)
    {
        const auto chunk = (int) juce::jmin ((sf_count_t) 1 << 30, count - done);
        const auto got = stream->read (out + done, chunk);

        if (got <= 0)
            break;

        done += got;
    }

    return done;
}

sf_count_t streamWrite (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t streamTell (void* user)
{
    return (sf_count_t) static_cast<juce::InputStream*> (user)->getPosition();
}

/** The formats the error message names; libsndfile reads a few more. */
const juce::String readableFormats ("WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus, MP3 or CAF");

/** The line of libsndfile's parse log that starts with `label` (after indentation), or "". */
std::string lineInLog (const std::string& log, const std::string& label)
{
    for (size_t start = 0; start < log.size();)
    {
        const auto end = std::min (log.find ('\n', start), log.size());
        const auto line = log.substr (start, end - start);
        const auto text = line.find_first_not_of (' ');

        if (text != std::string::npos && line.compare (text, label.size(), label) == 0)
            return line.substr (text);

        start = end + 1;
    }

    return {};
}

/** The whole number after `label` on its line of the parse log, or -1. */
juce::int64 numberInLog (const std::string& log, const std::string& label)
{
    const auto line = lineInLog (log, label);
    const auto digits = line.find_first_of ("0123456789", label.size());

    if (line.empty() || digits == std::string::npos || line.find_first_not_of (' ', label.size()) != digits)
        return -1;

    juce::int64 value = 0;

    for (auto i = digits; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < ((juce::int64) 1 << 50); ++i)
        value = value * 10 + (line[i] - '0');

    return value;
}
} // namespace

/** One input opened with libsndfile over a stream of its bytes. */
class SoundFileReader
{
public:
    explicit SoundFileReader (AudioStreamOpener openStream) : opener (std::move (openStream))
    {
        open();
    }

    ~SoundFileReader() { close(); }

    SoundFileReader (const SoundFileReader&) = delete;
    SoundFileReader& operator= (const SoundFileReader&) = delete;

    bool hasStream() const { return stream != nullptr; }
    bool isOpen() const { return file != nullptr; }
    juce::String openError() const { return sf_strerror (nullptr); }
    const SF_INFO& getInfo() const { return info; }

    /** libsndfile's account of the header: what it found, and where it disagrees with the
        file ("data : 26460 (should be 0)"). */
    std::string parseLog() const
    {
        // Bytes, not text: the log quotes the file's own metadata, which need not be UTF-8.
        char log[8192] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);
        return log;
    }

    juce::String formatName() const
    {
        SF_FORMAT_INFO format {};
        format.format = info.format & SF_FORMAT_TYPEMASK;
        sf_command (file, SFC_GET_FORMAT_INFO, &format, (int) sizeof (format));
        return format.name != nullptr ? juce::String (format.name) : juce::String ("audio file");
    }

    bool isCompressed() const
    {
        const auto type = info.format & SF_FORMAT_TYPEMASK;
        const auto sub = info.format & SF_FORMAT_SUBMASK;
        return type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG || type == SF_FORMAT_MPEG
            || sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_ALAC_16 || sub == SF_FORMAT_ALAC_20
            || sub == SF_FORMAT_ALAC_24 || sub == SF_FORMAT_ALAC_32;
    }

    /** Up to numFrames interleaved frames from the current position; the frames read. */
    juce::int64 readInterleaved (float* destination, juce::int64 numFrames)
    {
        const auto got = (juce::int64) sf_readf_float (file, destination, (sf_count_t) numFrames);
        position += juce::jmax ((juce::int64) 0, got);
        return got;
    }

    bool seekTo (juce::int64 frame)
    {
        if (frame == position)
            return true;

        if (! isCompressed())
        {
            if (sf_seek (file, (sf_count_t) frame, SEEK_SET) != (sf_count_t) frame)
                return false;

            position = frame;
            return true;
        }

        // A compressed stream's seek lands near the frame, not on it (libsndfile's Ogg
        // Vorbis seek is off by up to a packet): decode up to it instead, from the start if
        // it lies behind. The renderer reads front to back, so this costs it nothing.
        if (frame < position)
        {
            close();
            open();

            if (file == nullptr)
                return false;
        }

        std::vector<float> skipped ((size_t) (countBlock * juce::jmax (1, info.channels)));

        while (position < frame)
            if (readInterleaved (skipped.data(), juce::jmin (countBlock, frame - position)) <= 0)
                return false;

        return true;
    }

    /** Decodes from the current position to the end of the data; the frames it gave. */
    juce::int64 countToEnd (const std::atomic<bool>* stopRequested)
    {
        std::vector<float> decoded ((size_t) (countBlock * juce::jmax (1, info.channels)));
        juce::int64 frames = 0;

        for (;;)
        {
            if (stopRequested != nullptr && stopRequested->load())
                throw fileError ("interrupted");

            const auto got = readInterleaved (decoded.data(), countBlock);

            if (got <= 0)
                return frames;

            frames += got;
        }
    }

    juce::int64 getPosition() const { return position; }

    std::vector<float> scratch; // interleaved frames on their way to the caller's channels

private:
    static constexpr juce::int64 countBlock = 16384;

    void open()
    {
        stream = opener();

        if (stream == nullptr)
            return;

        SF_VIRTUAL_IO io { streamLength, streamSeek, streamRead, streamWrite, streamTell };
        info = {};
        file = sf_open_virtual (&io, SFM_READ, &info, stream.get());
        position = 0;
    }

    void close()
    {
        if (file != nullptr)
            sf_close (file);

        file = nullptr;
        stream.reset();
    }

    AudioStreamOpener opener;
    std::unique_ptr<juce::InputStream> stream;
    SF_INFO info {};
    SNDFILE* file = nullptr;
    juce::int64 position = 0;
};

OpenedAudioInput::OpenedAudioInput() = default;
OpenedAudioInput::OpenedAudioInput (OpenedAudioInput&&) noexcept = default;
OpenedAudioInput& OpenedAudioInput::operator= (OpenedAudioInput&&) noexcept = default;
OpenedAudioInput::~OpenedAudioInput() = default;

namespace
{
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

namespace
{
/** Refuses an input that decodes to no audio although its header promises some: a damaged
    file, not a silent one, and an empty render would pass for a success. A truly empty file
    (its header says so, and the file holds what its header says) renders as empty. */
void checkAudioIsThere (const SoundFileReader& reader, juce::int64 decodedFrames, const juce::String& name)
{
    if (decodedFrames > 0)
        return;

    const auto log = reader.parseLog();
    const auto type = reader.getInfo().format & SF_FORMAT_TYPEMASK;
    const auto claimed = (juce::int64) reader.getInfo().frames;
    const auto missing = [&name] (const juce::String& claim)
    { return fileError ("input's audio data is missing or damaged (its header claims " + claim + ", none can be read): " + name); };

    if (claimed > 0)
        throw missing (juce::String (claimed) + " frames");

    // An AIFF's COMM chunk counts its frames.
    if (const auto frames = numberInLog (log, "Frames      :"); frames > 0)
        throw missing (juce::String (frames) + " frames");

    // libsndfile cuts a sample-data chunk that runs past the file's end and says so.
    for (const auto* chunk : { "data :", "SSND :" })
        if (lineInLog (log, chunk).find ("(should be") != std::string::npos)
            throw missing (juce::String (juce::jmax ((juce::int64) 0, numberInLog (log, chunk))) + " bytes of samples");

    // An Ogg stream's length is the last page's position, which damage can zero; an empty
    // one cannot be told from a damaged one, and no encoder makes one on purpose.
    if (type == SF_FORMAT_OGG)
        throw missing ("an Ogg stream");
}
} // namespace

OpenedAudioInput openAudioInput (const AudioStreamOpener& openStream, const juce::String& name, juce::int64 knownFrames,
                                 const std::atomic<bool>* stopRequested)
{
    OpenedAudioInput opened;
    opened.reader = std::make_unique<SoundFileReader> (openStream);
    auto& reader = *opened.reader;

    if (! reader.hasStream())
        throw fileError ("cannot open input: " + name);

    if (! reader.isOpen())
        throw fileError ("not a readable audio file (" + readableFormats + "; " + reader.openError() + "): " + name);

    const auto& sf = reader.getInfo();
    auto& info = opened.info;
    info.sampleRate = (double) sf.samplerate;
    info.numChannels = sf.channels;
    info.formatName = reader.formatName();

    if (info.numChannels < 1 || info.numChannels > 2)
        throw fileError ("input has " + juce::String (info.numChannels)
                         + " channels; only mono and stereo can be rendered: " + name);

    if (! (info.sampleRate >= 1000.0 && info.sampleRate <= 768000.0))
        throw fileError ("input has an unusable sample rate (" + juce::String (info.sampleRate) + " Hz): " + name);

    if (sf.frames < 0)
        throw fileError ("input's header gives an impossible length (" + juce::String ((juce::int64) sf.frames)
                         + " frames): " + name);

    // A second stream after the first (a chained Ogg file, as `cat a.ogg b.ogg` makes) may
    // change the channel count; libsndfile reads only the first, so the rest would be lost.
    if (reader.parseLog().find ("Junk after the last page") != std::string::npos)
        throw fileError ("input holds more than one Ogg stream (or data after its end); only single-stream files "
                         "can be rendered: " + name);

    // libsndfile bounds an uncompressed file's length by its bytes; a compressed one is
    // decoded once to learn what its data really holds.
    if (knownFrames >= 0)
        info.numFrames = knownFrames;
    else if (reader.isCompressed())
    {
        info.numFrames = reader.countToEnd (stopRequested);

        // Read again from a fresh start: a decoder that met damage at the end may not seek.
        checkAudioIsThere (reader, info.numFrames, name);
        opened.reader = std::make_unique<SoundFileReader> (openStream);

        if (! opened.reader->isOpen())
            throw fileError ("cannot decode input: " + name);

        return opened;
    }
    else
        info.numFrames = (juce::int64) sf.frames;

    checkAudioIsThere (reader, info.numFrames, name);
    return opened;
}

OpenedAudioInput openAudioInput (const juce::File& file, juce::int64 knownFrames, const std::atomic<bool>* stopRequested)
{
    checkFile (file);
    return openAudioInput ([file]() -> std::unique_ptr<juce::InputStream>
                           {
                               auto stream = std::make_unique<juce::FileInputStream> (file);

                               if (! stream->openedOk())
                                   return nullptr;

                               return std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true);
                           },
                           file.getFullPathName(), knownFrames, stopRequested);
}

AudioFileInfo probeAudioFile (const juce::File& file, const std::atomic<bool>* stopRequested)
{
    return openAudioInput (file, -1, stopRequested).info;
}

bool readStereoFrames (OpenedAudioInput& input, juce::AudioBuffer<float>& dest, int destStart,
                       juce::int64 fileStart, int numFrames)
{
    jassert (dest.getNumChannels() == 2 && destStart + numFrames <= dest.getNumSamples());
    const auto channels = input.info.numChannels;

    // Past the trusted end, silence comes from here.
    const auto inFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, input.info.numFrames - fileStart);

    if (inFile < numFrames)
        dest.clear (destStart + juce::jmax (0, inFile), numFrames - juce::jmax (0, inFile));

    if (inFile <= 0)
        return true;

    auto& reader = *input.reader;

    if (! reader.seekTo (fileStart))
        return false;

    auto& scratch = reader.scratch;
    scratch.resize ((size_t) (inFile * channels));

    if (reader.readInterleaved (scratch.data(), inFile) != inFile)
        return false;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* from = scratch.data() + juce::jmin (ch, channels - 1);
        auto* to = dest.getWritePointer (ch, destStart);

        for (int i = 0; i < inFile; ++i)
        {
            const auto sample = from[(size_t) (i * channels)];
            to[i] = std::isfinite (sample) ? sample : 0.0f;
        }
    }

    return true;
}

AudioFileSource::AudioFileSource (const juce::File& inputFile, juce::int64 knownFrames, const std::atomic<bool>* stopRequested)
    : file (inputFile), input (openAudioInput (inputFile, knownFrames, stopRequested))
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

void WavFileWriter::SndfileCloser::operator() (void* handle) const
{
    sf_close (static_cast<SNDFILE*> (handle));
}

juce::int64 wavFileBytes (juce::int64 numFrames, int numChannels, SampleFormat format)
{
    // RF64's header with its ds64 chunk is the larger one: well under 512 bytes.
    constexpr juce::int64 headerBytes = 512;
    return headerBytes + numFrames * numChannels * (format == SampleFormat::int24 ? 3 : 4);
}

WavFileWriter::WavFileWriter (const juce::File& targetFile, double sampleRate, int channels, SampleFormat format,
                              juce::int64 expectedFrames)
    : target (targetFile), bits (format == SampleFormat::int24 ? 24 : 32), numChannels (channels)
{
    madeFolders = createParentFolder (target);
    temp = std::make_unique<TemporaryTarget> (target);

    // A plain WAV while the data surely fits in one; RF64 otherwise (it stays a plain WAV
    // below 4 GB too, but carries a time-stamped PEAK chunk, so equal renders would differ).
    constexpr juce::int64 wavLimit = 0xffffffffLL - 4096;
    const auto fitsWav = expectedFrames >= 0 && wavFileBytes (expectedFrames, numChannels, format) < wavLimit;
    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = (fitsWav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);

    if (! sf_format_check (&info) || (double) info.samplerate != sampleRate)
        throw fileError ("cannot write a " + juce::String (bits) + "-bit WAV at " + juce::String (sampleRate)
                         + " Hz: " + target.getFullPathName());

    file.reset (sf_open (temp->temp.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info));

    if (file == nullptr)
        throw fileError ("cannot write " + target.getFullPathName() + ": " + sf_strerror (nullptr));

    auto* handle = static_cast<SNDFILE*> (file.get());
    sf_command (handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command (handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavFileWriter::~WavFileWriter()
{
    if (finished)
        return;

    // Unfinished: close the file, remove it, and the folders made for it while still empty.
    file.reset();
    temp.reset();

    for (const auto& folder : madeFolders)
        if (folder.isDirectory())
            folder.deleteFile(); // removes a folder only while it is empty
}

void WavFileWriter::write (const juce::AudioBuffer<float>& block)
{
    jassert (file != nullptr && block.getNumChannels() == numChannels);
    const auto frames = block.getNumSamples();
    const auto count = (size_t) (frames * numChannels);
    auto* handle = static_cast<SNDFILE*> (file.get());
    sf_count_t written = 0;

    if (bits == 24)
    {
        // Full scale is 0x7fffffff, rounded to the nearest (ties to even) and clipped at +-1;
        // libsndfile keeps the top 24 bits: the quantisation the renderer's 24-bit files
        // have always had.
        interleavedInts.resize (count);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const auto x = (double) block.getSample (ch, i);
                interleavedInts[(size_t) (i * numChannels + ch)]
                    = x <= -1.0  ? std::numeric_limits<int>::min()
                    : x >= 1.0 ? std::numeric_limits<int>::max()
                               : juce::roundToInt ((double) std::numeric_limits<int>::max() * x);
            }

        written = sf_writef_int (handle, interleavedInts.data(), frames);
    }
    else
    {
        interleavedFloats.resize (count);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < frames; ++i)
                interleavedFloats[(size_t) (i * numChannels + ch)] = block.getSample (ch, i);

        written = sf_writef_float (handle, interleavedFloats.data(), frames);
    }

    if (written != frames)
        throw fileError ("cannot write " + target.getFullPathName() + ": " + sf_strerror (handle));

    framesWritten += frames;
    overFullScale += countOverFullScale (block);
}

juce::int64 WavFileWriter::finish()
{
    jassert (file != nullptr);
    auto* handle = static_cast<SNDFILE*> (file.get());
    sf_write_sync (handle);
    const auto error = sf_error (handle);

    if (error != SF_ERR_NO_ERROR)
        throw fileError ("cannot write " + target.getFullPathName() + ": " + sf_error_number (error));

    // Closing writes the final header; a full disk shows as a short file.
    file.reset();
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
    WavFileWriter writer (target, sampleRate, audio.getNumChannels(), format, audio.getNumSamples());
    writer.write (audio);
    return writer.finish();
}

void checkFreeSpace (const juce::File& folder, juce::int64 bytesNeeded, const juce::String& what)
{
    auto existing = folder;

    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    auto free = existing.getBytesFreeOnVolume();

    // For the tests: a disk smaller than the machine's, without mounting one.
    if (const auto* fake = std::getenv ("SARVOKFX_RENDER_FREE_BYTES"))
        free = juce::String (fake).getLargeIntValue();

    const auto megabytes = [] (juce::int64 bytes) { return juce::String ((double) bytes / 1.0e6, 1) + " MB"; };

    if (bytesNeeded > free)
        throw fileError ("not enough disk space for " + what + ": it needs " + megabytes (bytesNeeded) + ", "
                         + existing.getFullPathName() + " has " + megabytes (free) + " free");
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

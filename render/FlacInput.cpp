/*
 * Reads FLAC audio through libFLAC's stream decoder as a juce::AudioFormatReader. Static callbacks
 * route the decoder's reads, seeks and length queries to the JUCE input stream. They take the
 * sample rate, depth and channel count from the first valid STREAMINFO block, and copy each
 * decoded frame into a per-channel reservoir. readSamples serves requests from that reservoir,
 * decoding further frames for sequential reads and seeking otherwise; missing audio comes back as
 * zeros. create must succeed first: it sets up the decoder, reads the metadata and sizes the
 * reservoir. countDecodableFrames runs the decoder in a mode that only tallies samples.
 */
#include "FlacInput.h"

#include <FLAC/stream_decoder.h>

namespace
{
// STREAMINFO claiming more channels than this is ignored, which makes create fail.
constexpr int maxFlacChannels = 8;
// The largest block a FLAC frame can hold, so one reservoir column fits any frame.
constexpr int maxFlacBlockSize = 65535;

FLAC__StreamDecoder* asDecoder (void* d)
{
    return static_cast<FLAC__StreamDecoder*> (d);
}
} // namespace

// Plain static functions usable as libFLAC's C callbacks; the client-data pointer is always the
// reader that registered them.
struct FlacInputReader::Callbacks
{
    static FlacInputReader& self (void* data) { return *static_cast<FlacInputReader*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        // Requests are capped at 1 MiB so the count fits the int that InputStream::read takes;
        // zero or negative reads report end of stream.
        const auto wanted = (int) juce::jmin (*bytes, (size_t) 1 << 20);
        const auto got = self (data).input->read (buffer, wanted);
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        auto& stream = *self (data).input;

        // A seek past the stream's end is refused before the stream is asked.
        if (offset > (FLAC__uint64) stream.getTotalLength())
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

        return stream.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) self (data).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        const auto total = self (data).input->getTotalLength();

        // A negative total means the stream does not know its length.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
    {
        return self (data).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data)
    {
        auto& reader = self (data);

        // Without accepted STREAMINFO the channel layout and depth are unknown, so decoding is
        // aborted.
        if (! reader.gotStreamInfo)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        reader.storeFrame (buffer, (int) frame->header.channels, (int) frame->header.blocksize,
                           frame->header.bits_per_sample);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        auto& reader = self (data);

        // Only the first valid STREAMINFO is used; an invalid one leaves gotStreamInfo false.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || reader.gotStreamInfo)
            return;

        const auto& info = block->data.stream_info;

        if (info.channels < 1 || info.channels > maxFlacChannels || info.sample_rate == 0
            || info.bits_per_sample < 4 || info.bits_per_sample > 32)
            return;

        reader.sampleRate = info.sample_rate;
        reader.bitsPerSample = info.bits_per_sample;
        reader.numChannels = info.channels;
        // 36 bits at most: it fits. Only a claim; the opener checks it against the data.
        reader.lengthInSamples = (juce::int64) info.total_samples;
        reader.gotStreamInfo = true;
    }

    // Decode errors are ignored here; the comment below says what the decoder then does.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
    {
        // A damaged frame is skipped; the decoder looks for the next one.
    }
};

// The base class takes the stream; the length stays 0 until STREAMINFO supplies one.
FlacInputReader::FlacInputReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "FLAC file")
{
    usesFloatingPointData = false;
    lengthInSamples = 0;
}

FlacInputReader::~FlacInputReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (asDecoder (decoder));
}

std::unique_ptr<FlacInputReader> FlacInputReader::create (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return {};

    // From here the reader owns the stream, so each early return frees both it and any decoder.
    std::unique_ptr<FlacInputReader> reader (new FlacInputReader (stream.release()));
    reader->decoder = FLAC__stream_decoder_new();

    if (reader->decoder == nullptr)
        return {};

    const auto status = FLAC__stream_decoder_init_stream (
        asDecoder (reader->decoder), Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length,
        Callbacks::eof, Callbacks::write, Callbacks::metadata, Callbacks::error, reader.get());

    // Processing the metadata runs the metadata callback, which fills in the format fields checked
    // here.
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (asDecoder (reader->decoder))
        || ! reader->gotStreamInfo)
        return {};

    reader->reservoirCapacity = maxFlacBlockSize;
    // One zeroed column of maxFlacBlockSize ints per channel, laid out channel after channel.
    reader->reservoir.calloc ((size_t) reader->numChannels * (size_t) maxFlacBlockSize);
    return reader;
}

void FlacInputReader::storeFrame (const int* const* channels, int frameChannels, int blockSize, unsigned)
{
    // In counting mode only the sample count grows; the reservoir and its position are left alone.
    if (counting)
    {
        countedFrames += blockSize;
        gotFrame = true;
        return;
    }

    blockSize = juce::jlimit (0, reservoirCapacity, blockSize);
    // Left-justified in 32 bits. Shifting a negative value is undefined, so the bits are
    // moved as unsigned and read back as signed: the same result, defined for every sample.
    const auto shift = 32u - (unsigned) bitsPerSample;

    for (int ch = 0; ch < (int) numChannels; ++ch)
    {
        // A frame with fewer channels than STREAMINFO fills the extra channels from its last one.
        const auto* source = channels[juce::jmin (ch, frameChannels - 1)];
        auto* dest = reservoir.get() + (size_t) ch * (size_t) reservoirCapacity;

        for (int i = 0; i < blockSize; ++i)
            dest[i] = (int) ((juce::uint32) source[i] << shift);
    }

    // The reservoir start advances by the previous frame's length. After seekTo that length is 0,
    // so the first frame starts at the seek target.
    reservoirStart += reservoirLength;
    reservoirLength = blockSize;
    gotFrame = true;
}

bool FlacInputReader::decodeNextFrame()
{
    // Once the end is reached, this stays false until seekTo clears finished.
    if (finished)
        return false;

    auto* d = asDecoder (decoder);

    // Decoding one frame may skip damaged data first. Each call moves through the stream,
    // so this ends at the end of the data; calls that neither give a frame nor move are
    // not repeated for ever.
    auto lastPosition = input->getPosition();
    int callsWithoutProgress = 0;

    for (;;)
    {
        gotFrame = false;

        if (! FLAC__stream_decoder_process_single (d))
            break;

        if (gotFrame)
            return true;

        const auto state = FLAC__stream_decoder_get_state (d);

        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;

        const auto position = input->getPosition();
        callsWithoutProgress = position == lastPosition ? callsWithoutProgress + 1 : 0;
        lastPosition = position;

        // More than 64 calls in a row without the stream moving ends decoding.
        if (callsWithoutProgress > 64)
            break;
    }

    finished = true;
    return false;
}

// Sums the block sizes of every frame that decodes from the current position onward. It ends with
// finished set, so further reads that need decoding must seek first.
juce::int64 FlacInputReader::countDecodableFrames()
{
    counting = true;
    countedFrames = 0;

    while (decodeNextFrame())
    {
    }

    counting = false;
    return countedFrames;
}

bool FlacInputReader::seekTo (juce::int64 frame)
{
    auto* d = asDecoder (decoder);

    // The decoder needs a flush after a failed seek before it will seek again.
    if (FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush (d);

    // The decoder hands over the frame holding the target, cut to start there.
    reservoirStart = frame;
    reservoirLength = 0;
    gotFrame = false;
    finished = false;

    // A successful seek decodes the target frame through the write callback, which fills the
    // reservoir from frame.
    if (FLAC__stream_decoder_seek_absolute (d, (FLAC__uint64) frame) && gotFrame)
    {
        reservoirStart = frame;
        return true;
    }

    // A failed seek stops decoding, so reads return zeros until a later seek succeeds.
    finished = true;
    return false;
}

// Always returns true; whatever cannot be decoded is returned as zeros.
bool FlacInputReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    auto clearFrom = [&] (int offset)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
                juce::zeromem (destSamples[ch] + startOffsetInDestBuffer + offset, sizeof (int) * (size_t) (numSamples - offset));
    };

    // Sequential reads continue from the last frame; anything else seeks.
    const auto reservoirEnd = reservoirStart + reservoirLength;

    // A start inside the reservoir or exactly at its end continues without a seek. With the
    // reservoir at 4096 to 8191, a read from 8192 decodes the next frame. A failed seek zeroes the
    // whole request.
    if ((startSampleInFile < reservoirStart || startSampleInFile > reservoirEnd) && ! seekTo (startSampleInFile))
    {
        clearFrom (0);
        return true;
    }

    int done = 0;

    while (done < numSamples)
    {
        const auto position = startSampleInFile + done;

        if (position >= reservoirStart + reservoirLength && ! decodeNextFrame())
            break;

        // Stops if the frame just decoded does not cover the wanted position.
        if (position < reservoirStart || position >= reservoirStart + reservoirLength)
            break;

        const auto offset = (int) (position - reservoirStart);
        const auto count = juce::jmin (numSamples - done, reservoirLength - offset);

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
            {
                // Destination channels beyond the file's own repeat its last channel, so a mono
                // file fills both sides of a stereo buffer.
                const auto sourceChannel = juce::jmin (ch, (int) numChannels - 1);
                std::memcpy (destSamples[ch] + startOffsetInDestBuffer + done,
                             reservoir.get() + (size_t) sourceChannel * (size_t) reservoirCapacity + offset,
                             sizeof (int) * (size_t) count);
            }

        done += count;
    }

    // Zeroes whatever the decoder could not supply, for example past the end of the stream.
    if (done < numSamples)
        clearFrom (done);

    return true;
}

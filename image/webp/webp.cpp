/*
 * Decodes a WebP file held whole in memory. read_webp clears the previous result and hands the
 * bytes, through decode_in_memory, to decode. decode asks libwebp for the file's features, refuses
 * animation and sizes a GenericImage. It then decodes straight into that image's bitmap, makes the
 * alpha byte opaque and takes the first ICCP chunk through the demuxer. A failure leaves no image
 * and no profile, with message_ naming libwebp's status in words.
 */
#include "image/webp/webp.h"

#include "image/whole_stream.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace vemora {

namespace {

constexpr unsigned kRiffHeaderBytes = 12; // "RIFF", the size, "WEBP"

// libwebp reports a status code, no text: its enumerator's meaning in words.
const char* status_words(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "not enough data";
    default:
        return "unknown status";
    }
}

struct DemuxFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

} // namespace

// Only bytes 0 to 3 and 8 to 11 are compared; the RIFF size between them is not checked. A stream
// shorter than 12 bytes is not WebP.
bool dxWebP::is_webp(dxStream& stream)
{
    const std::vector<unsigned char> b = stream_head(stream, kRiffHeaderBytes);
    return b.size() == kRiffHeaderBytes && std::memcmp(b.data(), "RIFF", 4) == 0 &&
           std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

bool dxWebP::read_webp(dxStream& stream, const DecodeOptions& options)
{
    image.dispose();
    profile.clear();
    if (decode_in_memory(stream, &message_, [&](const std::vector<unsigned char>& bytes) { return decode(bytes, options); }))
        return true;
    // These are cleared again on failure, so neither a previous file's result nor a half-made one
    // remains.
    image.dispose();
    profile.clear();
    return false;
}

bool dxWebP::decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options)
{
    WebPDecoderConfig config;
    // This call fails only when the library does not match the header it was built with; the
    // failure is reported as an invalid parameter.
    if (!WebPInitDecoderConfig(&config)) {
        message_ = status_words(VP8_STATUS_INVALID_PARAM);
        return false;
    }
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
    if (status != VP8_STATUS_OK) {
        message_ = status_words(status);
        return false;
    }
    if (config.input.has_animation) {
        message_ = "an animated WebP is not read";
        return false;
    }
    BitmapFormat f;
    f.width = config.input.width;
    f.height = config.input.height;
    f.color_mode = BitmapFormat::modeRGB;
    f.channel_count = 3;
    f.channel_offset = 0;
    f.bytes_per_channel = 1;
    f.bytes_per_pixel = options.rgb8_padded ? 4 : 3;
    f.row_bytes = f.width * f.bytes_per_pixel; // WebP caps a side at 16383 pixels
    // A side of 0 or less, or a buffer above the pixel limit, is refused before anything is
    // allocated.
    if (f.width <= 0 || f.height <= 0 || f.byte_size() > max_pixel_buffer_bytes()) {
        message_ = status_words(VP8_STATUS_OUT_OF_MEMORY);
        return false;
    }
    PointerHolder<GenericImage> fresh(new GenericImage);
    fresh->create_unfilled(f);

    // RGBA matches the 4-byte padded pixel. libwebp writes into the image's own bitmap,
    // `row_bytes` apart, and allocates no output of its own.
    config.output.colorspace = options.rgb8_padded ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = fresh->get_bitmap();
    config.output.u.RGBA.stride = f.row_bytes;
    config.output.u.RGBA.size = f.byte_size();
    // Threads are used unless exactly one is asked for.
    config.options.use_threads = options.threads != 1;
    status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        message_ = status_words(status);
        return false;
    }
    // The fourth byte is the file's alpha (255 without one): alpha is never kept.
    if (options.rgb8_padded && config.input.has_alpha) {
        // Rows are exactly width × 4 bytes with no padding, so pixel i's alpha is byte 4i + 3
        // across the whole image.
        unsigned char* p = fresh->get_bitmap();
        const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
        for (std::size_t i = 0; i < n; ++i)
            p[i * 4 + 3] = 255;
    }

    WebPData data{bytes.data(), bytes.size()};
    // The demuxer reads the same bytes. A demuxer that cannot be made, or a file without the ICCP
    // flag, leaves the profile empty while the image is still returned.
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
    WebPChunkIterator chunk;
    if (demux && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) &&
        WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    image = fresh;
    return true;
}

} // namespace vemora

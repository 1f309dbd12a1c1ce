#include "image/png/png.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace vemora {

namespace {

bool host_little()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

extern "C" void png_error_hook(png_structp png, png_const_charp message)
{
    static_cast<dxPNG*>(png_get_error_ptr(png))->keep_message(message);
    png_longjmp(png, 1);
}

extern "C" void png_warning_hook(png_structp png, png_const_charp message)
{
    static_cast<dxPNG*>(png_get_error_ptr(png))->keep_message(message);
}

// libpng's input: the file the stream has open, read from its start through a buffer at offsets
// of its own (the stream's position is not touched). Plain data: libpng jumps over its users.
constexpr std::size_t kSourceBytes = 64 * 1024;
struct StreamSource {
    const dxStream* stream;
    unsigned long long offset; // of the byte after the buffer
    std::size_t next, end;     // what the buffer holds unread
    unsigned char buffer[kSourceBytes];
};

// Whether all n bytes came, as libpng's stdio reading wants them.
bool read_source(StreamSource* src, unsigned char* dst, std::size_t n) noexcept
{
    try {
        while (n > 0) {
            if (src->next == src->end) {
                const unsigned long got = src->stream->read_at(src->offset, src->buffer, kSourceBytes);
                if (got == 0)
                    return false;
                src->offset += got;
                src->next = 0;
                src->end = got;
            }
            const std::size_t take = std::min(n, src->end - src->next);
            std::memcpy(dst, src->buffer + src->next, take);
            src->next += take;
            dst += take;
            n -= take;
        }
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" void png_read_hook(png_structp png, png_bytep data, png_size_t length)
{
    if (!read_source(static_cast<StreamSource*>(png_get_io_ptr(png)), data, length))
        png_error(png, "Read Error");
}

// The gAMA and cHRM chunks, as libpng took them (it drops values out of range and chromaticities
// that make no colours).
void keep_colour_chunks(png_structp png, png_infop info, dxPNG* host)
{
    png_fixed_point gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA_fixed(png, info, &gamma) && gamma > 0)
        host->set_file_gamma(gamma / double(PNG_FP_1));
    png_fixed_point c[8] = {};
    if (png_get_valid(png, info, PNG_INFO_cHRM) &&
        png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
        double xy[8];
        for (int i = 0; i < 8; ++i)
            xy[i] = c[i] / double(PNG_FP_1);
        host->set_chromaticities(xy);
    }
}

// The frame libpng's error handler jumps back to while the header is read and the transforms
// are set: it owns no object with a destructor. `format` is the format of the decoded rows,
// `passes` the passes over them (7 for Adam7).
bool start_decoder(png_structp png, png_infop info, StreamSource* source, dxPNG* host, BitmapFormat* format,
                   int* passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, png_read_hook);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16 && host_little())
        png_set_swap(png);
    const bool rgb8 = (color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_PALETTE) && depth <= 8;
    const bool pad = rgb8 && host->pad_rgb();
    if (pad)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &data, &length) && data && length)
        host->keep_profile(data, length);
    int intent = 0;
    if (png_get_sRGB(png, info, &intent))
        host->set_srgb();
    keep_colour_chunks(png, info, host);
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit))
        host->set_resolution(png_resolution(ppmX, ppmY, unit));

    const int channels = png_get_channels(png, info);
    const int bytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    BitmapFormat& f = *format;
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    const bool grey = (color & PNG_COLOR_MASK_COLOR) == 0;
    f.color_mode = grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB;
    f.channel_count = pad ? 3 : channels;
    f.channel_offset = 0;
    f.bytes_per_channel = bytes;
    f.bytes_per_pixel = channels * bytes;
    f.row_bytes = static_cast<int32_t>(static_cast<uint64_t>(width) * static_cast<uint64_t>(f.bytes_per_pixel));
    return static_cast<uint64_t>(f.row_bytes) == png_get_rowbytes(png, info);
}

// `count` rows of every pass into `out`, rows `stride` bytes apart; interlaced files: each pass
// fills in the rows the earlier passes left. The frame libpng's error handler jumps back to
// while rows are decoded.
bool read_passes(png_structp png, unsigned char* out, std::size_t stride, png_uint_32 count, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int p = 0; p < passes; ++p)
        for (png_uint_32 y = 0; y < count; ++y)
            png_read_row(png, out + static_cast<std::size_t>(y) * stride, nullptr);
    return true;
}

// The whole image, decoded into the host's image.
bool run_decoder(png_structp png, png_infop info, StreamSource* source, dxPNG* host)
{
    BitmapFormat f;
    int passes = 1;
    return start_decoder(png, info, source, host, &f, &passes) && host->make_image(f) &&
           read_passes(png, host->image_bitmap(), static_cast<std::size_t>(f.row_bytes),
                       static_cast<png_uint_32>(f.height), passes);
}

} // namespace

// libpng's reader and its source while rows are read band by band.
struct dxPNG::Decoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    StreamSource source;
    uint32_t next = 0, height = 0;
};

bool dxPNG::begin_rows(const dxStream& stream, const DecodeOptions& options, BitmapFormat* format)
{
    end_rows();
    options_ = options;
    if (!stream.isOpened())
        return false; // files only
    auto* d = new (std::nothrow) Decoding;
    if (!d)
        return false;
    decoding_ = d;
    d->source.stream = &stream;
    d->source.offset = 0;
    d->source.next = d->source.end = 0;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, png_error_hook, png_warning_hook);
    d->info = d->png ? png_create_info_struct(d->png) : nullptr;
    int passes = 0;
    bool ok = false;
    if (d->png && d->info) {
        png_set_user_limits(d->png, 0x7FFFFFFF, 0x7FFFFFFF);
        // Adam7 rows are only whole after the last pass: interlaced files decode whole.
        ok = start_decoder(d->png, d->info, &d->source, this, format, &passes) && passes == 1;
    }
    if (!ok) {
        end_rows();
        return false;
    }
    d->height = static_cast<uint32_t>(format->height);
    return true;
}

bool dxPNG::read_rows(unsigned char* dst, std::size_t stride, uint32_t count)
{
    Decoding* d = decoding_;
    if (!d || count > d->height - d->next)
        return false;
    if (!read_passes(d->png, dst, stride, count, 1)) {
        end_rows();
        return false;
    }
    d->next += count;
    return true;
}

uint32_t dxPNG::next_row() const
{
    return decoding_ ? decoding_->next : 0;
}

void dxPNG::end_rows() noexcept
{
    if (!decoding_)
        return;
    png_destroy_read_struct(decoding_->png ? &decoding_->png : nullptr, decoding_->info ? &decoding_->info : nullptr,
                            nullptr);
    delete decoding_;
    decoding_ = nullptr;
}

dxPNG::~dxPNG()
{
    end_rows();
}

bool dxPNG::is_png(dxStream& stream)
{
    bool answer = false;
    try {
        const long long pos = stream.getPos();
        try {
            stream.setPos(0, true);
            unsigned char b[8];
            stream.read_byte(b, 8);
            answer = png_sig_cmp(b, 0, 8) == 0;
        } catch (...) {
            answer = false;
        }
        stream.setPos(pos, true);
    } catch (...) {
    }
    return answer;
}

bool dxPNG::make_image(const BitmapFormat& format) noexcept
{
    if (format.width <= 0 || format.height <= 0 || format.byte_size() > max_pixel_buffer_bytes())
        return false;
    try {
        PointerHolder<GenericImage> fresh(new GenericImage);
        fresh->create_unfilled(format);
        image = fresh;
        return true;
    } catch (...) {
        return false;
    }
}

bool dxPNG::keep_profile(const unsigned char* data, std::size_t length) noexcept
{
    try {
        profile.assign(data, data + length);
        return true;
    } catch (...) {
        profile.clear();
        return false;
    }
}

void dxPNG::keep_message(const char* text) noexcept
{
    try {
        message_ = text ? text : "";
    } catch (...) {
    }
}

bool dxPNG::read_png(dxStream& stream, const DecodeOptions& options)
{
    options_ = options;
    file_gamma_ = 0;
    has_chromaticities = false;
    resolution_ = {};
    if (!stream.isOpened())
        return false; // files only
    std::unique_ptr<StreamSource> source(new (std::nothrow) StreamSource);
    if (!source)
        return false;
    source->stream = &stream;
    source->offset = 0;
    source->next = source->end = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, png_error_hook, png_warning_hook);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info) {
        // No limit of libpng's own beyond the machine's memory, which make_image checks.
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        ok = run_decoder(png, info, source.get(), this);
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    if (!ok)
        image.dispose();
    return ok;
}

} // namespace vemora

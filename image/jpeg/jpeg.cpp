#include "image/jpeg/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace vemora {

dxJPEG::IdMapHolder dxJPEG::singleIdChecker_;
const unsigned char dxJPEG::icc_profile_sign_[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

namespace {

// libjpeg's error manager with the jump buffer right behind it, and the last message libjpeg
// gave (an error, or the first warning), kept for the caller rather than printed.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's source over the file the stream has open, read from its start at offsets of its
// own (the stream's position is not touched), as libjpeg's stdio source reads a FILE: at the
// end a fake EOI marker with a warning, and an error when there is no byte at all.
constexpr std::size_t kSourceBytes = 64 * 1024;
struct StreamSource {
    jpeg_source_mgr pub;
    const dxStream* stream;
    unsigned long long offset;
    bool start_of_file;
    JOCTET buffer[kSourceBytes];
};

} // namespace

// Everything the decoding frame works with, plain data only.
struct dxJPEG::Decoding {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    StreamSource source;
    dxJPEG* host;
    const uint32_t* markers;
    std::size_t marker_count;
    bool invert; // CMYK stored inverted
};

namespace {

extern "C" void source_init(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    src->offset = 0;
    src->start_of_file = true;
}

unsigned long read_source(StreamSource* src) noexcept
{
    try {
        return src->stream->read_at(src->offset, src->buffer, kSourceBytes);
    } catch (...) {
        return 0; // a read error ends the data, as for stdio
    }
}

extern "C" boolean source_fill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
    std::size_t n = read_source(src);
    src->offset += n;
    if (n == 0) {
        if (src->start_of_file)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->start_of_file = false;
    return TRUE;
}

extern "C" void source_skip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

extern "C" void source_term(j_decompress_ptr) {}

using Decoding = dxJPEG::Decoding;

extern "C" void keep_message(j_common_ptr cinfo)
{
    (*cinfo->err->format_message)(cinfo, reinterpret_cast<ErrorManager*>(cinfo->err)->message);
}

extern "C" void error_exit_hook(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Pulls length bytes from the source manager; a source without data fails through libjpeg's
// error exit. No object with a destructor lives here: the error exit jumps over this frame.
void read_marker_data(unsigned char* dst, j_decompress_ptr cinfo, std::size_t length)
{
    jpeg_source_mgr* src = cinfo->src;
    while (length > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const std::size_t n = length < src->bytes_in_buffer ? length : src->bytes_in_buffer;
        if (dst) {
            std::memcpy(dst, src->next_input_byte, n);
            dst += n;
        }
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        length -= n;
    }
}

// The marker processor. Its payload goes straight into a chunk the reader already holds, so
// a failure inside libjpeg leaves nothing behind in this frame.
extern "C" boolean dxJPEG_read_marker(j_decompress_ptr cinfo)
{
    dxJPEG* reader = dxJPEG::get_host(cinfo);
    unsigned char len[2];
    read_marker_data(len, cinfo, 2);
    const unsigned length = static_cast<unsigned>(len[0]) << 8 | len[1];
    if (length < 2)
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    unsigned char* data = reader ? reader->new_chunk(static_cast<uint32_t>(cinfo->unread_marker), length - 2) : nullptr;
    if (reader && !data && length > 2)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    read_marker_data(data, cinfo, length - 2);
    return TRUE;
}

// The frame that libjpeg's error exit jumps back to while the header is read and the
// decompressor started. It owns no object with a destructor (a longjmp would skip them).
// `format` is the format of the decoded rows.
bool start_decoder(Decoding* d, BitmapFormat* format)
{
    if (setjmp(d->err.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    d->source.pub.init_source = source_init;
    d->source.pub.fill_input_buffer = source_fill;
    d->source.pub.skip_input_data = source_skip;
    d->source.pub.resync_to_restart = jpeg_resync_to_restart;
    d->source.pub.term_source = source_term;
    d->source.pub.bytes_in_buffer = 0;
    d->source.pub.next_input_byte = nullptr;
    d->cinfo.src = &d->source.pub;
    for (std::size_t i = 0; i < d->marker_count; ++i)
        jpeg_set_marker_processor(&d->cinfo, static_cast<int>(d->markers[i]), dxJPEG_read_marker);
    jpeg_read_header(&d->cinfo, TRUE);
    if (d->cinfo.saw_JFIF_marker)
        d->host->set_resolution(jfif_resolution(d->cinfo.density_unit, d->cinfo.X_density, d->cinfo.Y_density));
    // Padded RGB straight from libjpeg's colour conversion: RGBA output sets the fourth byte
    // to 0xFF (RGBX would leave it undefined). The mode stays RGB.
    const int32_t mode = dxJPEG::get_pixel_color_by_jpeg_color(d->cinfo.out_color_space);
#ifdef JCS_ALPHA_EXTENSIONS
    if (mode == BitmapFormat::modeRGB && d->host->pad_rgb())
        d->cinfo.out_color_space = JCS_EXT_RGBA;
#endif
    jpeg_start_decompress(&d->cinfo);

    jpeg_decompress_struct& c = d->cinfo;
    d->invert = mode == BitmapFormat::modeCMYK && d->host->invert();
    BitmapFormat& f = *format;
    f.width = static_cast<int32_t>(c.output_width);
    f.height = static_cast<int32_t>(c.output_height);
    f.row_bytes = static_cast<int32_t>(c.output_width * static_cast<unsigned>(c.output_components));
    f.color_mode = mode;
    f.channel_count = mode == BitmapFormat::modeRGB ? 3 : c.output_components;
    f.channel_offset = 0;
    f.bytes_per_channel = 1;
    f.bytes_per_pixel = c.output_components;
    return true;
}

// The next `count` rows, in order, into `out` (rows `stride` bytes apart), as libjpeg gives a
// few at a time; after the last row the decompressor is finished. The frame libjpeg's error
// exit jumps back to while rows are decoded.
bool read_scanlines(Decoding* d, unsigned char* out, std::size_t stride, unsigned count)
{
    if (setjmp(d->err.jump))
        return false;
    jpeg_decompress_struct& c = d->cinfo;
    if (count > c.output_height - c.output_scanline)
        return false;
    const std::size_t row_bytes = static_cast<std::size_t>(c.output_width) * static_cast<unsigned>(c.output_components);
    const JDIMENSION end = c.output_scanline + count;
    const JDIMENSION first = c.output_scanline;
    while (c.output_scanline < end) {
        JSAMPROW rows[4];
        const unsigned want = std::min<unsigned>(4, end - c.output_scanline);
        for (unsigned r = 0; r < want; ++r)
            rows[r] = out + static_cast<std::size_t>(c.output_scanline - first + r) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&c, rows, want);
        if (d->invert)
            for (JDIMENSION r = 0; r < got; ++r)
                for (std::size_t i = 0; i < row_bytes; ++i)
                    rows[r][i] = static_cast<JSAMPLE>(255 - rows[r][i]);
    }
    if (c.output_scanline == c.output_height)
        jpeg_finish_decompress(&c);
    return true;
}

} // namespace

namespace {

// The registry is reached from every thread that decodes a JPEG (the window's images decode in
// the background).
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

dxJPEG::dxJPEG() = default;

dxJPEG::~dxJPEG()
{
    end_rows();
    std::lock_guard<std::mutex> lock(registryMutex());
    id_map_ref.dispose();
    // The last reader gone, the registry goes too.
    if (singleIdChecker_.getUseCount() == 1)
        singleIdChecker_.dispose();
}

bool dxJPEG::is_jpeg(dxStream& stream)
{
    bool answer = false;
    try {
        const long long pos = stream.getPos();
        try {
            stream.setPos(0, true);
            unsigned char b[2];
            stream.read_byte(b, 2);
            answer = b[0] == 0xFF && b[1] == 0xD8;
        } catch (...) {
            answer = false;
        }
        stream.setPos(pos, true);
    } catch (...) {
    }
    return answer;
}

std::vector<uint32_t> dxJPEG::get_icc_profile_marker()
{
    return {JPEG_APP0 + 2};
}

int32_t dxJPEG::get_pixel_color_by_jpeg_color(int jpeg_color_space)
{
    switch (jpeg_color_space) {
    case JCS_GRAYSCALE:
        return BitmapFormat::modeGray;
    case JCS_RGB:
        return BitmapFormat::modeRGB;
    case JCS_CMYK:
        return BitmapFormat::modeCMYK;
    default:
        return BitmapFormat::modeUndefined;
    }
}

void dxJPEG::register_id_checker(const jpeg_decompress_struct* cinfo)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (!singleIdChecker_.get())
        singleIdChecker_ = IdMapHolder(new IdMap);
    if (!id_map_ref.get())
        id_map_ref = singleIdChecker_;
    (*singleIdChecker_.get())[cinfo] = this;
}

void dxJPEG::unregister_id_checker(const jpeg_decompress_struct* cinfo)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (singleIdChecker_.get())
        singleIdChecker_.get()->erase(cinfo);
}

dxJPEG* dxJPEG::get_host(const jpeg_decompress_struct* cinfo)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    IdMap* map = singleIdChecker_.get();
    if (!map)
        return nullptr;
    const IdMap::const_iterator it = map->find(cinfo);
    return it == map->end() ? nullptr : it->second;
}

bool dxJPEG::make_image(const BitmapFormat& format) noexcept
{
    if (format.byte_size() > max_pixel_buffer_bytes())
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

unsigned char* dxJPEG::new_chunk(uint32_t marker, std::size_t length) noexcept
{
    try {
        Chunk c;
        c.marker = marker;
        c.data.resize(length);
        chunks.push_back(std::move(c));
        return length ? chunks.back().data.data() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool dxJPEG::read_jpeg(const std::vector<uint32_t>& markers, dxStream& stream, const DecodeOptions& options)
{
    BitmapFormat f;
    bool ok = begin_rows(markers, stream, options, &f) && make_image(f) &&
              read_rows(image_bitmap(), static_cast<std::size_t>(f.row_bytes), static_cast<uint32_t>(f.height));
    end_rows();
    if (!ok)
        image.dispose();
    return ok;
}

bool dxJPEG::begin_rows(const std::vector<uint32_t>& markers, const dxStream& stream, const DecodeOptions& options,
                        BitmapFormat* format)
{
    end_rows();
    options_ = options;
    message_.clear();
    if (!stream.isOpened())
        return false; // files only
    try {
        markers_ = markers;
    } catch (...) {
        return false;
    }
    // Heap-held so that its address, the registry key, stays fixed; plain data throughout.
    auto* d = new (std::nothrow) Decoding;
    if (!d)
        return false;
    std::memset(d, 0, sizeof *d);
    d->source.stream = &stream;
    d->host = this;
    d->markers = markers_.data();
    d->marker_count = markers_.size();
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = error_exit_hook;
    d->err.pub.output_message = keep_message;
    decoding_ = d;
    bool ok = false;
    try {
        register_id_checker(&d->cinfo);
        ok = start_decoder(d, format);
    } catch (...) {
        ok = false;
    }
    keep_libjpeg_message();
    if (!ok)
        end_rows();
    return ok;
}

bool dxJPEG::read_rows(unsigned char* dst, std::size_t stride, uint32_t count)
{
    if (!decoding_)
        return false;
    const bool ok = read_scanlines(decoding_, dst, stride, count);
    keep_libjpeg_message();
    if (!ok)
        end_rows();
    return ok;
}

uint32_t dxJPEG::next_row() const
{
    return decoding_ ? decoding_->cinfo.output_scanline : 0;
}

uint32_t dxJPEG::band_rows() const
{
    // An MCU row: libjpeg decodes that many rows at once.
    return decoding_ ? static_cast<uint32_t>(std::max(1, decoding_->cinfo.max_v_samp_factor) * DCTSIZE) : 1;
}

void dxJPEG::keep_libjpeg_message() noexcept
{
    try {
        if (decoding_)
            message_ = decoding_->err.message;
    } catch (...) {
        message_.clear();
    }
}

void dxJPEG::end_rows() noexcept
{
    if (!decoding_)
        return;
    jpeg_destroy_decompress(&decoding_->cinfo);
    unregister_id_checker(&decoding_->cinfo);
    delete decoding_;
    decoding_ = nullptr;
}

bool dxJPEG::get_icc_profile(std::vector<unsigned char>& bytes)
{
    std::vector<bool> used(chunks.size(), false);
    unsigned count = 1;
    for (unsigned i = 1; i <= count; ++i) {
        std::size_t found = chunks.size();
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const std::vector<unsigned char>& d = chunks[k].data;
            if (d.size() > 14 && std::memcmp(d.data(), icc_profile_sign_, 12) == 0 && d[12] == i) {
                found = k;
                break;
            }
        }
        if (found == chunks.size())
            return false;
        const std::vector<unsigned char>& d = chunks[found].data;
        bytes.insert(bytes.end(), d.begin() + 14, d.end());
        used[found] = true;
        if (i == 1)
            count = d[13] ? d[13] : 1;
    }
    std::vector<Chunk> rest;
    for (std::size_t k = 0; k < chunks.size(); ++k)
        if (!used[k])
            rest.push_back(std::move(chunks[k]));
    chunks.swap(rest);
    return true;
}

} // namespace vemora

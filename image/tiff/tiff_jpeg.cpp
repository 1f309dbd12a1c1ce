// JPEG-compressed strips and tiles of TIFF (compression 7, TIFF Technical Note 2): each chunk is
// an abbreviated JPEG stream whose tables may come from the JPEGTables tag; its colour space is
// the one the photometric interpretation names, not a guess from markers.
#include "image/tiff/codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace vemora::nsp_TiffCodecs {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// One decompressor per thread, kept from chunk to chunk: making one for every strip of 16 rows
// and reading the rows one by one cost about a tenth of the decode. libjpeg keeps every table a
// stream defined across jpeg_abort, so a kept decompressor must not let one chunk see another's
// tables: it is kept only for the same JPEGTables (read again before every chunk) and only while
// no chunk has defined a table slot those tables leave empty. Otherwise a chunk that lacks a
// table could borrow one from whatever that thread decoded before, and its result would depend
// on the order of the work.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool live = false;
    bool fresh = false;
    uint32_t slots = 0; // the table slots the JPEGTables fill
    std::vector<unsigned char> tables;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { retire(); }
    void retire()
    {
        if (live)
            jpeg_destroy_decompress(&cinfo);
        live = false;
    }
};

// Everything the decoding frame works with, plain data only: libjpeg's error exit jumps over it.
struct Chunk {
    Decoder* decoder;
    const unsigned char* tables;
    std::size_t tables_length;
    const unsigned char* data;
    std::size_t length;
    unsigned char* dst;
    std::size_t row_bytes;
    std::size_t rows;
    int photometric;
    int components;
};

extern "C" void tiff_jpeg_error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A chunk's warnings are not the user's business; the pixels' equality with libtiff's is tested.
extern "C" void tiff_jpeg_silence(j_common_ptr, int) {}

uint32_t occupied_slots(const jpeg_decompress_struct& c)
{
    uint32_t mask = 0;
    for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        if (c.quant_tbl_ptrs[i])
            mask |= 1u << i;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (c.dc_huff_tbl_ptrs[i])
            mask |= 1u << (8 + i);
        if (c.ac_huff_tbl_ptrs[i])
            mask |= 1u << (16 + i);
    }
    return mask;
}

bool run_chunk(Chunk* k)
{
    Decoder* d = k->decoder;
    if (setjmp(d->err.jump))
        return false;
    jpeg_decompress_struct& c = d->cinfo;
    if (k->tables_length > 0) {
        jpeg_mem_src(&c, k->tables, static_cast<unsigned long>(k->tables_length));
        if (jpeg_read_header(&c, FALSE) != JPEG_HEADER_TABLES_ONLY)
            return false;
    }
    if (d->fresh) {
        d->slots = occupied_slots(c);
        d->fresh = false;
    }
    jpeg_mem_src(&c, k->data, static_cast<unsigned long>(k->length));
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (k->photometric) {
    case 6: // YCbCr
        c.jpeg_color_space = JCS_YCbCr;
        c.out_color_space = JCS_RGB;
        break;
    case 2: // RGB stored as such
        c.jpeg_color_space = JCS_RGB;
        c.out_color_space = JCS_RGB;
        break;
    case 5:
        c.jpeg_color_space = JCS_CMYK;
        c.out_color_space = JCS_CMYK;
        break;
    default:
        c.jpeg_color_space = JCS_GRAYSCALE;
        c.out_color_space = JCS_GRAYSCALE;
        break;
    }
    jpeg_start_decompress(&c);
    const std::size_t width = static_cast<std::size_t>(c.output_width) * static_cast<std::size_t>(c.output_components);
    if (c.output_components != k->components || width < k->row_bytes || c.output_height < k->rows)
        return false;
    // Several rows a call, straight into place; a chunk wider than the rows it fills (a padded
    // tile) goes through a few rows of its own width, each row cut.
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW place[kBatch];
    const bool direct = width == k->row_bytes;
    JSAMPARRAY own = direct ? nullptr
                            : (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                     static_cast<JDIMENSION>(width), kBatch);
    for (std::size_t r = 0; r < k->rows;) {
        const JDIMENSION want = static_cast<JDIMENSION>(std::min<std::size_t>(kBatch, k->rows - r));
        for (JDIMENSION i = 0; i < want; ++i)
            place[i] = direct ? k->dst + (r + i) * k->row_bytes : own[i];
        const JDIMENSION got = jpeg_read_scanlines(&c, place, want);
        if (got == 0)
            return false;
        if (!direct)
            for (JDIMENSION i = 0; i < got; ++i)
                std::memcpy(k->dst + (r + i) * k->row_bytes, own[i], k->row_bytes);
        r += got;
    }
    jpeg_abort_decompress(&c);
    return true;
}

} // namespace

bool decode_jpeg_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                       std::size_t length, const unsigned char* tables, std::size_t tables_length, int photometric,
                       int components)
{
    thread_local Decoder decoder;
    Decoder* d = &decoder;
    if (d->live && !(d->tables.size() == tables_length &&
                     (tables_length == 0 || std::memcmp(d->tables.data(), tables, tables_length) == 0)))
        d->retire();
    if (!d->live) {
        d->cinfo.err = jpeg_std_error(&d->err.pub);
        d->err.pub.error_exit = tiff_jpeg_error_exit;
        d->err.pub.emit_message = tiff_jpeg_silence;
        if (setjmp(d->err.jump)) {
            // No memory for the decompressor: what was made of it goes (creation zeroes the
            // structure first, so destroying a part made is safe).
            jpeg_destroy_decompress(&d->cinfo);
            return false;
        }
        jpeg_create_decompress(&d->cinfo);
        d->live = true;
        d->fresh = true;
        d->tables.assign(tables, tables + tables_length);
    }
    Chunk k{d, tables, tables_length, src, length, dst, row_bytes, rows, photometric, components};
    const bool ok = run_chunk(&k);
    // A failed chunk leaves the decompressor in any state; a chunk that defined a table slot
    // the JPEGTables leave empty leaves it holding a table the next chunk must not see. (What
    // else a stream sets, restart interval and arithmetic conditioning among it, libjpeg resets
    // at every SOI.)
    if (!ok || d->fresh || occupied_slots(d->cinfo) != d->slots)
        d->retire();
    return ok;
}

} // namespace vemora::nsp_TiffCodecs

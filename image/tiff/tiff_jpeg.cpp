// JPEG-compressed strips and tiles of TIFF (compression 7, TIFF Technical Note 2): each chunk is
// an abbreviated JPEG stream whose tables may come from the JPEGTables tag; its colour space is
// the one the photometric interpretation names, not a guess from markers.
#include "image/tiff/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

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

// Everything the decoding frame works with, plain data only: libjpeg's error exit jumps over it.
struct Chunk {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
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

bool run_chunk(Chunk* k)
{
    if (setjmp(k->err.jump))
        return false;
    jpeg_decompress_struct& c = k->cinfo;
    if (k->tables_length > 0) {
        jpeg_mem_src(&c, k->tables, static_cast<unsigned long>(k->tables_length));
        if (jpeg_read_header(&c, FALSE) != JPEG_HEADER_TABLES_ONLY)
            return false;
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
    if (c.output_components != k->components ||
        static_cast<std::size_t>(c.output_width) * static_cast<std::size_t>(c.output_components) < k->row_bytes ||
        c.output_height < k->rows)
        return false;
    // The chunk may be wider than the rows it fills (tiles are padded): each row is cut.
    JSAMPARRAY row = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                            c.output_width * static_cast<JDIMENSION>(c.output_components), 1);
    for (std::size_t r = 0; r < k->rows; ++r) {
        if (jpeg_read_scanlines(&c, row, 1) != 1)
            return false;
        std::memcpy(k->dst + r * k->row_bytes, row[0], k->row_bytes);
    }
    jpeg_abort_decompress(&c);
    return true;
}

} // namespace

bool decode_jpeg_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* src,
                       std::size_t length, const unsigned char* tables, std::size_t tables_length, int photometric,
                       int components)
{
    Chunk* k = new Chunk();
    k->cinfo.err = jpeg_std_error(&k->err.pub);
    k->err.pub.error_exit = tiff_jpeg_error_exit;
    k->err.pub.emit_message = tiff_jpeg_silence;
    k->tables = tables;
    k->tables_length = tables_length;
    k->data = src;
    k->length = length;
    k->dst = dst;
    k->row_bytes = row_bytes;
    k->rows = rows;
    k->photometric = photometric;
    k->components = components;
    bool ok = false;
    if (!setjmp(k->err.jump)) {
        jpeg_create_decompress(&k->cinfo);
        ok = run_chunk(k);
    }
    jpeg_destroy_decompress(&k->cinfo);
    delete k;
    return ok;
}

} // namespace vemora::nsp_TiffCodecs

#include "image/png/png_writer.h"

#include <png.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace vemora {

namespace {

struct PngFailure {
    char message[200] = {};
    char warning[200] = {}; // the last warning, e.g. why a profile was left out
    bool profileLeftOut = false;
};

void onPngError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->warning, sizeof failure->warning, "%s", message);
}

// The libpng part (signature, header and profile), kept apart from anything with a destructor:
// its errors leave by longjmp. The pixels follow as IDAT chunks written below.
bool encodeHeader(std::FILE* file, const RowSource& f, const std::vector<unsigned char>& profile,
                  const char* profileName, PngFailure* failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onPngError, onPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!profile.empty()) {
        // A profile libpng refuses is a warning, not the end of the proof; libpng checks it
        // again as it writes the chunk (an sRGB profile it knows is written "instead of" the
        // sRGB chunk), so the leniency lasts until the header is written.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, profileName, PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
        failure->profileLeftOut = png_get_valid(png, info, PNG_INFO_iCCP) == 0;
    }
    png_write_info(png, info);
    png_set_benign_errors(png, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Filtered bytes per independently deflated piece: large enough that the flush marker, the
// lost window and the one row converted twice (the row above a piece) cost nothing measurable,
// small enough that every core gets many pieces.
constexpr std::size_t kDeflateChunkBytes = 1024 * 1024;

// Paeth residuals (PNG filter type 4) of all four bytes of each pixel of an RGBx row into
// `out`. Every predictor input is an unfiltered byte, so the pixels are independent: eight
// bytes at a time in 16-bit lanes where SSE2 is there (every x86-64).
void paethResiduals(unsigned char* out, const unsigned char* row, const unsigned char* up, int32_t width)
{
    const int32_t n = width * 4;
    for (int32_t i = 0; i < 4 && i < n; ++i)
        out[i] = static_cast<unsigned char>(row[i] - up[i]); // no left pixel: the one above
    int32_t i = 4;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto load8 = [zero](const unsigned char* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto abs16 = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load8(row + i - 4), b = load8(up + i), c = load8(up + i - 4), r = load8(row + i);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
        const __m128i res = _mm_and_si128(_mm_sub_epi16(r, pred), _mm_set1_epi16(0xFF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(res, zero));
    }
#endif
    for (; i < n; ++i) {
        const int a = row[i - 4], b = up[i], c = up[i - 4];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        out[i] = static_cast<unsigned char>(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
    }
}

// Rows [y0, y1) filtered and deflated as a piece of one zlib stream: raw deflate ending on a
// full flush (byte-aligned, nothing referring back), or on the final block for the last piece.
// Pieces made this way can be joined in order, as parallel gzip tools do. Run-length matching
// at level 1 suits filtered photographs and flat artwork alike and runs near memory speed.
void deflateRows(const RowSource& page, int32_t y0, int32_t y1, bool last, ChunkBytes* out, uLong* adler)
{
    const std::size_t rowBytes = static_cast<std::size_t>(page.width) * 3 + 1;
    std::vector<unsigned char> filtered(rowBytes * static_cast<std::size_t>(y1 - y0));
    std::vector<unsigned char> scratch, residuals(static_cast<std::size_t>(page.width) * 4);
    const std::vector<unsigned char> zeros(y0 == 0 ? residuals.size() : 0);
    std::size_t stride = 0;
    const int32_t above = y0 > 0 ? 1 : 0; // the row above the piece, for the predictor
    const unsigned char* rows = page.rows(y0 - above, y1, &scratch, &stride) + above * stride;
    for (int32_t y = y0; y < y1; ++y) {
        const unsigned char* row = rows + static_cast<std::size_t>(y - y0) * stride;
        paethResiduals(residuals.data(), row, y ? row - stride : zeros.data(), page.width);
        unsigned char* o = &filtered[rowBytes * static_cast<std::size_t>(y - y0)];
        *o++ = 4;
        for (int32_t x = 0; x < page.width; ++x, o += 3)
            std::memcpy(o, &residuals[static_cast<std::size_t>(x) * 4], 3);
    }
    *adler = adler32(adler32(0, nullptr, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE);
    out->resize(deflateBound(&z, filtered.size()) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    for (;;) {
        const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        if ((last && r == Z_STREAM_END) || (!last && z.avail_out > 0 && z.avail_in == 0))
            break;
        const std::size_t used = out->size() - z.avail_out;
        out->resize(out->size() * 2);
        z.next_out = out->data() + used;
        z.avail_out = static_cast<uInt>(out->size() - used);
    }
    out->resize(out->size() - z.avail_out);
    deflateEnd(&z);
}

void putBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24), p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8), p[3] = static_cast<unsigned char>(v);
}

// A PNG chunk whose data is the pieces one after the other.
bool writePngChunk(std::FILE* file, const char* type, std::initializer_list<std::pair<const unsigned char*, std::size_t>> pieces)
{
    std::size_t length = 0;
    for (const auto& p : pieces)
        length += p.second;
    unsigned char head[8];
    putBE32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    bool ok = std::fwrite(head, 1, 8, file) == 8;
    for (const auto& p : pieces) {
        crc = crc32(crc, p.first, static_cast<uInt>(p.second));
        ok = ok && std::fwrite(p.first, 1, p.second, file) == p.second;
    }
    unsigned char tail[4];
    putBE32(tail, static_cast<uint32_t>(crc));
    return ok && std::fwrite(tail, 1, 4, file) == 4;
}

// The pixels as IDAT chunks, one a deflated piece, made on `threads` threads: one zlib stream
// whose checksum is the pieces' checksums combined. The pieces depend on the rows alone, so
// the file is the same for any number of threads.
bool writePixels(std::FILE* file, const RowSource& page, unsigned threads)
{
    const RowSource& f = page;
    const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 3 + 1;
    const int32_t rows = static_cast<int32_t>(std::max<std::size_t>(1, kDeflateChunkBytes / rowBytes));
    const std::size_t count = static_cast<std::size_t>((f.height + rows - 1) / rows);
    std::vector<uLong> adlers(count);
    uLong adler = adler32(0, nullptr, 0);
    static const unsigned char kZlibHeader[2] = {0x78, 0x01}; // deflate, 32 KB window, fastest
    return ordered_chunks(
        count, threads,
        [&](std::size_t k, ChunkBytes* out) {
            const int32_t y0 = static_cast<int32_t>(k) * rows;
            deflateRows(page, y0, std::min(y0 + rows, f.height), k + 1 == count, out, &adlers[k]);
        },
        [&](std::size_t k, const ChunkBytes& piece) {
            const int32_t y0 = static_cast<int32_t>(k) * rows;
            const std::size_t length = rowBytes * static_cast<std::size_t>(std::min(y0 + rows, f.height) - y0);
            adler = adler32_combine(adler, adlers[k], static_cast<z_off_t>(length));
            unsigned char trailer[4];
            putBE32(trailer, static_cast<uint32_t>(adler));
            const bool first = k == 0, last = k + 1 == count;
            return writePngChunk(file, "IDAT",
                                 {{kZlibHeader, first ? 2 : 0}, {piece.data(), piece.size()}, {trailer, last ? 4 : 0}});
        });
}

// PNG profile names are 1 to 79 Latin-1 characters without leading, trailing or double spaces.
std::string pngProfileName(const std::string& description)
{
    std::string name;
    for (unsigned char c : description) {
        const char k = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        if (k == ' ' && (name.empty() || name.back() == ' '))
            continue;
        name += k;
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > 79)
        name.resize(79);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "ICC profile" : name;
}

} // namespace

bool write_png_rgb8(std::FILE* file, const RowSource& image, const std::vector<unsigned char>& profile,
                    const std::string& profileName, unsigned threads, std::string* error, std::string* warning)
{
    PngFailure failure;
    const std::string name = pngProfileName(profileName);
    if (!encodeHeader(file, image, profile, name.c_str(), &failure)) {
        *error = std::string("cannot encode the PNG: ") + failure.message;
        return false;
    }
    if (!writePixels(file, image, threads) || !writePngChunk(file, "IEND", {})) {
        *error = std::strerror(errno);
        return false;
    }
    if (failure.profileLeftOut && warning)
        *warning = std::string("the display profile is not embedded in the PNG: ") +
                   (failure.warning[0] ? failure.warning : "libpng does not take it");
    return true;
}

} // namespace vemora

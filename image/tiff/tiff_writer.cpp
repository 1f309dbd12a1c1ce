/*
 * Writes an 8-bit RGB baseline TIFF, little-endian: the header with a zero placeholder for the
 * IFD's offset, then the strips, then the values too long to sit in an entry, and the IFD last.
 * The strips are packed and compressed through ordered_chunks, with thread_local buffers in each
 * step. Each strip's offset and byte count are recorded as it is written. They become the
 * StripOffsets and StripByteCounts entries. The header's placeholder is overwritten at the end by
 * seeking back to byte 4. The caller must hand over a file positioned at 0.
 */
#include "image/tiff/tiff_writer.h"

#include "image/ordered_chunks.h"
#include "image/tiff/codecs.h"
#include "image/tiff/lzw.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vemora {

using namespace nsp_TiffCodecs;

namespace {

// Uncompressed bytes per strip: a reader holds one strip at a time, the threads get many.
constexpr std::size_t kStripBytes = 64 * 1024;
// libdeflate's level 1: on predicted photographs within a few per cent of level 6 in size, at
// several times its speed.
constexpr int kDeflateLevel = 1;

// TIFF field types and tags used here (TIFF 6.0, section 2 and 8; ICC profile: tag 34675).
enum : uint16_t { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };
enum : uint16_t {
    kTagWidth = 256, kTagLength = 257, kTagBitsPerSample = 258, kTagCompression = 259, kTagPhotometric = 262,
    kTagStripOffsets = 273, kTagSamplesPerPixel = 277, kTagRowsPerStrip = 278, kTagStripByteCounts = 279,
    kTagXResolution = 282, kTagYResolution = 283, kTagPlanarConfig = 284, kTagResolutionUnit = 296,
    kTagPredictor = 317, kTagIccProfile = 34675
};
constexpr uint16_t kPhotometricRGB = 2, kPlanarChunky = 1, kUnitInch = 2, kPredictorHorizontal = 2;

// Little-endian ("II") bytes of the file.
class Out {
public:
    explicit Out(std::FILE* f) : file_(f) {}
    bool bytes(const void* p, std::size_t n)
    {
        // Once a write fails, ok_ stays false and no further bytes are written. The offset still
        // advances, so every offset taken later stays where the layout would have put it.
        if (ok_ && n && std::fwrite(p, 1, n, file_) != n)
            ok_ = false;
        offset_ += n;
        return ok_;
    }
    void u16(uint16_t v) { const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)}; bytes(b, 2); }
    void u32(uint32_t v)
    {
        const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    // The string literal "" holds its terminating zero, so one zero byte pads an odd offset.
    void align() { if (offset_ & 1) bytes("", 1); } // values start on a word boundary
    unsigned long long offset() const { return offset_; }
    bool ok() const { return ok_; }

private:
    std::FILE* file_;
    unsigned long long offset_ = 0;
    bool ok_ = true;
};

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<unsigned char> value; // little-endian, as stored
};

// Two bytes a value for SHORT and four for every other type used here. A RATIONAL therefore takes
// two values, numerator then denominator, eight bytes in all.
std::vector<unsigned char> le(const std::vector<uint32_t>& v, uint16_t type)
{
    std::vector<unsigned char> b;
    for (uint32_t x : v) {
        b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
        if (type != kShort)
            b.push_back(uint8_t(x >> 16)), b.push_back(uint8_t(x >> 24));
    }
    return b;
}

Entry field(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values)
{
    // A RATIONAL's count is its number of pairs: {72, 1} gives count 1 and eight value bytes,
    // which then go out of line.
    const uint32_t count = static_cast<uint32_t>(type == kRational ? values.size() / 2 : values.size());
    return {tag, type, count, le(values, type)};
}

// Rows [y0, y1) as RGB bytes, each row's samples differenced against the pixel before when
// `predict` (TIFF 6.0 section 14, horizontal differencing).
void packRows(const RowSource& image, int32_t y0, int32_t y1, bool predict, std::vector<unsigned char>* out)
{
    // Each thread has its own scratch buffer, for the source to fill when it cannot hand out its
    // rows directly.
    thread_local std::vector<unsigned char> scratch;
    std::size_t stride = 0;
    const unsigned char* rows = image.rows(y0, y1, &scratch, &stride);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    out->resize(rowBytes * static_cast<std::size_t>(y1 - y0));
    for (int32_t y = y0; y < y1; ++y) {
        // Source rows are `stride` bytes apart and pixels `bytes_per_pixel` apart, so a 4-byte
        // pixel loses its fourth byte here.
        const unsigned char* src = rows + static_cast<std::size_t>(y - y0) * stride;
        unsigned char* dst = out->data() + rowBytes * static_cast<std::size_t>(y - y0);
        const int32_t step = image.bytes_per_pixel;
        for (int32_t x = 0; x < image.width; ++x, src += step, dst += 3) {
            // The difference is taken against the previous source pixel and wraps modulo 256. For
            // example, a sample of 10 after 200 is stored as 66. The first pixel of a row is
            // copied unchanged.
            if (predict && x > 0)
                for (int k = 0; k < 3; ++k)
                    dst[k] = static_cast<unsigned char>(src[k] - src[k - step]);
            else
                std::memcpy(dst, src, 3);
        }
    }
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// LZW or Deflate.
void compressStrip(int compression, const std::vector<unsigned char>& raw, ChunkBytes* out)
{
    if (compression == kCompressionLZW) {
        // The reserve is only a first guess at the size; the encoder appends what it produces.
        out->reserve(raw.size() / 2);
        lzw_encode(raw.data(), raw.size(), out);
    } else {
        // Each thread allocates its compressor once, on first use, and keeps it for later strips.
        // The zlib wrapper is what TIFF's Deflate compression expects.
        thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(kDeflateLevel));
        // The buffer is first sized to the worst case, then cut to the length actually produced.
        out->resize(libdeflate_zlib_compress_bound(c.get(), raw.size()));
        out->resize(libdeflate_zlib_compress(c.get(), raw.data(), raw.size(), out->data(), out->size()));
    }
}

} // namespace

bool write_tiff_rgb8(std::FILE* file, const RowSource& image, const std::vector<unsigned char>& profile,
                     int compression, unsigned threads, std::string* error)
{
    const RowSource& f = image;
    const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 3;
    // Rows a strip is 64 KiB divided by the row's bytes, at least 1 and at most the height. For
    // example, a width of 1000 gives 3000-byte rows and 21 rows a strip; a height of 100 then
    // needs (100 + 20) / 21 = 5 strips.
    const int32_t rows = static_cast<int32_t>(std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(rowBytes, 1), 1,
                                                                       static_cast<std::size_t>(std::max(f.height, 1))));
    const std::size_t strips = static_cast<std::size_t>((f.height + rows - 1) / rows);
    // Only compressed strips are predicted, and only then is a Predictor entry added.
    const bool predict = compression != kCompressionNone;
    constexpr unsigned long long kLimit = 0xFFFFFFFFull; // offsets are 32 bits

    Out out(file);
    // "II" marks little-endian order, and '*' is the 42 that follows it in every TIFF header.
    out.bytes("II*\0", 4);
    out.u32(0); // the IFD's offset, set at the end
    std::vector<uint32_t> offsets(strips), counts(strips);
    bool tooLarge = false;
    const bool written = ordered_chunks(
        strips, threads,
        [&](std::size_t k, ChunkBytes* strip) {
            // The buffer is thread_local because strips may be built on several threads at once.
            thread_local std::vector<unsigned char> raw;
            const int32_t y0 = static_cast<int32_t>(k) * rows;
            // Uncompressed rows are packed straight into the strip.
            packRows(image, y0, std::min(y0 + rows, f.height), predict,
                     compression == kCompressionNone ? strip : &raw);
            if (compression != kCompressionNone)
                compressStrip(compression, raw, strip);
        },
        [&](std::size_t k, const ChunkBytes& strip) {
            // A strip that would end past the 32-bit limit is refused, and the failure is
            // remembered as a size error rather than a write error.
            if (out.offset() + strip.size() > kLimit) {
                tooLarge = true;
                return false;
            }
            offsets[k] = static_cast<uint32_t>(out.offset());
            counts[k] = static_cast<uint32_t>(strip.size());
            return out.bytes(strip.data(), strip.size());
        });

    // The entries are in ascending tag order, as an IFD requires. Predictor (317) and the profile
    // (34675) both sort after ResolutionUnit (296), so appending them keeps that order.
    std::vector<Entry> entries = {
        field(kTagWidth, kLong, {static_cast<uint32_t>(f.width)}),
        field(kTagLength, kLong, {static_cast<uint32_t>(f.height)}),
        field(kTagBitsPerSample, kShort, {8, 8, 8}),
        field(kTagCompression, kShort, {static_cast<uint32_t>(compression)}),
        field(kTagPhotometric, kShort, {kPhotometricRGB}),
        field(kTagStripOffsets, kLong, offsets),
        field(kTagSamplesPerPixel, kShort, {3}),
        field(kTagRowsPerStrip, kLong, {static_cast<uint32_t>(rows)}),
        field(kTagStripByteCounts, kLong, counts),
        field(kTagXResolution, kRational, {72, 1}),
        field(kTagYResolution, kRational, {72, 1}),
        field(kTagPlanarConfig, kShort, {kPlanarChunky}),
        field(kTagResolutionUnit, kShort, {kUnitInch}),
    };
    if (predict)
        entries.push_back(field(kTagPredictor, kShort, {kPredictorHorizontal}));
    if (!profile.empty())
        entries.push_back({kTagIccProfile, kUndefined, static_cast<uint32_t>(profile.size()), profile});

    // Values longer than four bytes go before the IFD, each at the offset its entry names.
    std::vector<uint32_t> valueOffsets(entries.size());
    // Nothing more is written after a failed strip. valueOffsets then stays 0 and is never used.
    for (std::size_t i = 0; i < entries.size() && written; ++i) {
        if (entries[i].value.size() <= 4)
            continue;
        out.align();
        valueOffsets[i] = static_cast<uint32_t>(out.offset());
        out.bytes(entries[i].value.data(), entries[i].value.size());
    }
    out.align();
    const unsigned long long ifd = out.offset();
    // The IFD takes a 2-byte count, 12 bytes an entry and a 4-byte next offset. For 15 entries
    // that is 6 + 180 = 186 bytes, all of which must lie below the limit.
    if (written && ifd + 6 + 12 * entries.size() > kLimit)
        tooLarge = true;
    if (written && !tooLarge) {
        out.u16(static_cast<uint16_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            out.u16(e.tag), out.u16(e.type), out.u32(e.count);
            if (e.value.size() <= 4) {
                // A value of four bytes or fewer sits in the entry itself, zero-padded on the
                // right. Compression, a 2-byte SHORT, is stored this way.
                unsigned char inline4[4] = {};
                std::memcpy(inline4, e.value.data(), e.value.size());
                out.bytes(inline4, 4);
            } else {
                out.u32(valueOffsets[i]);
            }
        }
        out.u32(0); // no further IFD
    }
    // The size error is reported before any write error, so its message wins.
    if (tooLarge) {
        *error = "the image is too large for a TIFF file (4 GB)";
        return false;
    }
    if (!written || !out.ok() || std::fseek(file, 4, SEEK_SET) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    // A fresh writer is used because only the four bytes at position 4 are rewritten; its own
    // offset plays no part.
    Out head(file);
    head.u32(static_cast<uint32_t>(ifd));
    if (!head.ok()) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace vemora

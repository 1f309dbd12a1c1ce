/*
 * Reads TIFF and BigTIFF files: the header and the chain of IFDs become IFD_struct records, each
 * IFD is judged decodable or not, and a decodable one is decoded from its strips or tiles into a
 * GenericImage or into caller-supplied bands of rows. Read calls ReadHeader and then ReadIFD for
 * each IFD in the chain; load_image calls load, which gets a Layout from check_layout and hands
 * the decoding out as parts to the shared thread pool. Each chunk goes through decode_chunk (the
 * codec), then finish_rows (byte order, predictor, unpacking or YCbCr), then convert_row or an
 * interleave function into the destination pixels. Band decoding keeps its Layout in `band`:
 * begin_rows sets it, load_rows reads rows through it and end_rows drops it. Internal failures
 * throw Refused, which the public entry points turn into ExceptionDebuggErrorID.
 */
#include "image/tiff/tiff.h"
#include "foundation/thread_pool.h"

#include "image/ordered_chunks.h"
#include "image/tiff/codecs.h"
#include "image/tiff/lzw.h"
#include "image/tiff/tiff_names.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vemora {

namespace {

// TIFF field types.
enum : uint16_t { typeByte = 1, typeShort = 3, typeLong = 4, typeLong8 = 16, typeIFD8 = 18 };

// An IFD this reader cannot decode, or a file whose structure does not hold together; the
// caller sees it as "Load image error".
struct Refused {};

// Copies the lowest-addressed byte of the 16-bit value 1; that byte is 1 only on a little-endian
// host.
bool host_is_little_endian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Builds an unsigned value of `size` bytes: byte i has weight 2^(8*i) when little, else
// 2^(8*(size-1-i)). For example, the bytes 0x01 0x02 give 0x0201 little-endian and 0x0102
// big-endian. Callers in this file pass sizes of 1, 2, 4 or 8.
uint64_t decode_value(const unsigned char* p, int size, bool little)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (little ? i : size - 1 - i);
        v |= static_cast<uint64_t>(p[i]) << shift;
    }
    return v;
}

// These read in whatever byte order the stream is set to. After ReadHeader that is the file's
// order, so values come back as host numbers. read32 narrows the stream's unsigned long to 32
// bits.
uint16_t read16(dxStream& s)
{
    unsigned short v;
    s.read_Uint2(v);
    return v;
}

uint32_t read32(dxStream& s)
{
    unsigned long v;
    s.read_Uint4(v);
    return static_cast<uint32_t>(v);
}

uint64_t read64(dxStream& s)
{
    unsigned long long v;
    s.read_Uint8(v);
    return v;
}

// Undoes horizontal differencing on one row of 8-bit samples. Each sample gets the same channel of
// the previous pixel added, modulo 256. The loop runs left to right, so each addition sees a value
// that is already restored. Example with Spp 1: 10, 5, 250 becomes 10, 15, 9, since 15 + 250 =
// 265, which is 9 modulo 256.
template <int Spp>
void accumulate8(unsigned char* row, std::size_t width)
{
    for (std::size_t i = Spp; i < width * Spp; i += Spp)
        for (int k = 0; k < Spp; ++k)
            row[i + k] = static_cast<unsigned char>(row[i + k] + row[i + k - Spp]);
}

// Does the same for 16-bit samples, which must already be in host order (finish_rows swaps them
// first). prev holds the restored previous pixel, and memcpy keeps the loads and stores free of
// alignment demands.
template <int Spp>
void accumulate16(unsigned char* row, std::size_t width)
{
    uint16_t prev[Spp];
    std::memcpy(prev, row, sizeof prev);
    for (std::size_t i = 1; i < width; ++i) {
        uint16_t cur[Spp];
        unsigned char* p = row + i * 2 * Spp;
        std::memcpy(cur, p, sizeof cur);
        for (int k = 0; k < Spp; ++k)
            prev[k] = cur[k] = static_cast<uint16_t>(cur[k] + prev[k]);
        std::memcpy(p, cur, sizeof cur);
    }
}

// One sample into sample position `plane` of every pixel.
void spread_plane(unsigned char* dst, const unsigned char* src, const dxTIFF::ScanLineInfo& info, int plane)
{
    // d starts at the slot of sample `plane` in the first destination pixel and advances one whole
    // destination pixel per source sample. Example: bpc 1, four-byte pixels, plane 2 writes
    // dst[2], dst[6], dst[10] and so on. Two-byte samples are copied byte for byte.
    const int bpc = info.bytes_per_channel, bpp = info.dst_bytes_per_pixel;
    unsigned char* d = dst + plane * bpc;
    if (bpc == 1) {
        for (uint32_t x = 0; x < info.width; ++x, d += bpp)
            *d = src[x];
    } else {
        for (uint32_t x = 0; x < info.width; ++x, d += bpp, src += 2)
            std::memcpy(d, src, 2);
    }
}

// Three-byte RGB pixels to four bytes, the fourth 255: one unaligned 32-bit load a pixel (the
// last pixel by bytes, so nothing past the row is read).
void pad_rgb8(unsigned char* dst, const unsigned char* src, std::size_t width)
{
    // With width 0, width - 1 would wrap around, so nothing is written.
    if (width == 0)
        return;
    // The OR puts 0xFF in the fourth byte in memory of each stored word: the high byte of the
    // value on a little-endian host, the low byte on a big-endian one.
    const uint32_t fill = host_is_little_endian() ? 0xFF000000u : 0x000000FFu;
    // The loop stops one pixel short: a four-byte load at the last pixel would read one byte past
    // the 3 * width source bytes. The last pixel is finished by the two lines after the loop.
    for (std::size_t x = 0; x + 1 < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 3 * x, 4);
        v |= fill;
        std::memcpy(dst + 4 * x, &v, 4);
    }
    std::memcpy(dst + 4 * (width - 1), src + 3 * (width - 1), 3);
    dst[4 * (width - 1) + 3] = 0xFF;
}

// The samples of `planes` planes (each one sample a pixel) into chunky pixels of `step` samples,
// the samples after the planes (padding) set to `fill`; Sample is uint8_t or uint16_t in host
// order. Three or four 8-bit planes into four bytes a pixel go sixteen pixels at a time in SSE2
// lanes (every x86-64).
template <class Sample, int Planes, int Step>
void interleave(unsigned char* dst, const unsigned char* const* src, std::size_t width, Sample fill)
{
    // x is shared by the SSE2 loop and the scalar loop, so the scalar loop finishes whatever the
    // vector loop left.
    std::size_t x = 0;
#ifdef __SSE2__
    // Only 8-bit samples going into four-byte pixels take the vector path; every other
    // instantiation runs the scalar loop alone.
    if constexpr (sizeof(Sample) == 1 && Step == 4) {
        const __m128i pad = _mm_set1_epi8(static_cast<char>(fill));
        for (; x + 16 <= width; x += 16) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[0] + x));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[1] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[2] + x));
            // With three planes, the fourth lane is the fill byte (0xFF when interleave_for asks
            // for padded RGB).
            const __m128i a = Planes == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[Planes - 1] + x)) : pad;
            // Byte-wise unpacking pairs r with g and b with a. A 16-bit unpack of those pairs then
            // gives r g b a groups in pixel order: the low halves of rg0 and ba0 are pixels 0 to
            // 3, and the four stores write 64 bytes, 16 pixels.
            const __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
            const __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
            __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * x);
            _mm_storeu_si128(d, _mm_unpacklo_epi16(rg0, ba0));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(rg0, ba0));
            _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(rg1, ba1));
            _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(rg1, ba1));
        }
    }
#endif
    // The remaining pixels, one at a time. Samples are copied with memcpy because the plane
    // pointers need not be aligned for Sample. Slots past the planes get `fill`.
    for (; x < width; ++x) {
        Sample px[Step];
        for (int k = 0; k < Planes; ++k)
            std::memcpy(&px[k], src[k] + x * sizeof(Sample), sizeof(Sample));
        for (int k = Planes; k < Step; ++k)
            px[k] = fill;
        std::memcpy(dst + x * sizeof px, px, sizeof px);
    }
}

// A DotRange maps every value to itself when it is the full range, and so does a range the file
// got wrong (its high end not above its low end).
bool dot_range_identity(const dxTIFF::DotRange& r, long full)
{
    // Example with full 255: the range 0..255 maps to itself, and so does 10..10. scanlineCMYK's
    // mapping divides by high - low, which this test keeps from ever being zero or negative there.
    return r.high <= r.low || (r.low == 0 && r.high == full);
}

// Whether every sample keeps its value (no WhiteIsZero inversion, no DotRange mapping).
bool samples_kept(const dxTIFF::ScanLineInfo& info)
{
    // Photometric 0 is inverted, so it never keeps its samples. Photometric 5 keeps them only when
    // every channel's DotRange is the identity; any other value keeps them.
    switch (info.photometric) {
    case 0: // WhiteIsZero is inverted
        return false;
    case 5: {
        const long full = info.bytes_per_channel == 1 ? 255 : 65535;
        for (const dxTIFF::DotRange& r : info.dot_ranges)
            if (!dot_range_identity(r, full))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// Whether a chunky row is stored as the image holds it (convert_row would copy it as it is).
bool row_is_copy(const dxTIFF::ScanLineInfo& info)
{
    // When each destination pixel has as many bytes as a stored one and no value changes,
    // convert_row amounts to a byte copy. Callers then decode straight into the destination.
    return info.dst_bytes_per_pixel == info.bytes_per_pixel && samples_kept(info);
}

// The interleaving of whole planes into the image's pixels when the samples are kept as they
// are and the layout is a common one; null for the others, which convert_row puts together
// plane by plane.
using Interleave = void (*)(unsigned char*, const unsigned char* const*, std::size_t);
// step is the number of samples in a destination pixel, and the key is (bytes per channel, planes,
// step). Example: (1, 3, 4) is 8-bit planar RGB going into four-byte pixels padded with 0xFF. The
// lambdas capture nothing, so they convert to plain function pointers.
Interleave interleave_for(const dxTIFF::ScanLineInfo& info)
{
    if (!info.planar || !samples_kept(info))
        return nullptr;
    const int step = info.dst_bytes_per_pixel / info.bytes_per_channel;
    const auto key = std::make_tuple(info.bytes_per_channel, info.channels, step);
    if (key == std::make_tuple(1, 3, 3))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 3, 3>(d, s, w, 0); };
    if (key == std::make_tuple(1, 3, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 3, 4>(d, s, w, 0xFF); };
    if (key == std::make_tuple(1, 4, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint8_t, 4, 4>(d, s, w, 0); };
    if (key == std::make_tuple(2, 3, 3))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint16_t, 3, 3>(d, s, w, 0); };
    if (key == std::make_tuple(2, 4, 4))
        return [](unsigned char* d, const unsigned char* const* s, std::size_t w) { interleave<uint16_t, 4, 4>(d, s, w, 0); };
    return nullptr;
}

// What one decoding thread reuses from part to part.
struct Scratch {
    // raw holds bytes read from the file, rows the stored rows, tile one decoded tile, unpacked
    // the rows after unpacking or YCbCr conversion, and predictor the floating-point predictor's
    // buffer. planes points at each plane's finished rows.
    std::vector<unsigned char> raw, rows, tile, unpacked, predictor;
    std::vector<const unsigned char*> planes;
};

// Runs work(k, scratch) for k = 0 .. count-1 on `threads` threads of the shared pool (the calling
// one among them), each with its own scratch. A part that throws stops the others from taking
// new parts, and Refused is thrown here once every part begun has ended.
template <class Work>
void for_each_part(std::size_t count, unsigned threads, const Work& work)
{
    // The thread count is capped by thread_count of the request, by the pool's workers plus the
    // calling thread, and by the number of parts (at least 1). So no Scratch is made for a thread
    // that would get no part.
    threads = static_cast<unsigned>(std::min<std::size_t>(
        std::min(thread_count(threads), ThreadPool::shared().workers() + 1), std::max<std::size_t>(count, 1)));
    std::vector<Scratch> scratch(threads);
    try {
        // The member index picks the Scratch, so threads running at the same time never share
        // buffers.
        parallel_for(count, threads, [&](std::size_t k, unsigned member) { work(k, scratch[member]); });
    } catch (...) {
        // Any exception from a part, a decode error or a short read alike, leaves this function as
        // Refused.
        throw Refused{};
    }
}

} // namespace

// ---- IFD_struct ----

int dxTIFF::IFD_struct::GetStandardChannel() const
{
    // Returns the channels the photometric interpretation itself needs: 1 for values 0, 1, 3 and
    // 4, 3 for RGB, YCbCr and CIELab, 4 for 5, and 0 for anything else. check_layout refuses an
    // IFD whose GetChannel is below this.
    switch (photometric) {
    case 0:
    case 1:
    case 3:
    case 4:
        return 1;
    case 2:
    case 6:
    case 8:
        return 3;
    case 5:
        return 4;
    default:
        return 0;
    }
}

int dxTIFF::IFD_struct::GetBytePerChannel() const
{
    // Returns the bytes per channel after decoding. A 0 marks a sample kind that is not decoded;
    // unsupported() and check_layout refuse on it.
    return nsp_TiffSamples::decoded_bytes(GetSampleKind());
}

nsp_TiffSamples::Kind dxTIFF::IFD_struct::GetSampleKind() const
{
    nsp_TiffSamples::Kind k;
    // Without BitsPerSample the TIFF default holds: 1 bit.
    k.bits = bits_per_sample.empty() ? 1 : bits_per_sample[0];
    k.format = sample_format;
    // Palette indices are flagged so that unpacking turns them into ColorMap RGB.
    k.palette = photometric == 3;
    return k;
}

std::size_t dxTIFF::IFD_struct::GetRowBytes() const
{
    // Counts decoded bytes, not stored bits, and multiplies in size_t.
    return static_cast<std::size_t>(width) * samples_per_pixel * static_cast<std::size_t>(GetBytePerChannel());
}

uint64_t dxTIFF::IFD_struct::GetBytePerStrip(std::size_t i) const
{
    // With no StripByteCounts every strip is 0 bytes long. With a single count, that count applies
    // to every strip.
    if (strip_byte_counts.empty())
        return 0;
    return strip_byte_counts.size() < 2 ? strip_byte_counts[0] : strip_byte_counts[i];
}

uint32_t dxTIFF::IFD_struct::GetRowCountPerStrip(std::size_t i) const
{
    // A table with one entry per strip is used as it stands.
    if (rows_per_strip.size() > 1)
        return rows_per_strip[i];
    // Without RowsPerStrip the TIFF default holds, 2^32 - 1: the whole image is one strip.
    const uint32_t r = rows_per_strip.empty() ? std::numeric_limits<uint32_t>::max() : rows_per_strip[0];
    // Zero rows per strip is passed back as 0; check_layout refuses it.
    if (r == 0)
        return 0;
    // Only the last strip can be short. Example: length 100 and 32 rows per strip give 32, 32, 32
    // and 4; length 96 gives the last strip a full 32, since the remainder is 0.
    if (i + 1 == GetStripCount()) {
        const uint32_t rest = length % r;
        return rest ? rest : r;
    }
    return r;
}

// ---- dxTIFF ----

dxTIFF::dxTIFF()
{
    ifds.reserve(2);
    supported_photometrics.reserve(9);
    supported_compressions.reserve(10);
}

namespace {

// The version word of a TIFF header (42 TIFF, 43 BigTIFF), 0 for no TIFF header; the stream's
// position and byte order are kept.
uint16_t header_version(dxStream& stream)
{
    // If the position cannot be read, 0 is returned and the stream is left untouched.
    uint16_t version = 0;
    long long pos = 0;
    const dxStream::ByteOrder order = stream.getByteOrder();
    try {
        pos = stream.getPos();
    } catch (...) {
        return 0;
    }
    try {
        // The header is always at offset 0. The mark is read in one fixed order, so comparing it
        // with orderII and orderMM does not depend on the stream's previous order.
        stream.setPos(0, true);
        stream.setByteOrder(dxStream::bigEndian);
        const uint16_t mark = read16(stream);
        if (mark == dxTIFF::orderII || mark == dxTIFF::orderMM) {
            stream.setByteOrder(mark == dxTIFF::orderII ? dxStream::littleEndian : dxStream::bigEndian);
            version = read16(stream);
        }
    } catch (...) {
        version = 0;
    }
    // A failure to restore the position is ignored. The byte order is restored in every case after
    // the try.
    try {
        stream.setPos(pos, true);
    } catch (...) {
    }
    stream.setByteOrder(order);
    return version;
}

} // namespace

bool dxTIFF::IsTIFF(dxStream& stream)
{
    // Both classic TIFF (42) and BigTIFF (43) count.
    const uint16_t version = header_version(stream);
    return version == 42 || version == 43;
}

bool dxTIFF::IsBigTIFF(dxStream& stream)
{
    // Only the BigTIFF version word counts.
    return header_version(stream) == 43;
}

void dxTIFF::ReadHeader()
{
    // Reads the mark in a fixed order, then sets the stream to the file's order so that every
    // later read16, read32 and read64 returns host values.
    stream->setPos(0, true);
    stream->setByteOrder(dxStream::bigEndian);
    const uint16_t mark = read16(*stream);
    if (mark == orderII) {
        stream->setByteOrder(dxStream::littleEndian);
        byte_order = orderII;
    } else if (mark == orderMM) {
        stream->setByteOrder(dxStream::bigEndian);
        byte_order = orderMM;
    } else {
        throw ExceptionDebuggErrorID(-1500, "Byte order define error");
    }
    const uint16_t version = read16(*stream);
    if (version != 42 && version != 43)
        throw ExceptionDebuggErrorID(-1501, "That are not TIFF file");
    // `big` decides the entry size, the width of the value field and the width of offsets from
    // here on.
    big = version == 43;
    // BigTIFF: the size of an offset (8) and a reserved 0, then a 64-bit offset.
    if (big && (read16(*stream) != 8 || read16(*stream) != 0))
        throw ExceptionDebuggErrorID(-1501, "That are not TIFF file");
    // A classic TIFF offset is 32 bits, a BigTIFF offset 64 bits.
    first_ifd = big ? read64(*stream) : read32(*stream);
    // An offset of 0 ends an IFD chain, so a file whose first offset is 0 has no image.
    if (first_ifd == 0)
        throw ExceptionDebuggErrorID(-1506, "No first IFD");
}

bool dxTIFF::Read(dxStream& s)
{
    // Any failure, including one thrown by ReadIFD, is reported as a single read error. IFDs
    // already appended to ifds stay there, and `used` stays false.
    try {
        // One dxTIFF reads one stream: a second Read after a successful one is refused.
        if (used)
            throw ExceptionDebuggErrorID(-1504, "dxTIFF is handled other image");
        stream = &s;
        // The defaults are filled in only when the lists are empty, so entries added with
        // AddSupportedPhoto or AddSupportedCompression before Read replace them entirely.
        if (supported_photometrics.empty())
            // YCbCr (6) only as JPEG compression decodes it, to RGB.
            for (uint32_t v : {0u, 1u, 2u, 3u, 5u, 6u, 8u})
                AddSupportedPhoto(v);
        if (supported_compressions.empty())
            for (int v : {nsp_TiffCodecs::kCompressionNone, nsp_TiffCodecs::kCompressionLZW,
                          nsp_TiffCodecs::kCompressionJPEG, nsp_TiffCodecs::kCompressionDeflate,
                          nsp_TiffCodecs::kCompressionDeflateOld, nsp_TiffCodecs::kCompressionPackBits,
                          nsp_TiffCodecs::kCompressionLZMA, nsp_TiffCodecs::kCompressionZSTD,
                          nsp_TiffCodecs::kCompressionWebP})
                AddSupportedCompression(static_cast<uint32_t>(v));
        ReadHeader();
        // A chain that comes back to an IFD already read ends there.
        std::set<uint64_t> seen;
        // The loop ends on a next-IFD offset of 0 or on an offset already read; insert(...).second
        // is false for a repeat. Example: a chain A, B, A reads A and B once each.
        for (uint64_t offset = first_ifd; offset != 0 && seen.insert(offset).second;)
            offset = ReadIFD(offset);
        used = true;
    } catch (...) {
        throw ExceptionDebuggErrorID(-1503, "Read TIFF error");
    }
    return true;
}

uint64_t dxTIFF::ReadIFD(uint64_t offset)
{
    IFD_struct ifd;
    // Every multi-byte value read out of a raw byte buffer is decoded in the file's order.
    const bool little = byte_order == orderII;
    try {
        const unsigned long long file_size = stream->getSize();
        // Values of `count` items of `size` bytes, in the value field or at the offset it holds;
        // they must lie inside the file before anything is allocated for them.
        // The value field: 4 bytes in TIFF, 8 in BigTIFF; larger values are at the offset it holds.
        const unsigned long long field_bytes = big ? 8 : 4;
        // Reads an offset at the current position, which callers have placed at the entry's value
        // field.
        auto read_offset = [&]() -> uint64_t { return big ? read64(*stream) : read32(*stream); };
        auto read_values = [&](uint16_t size, uint64_t count, long long field) {
            // Each item takes at least one byte, so a count larger than the file is refused before
            // anything is multiplied or allocated.
            if (count > file_size)
                throw Refused{};
            const unsigned long long bytes = static_cast<unsigned long long>(size) * count;
            unsigned long long base = static_cast<unsigned long long>(field);
            // When the values do not fit in the field, the field holds their offset. Example:
            // three SHORTs are 6 bytes, so a TIFF keeps them at an offset, while a BigTIFF keeps
            // them inline in its 8-byte field.
            if (bytes > field_bytes)
                base = read_offset();
            // Written as bytes > file_size - base so that base + bytes is never computed and
            // cannot overflow.
            if (base > file_size || bytes > file_size - base)
                throw Refused{};
            std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
            stream->setPos(static_cast<long long>(base), true);
            stream->read_byte(raw.data(), static_cast<unsigned long>(bytes));
            std::vector<uint64_t> values(static_cast<std::size_t>(count));
            // Each item is decoded from its own `size` bytes in file order.
            for (std::size_t k = 0; k < values.size(); ++k)
                values[k] = decode_value(raw.data() + k * size, size, little);
            return values;
        };
        // A single number: the writer chose BYTE, SHORT or LONG for it.
        auto read_scalar = [&](uint16_t type) -> uint32_t {
            if (type == typeByte) {
                unsigned char b;
                stream->read_Uint1(b);
                return b;
            }
            return type == typeLong ? read32(*stream) : read16(*stream);
        };
        // A zero denominator gives 0.0 rather than a division by zero. In classic TIFF this seeks
        // away from the entry; the loop seeks back before the next entry.
        auto read_rational = [&]() {
            // Eight bytes: at an offset in TIFF, in the field itself in BigTIFF.
            if (!big)
                stream->setPos(read32(*stream), true);
            const uint32_t num = read32(*stream), den = read32(*stream);
            return den ? static_cast<double>(num) / den : 0.0;
        };

        stream->setPos(offset, true);
        ifd.ifd_offset = offset;
        // The entry count is 16 bits in TIFF and 64 bits in BigTIFF.
        ifd.entry_count = big ? read64(*stream) : read16(*stream);
        ifd.entry_pos = static_cast<uint64_t>(stream->getPos());
        // An entry is tag (2) + type (2) + count (4 or 8) + value field (4 or 8): 12 bytes in
        // TIFF, 20 in BigTIFF.
        const long long entry_size = big ? 20 : 12;
        // Refuses an entry count whose entries could not fit in the file before the loop starts.
        if (ifd.entry_count > file_size / static_cast<unsigned long long>(entry_size))
            throw Refused{};
        // Reading stops at the first entry that sets a status other than OK; later entries are not
        // read.
        for (uint64_t i = 0; i < ifd.entry_count && ifd.status == statusOK; ++i) {
            // The position is set again for each entry, since the value readers move the stream.
            stream->setPos(static_cast<long long>(ifd.entry_pos) + entry_size * static_cast<long long>(i), true);
            const uint16_t tag = read16(*stream);
            const uint16_t type = read16(*stream);
            const uint64_t count = big ? read64(*stream) : read32(*stream);
            // The position of the value field, which read_values treats as the inline value
            // address.
            const long long field = stream->getPos();
            switch (tag) {
            case 256:
            case 257: {
                if (type != typeShort && type != typeLong) {
                    ifd.status = statusFieldType;
                    break;
                }
                // The declared type decides how many bytes of the field are read; (tag == 256 ?
                // width : length) picks the field to fill.
                const uint32_t v = type == typeShort ? read16(*stream) : read32(*stream);
                (tag == 256 ? ifd.width : ifd.length) = v;
                break;
            }
            // Both are read as SHORT items whatever type is declared. Repeated entries append.
            case 258:
            case 338: {
                std::vector<uint16_t>& into = tag == 258 ? ifd.bits_per_sample : ifd.extra_samples;
                for (uint64_t v : read_values(2, count, field))
                    into.push_back(static_cast<uint16_t>(v));
                break;
            }
            // An unsupported compression sets a status that ends the entry loop and that
            // unsupported() names.
            case 259:
                ifd.compression = static_cast<uint16_t>(read_scalar(type));
                if (std::find(supported_compressions.begin(), supported_compressions.end(), ifd.compression) ==
                    supported_compressions.end())
                    ifd.status = statusCompression;
                break;
            case 262:
                ifd.photometric = static_cast<uint16_t>(read_scalar(type));
                if (std::find(supported_photometrics.begin(), supported_photometrics.end(), ifd.photometric) ==
                    supported_photometrics.end())
                    ifd.status = statusPhotometric;
                break;
            // LONG8 counts only in BigTIFF and never for RowsPerStrip (278), whose values are
            // narrowed to 32 bits.
            case 273:
            case 278:
            case 279: {
                if (type != typeShort && type != typeLong && !(big && type == typeLong8 && tag != 278)) {
                    ifd.status = statusFieldType;
                    break;
                }
                // The item size follows the declared type: 2, 4 or 8 bytes.
                const std::vector<uint64_t> v = read_values(type == typeShort ? 2 : type == typeLong ? 4 : 8, count, field);
                if (tag == 278)
                    for (uint64_t x : v)
                        ifd.rows_per_strip.push_back(static_cast<uint32_t>(x));
                else
                    (tag == 273 ? ifd.strip_offsets : ifd.strip_byte_counts).insert(
                        (tag == 273 ? ifd.strip_offsets : ifd.strip_byte_counts).end(), v.begin(), v.end());
                break;
            }
            // Width and length of a tile, read inline as SHORT or LONG.
            case 322:
            case 323:
                if (type != typeShort && type != typeLong) {
                    ifd.status = statusFieldType;
                    break;
                }
                (tag == 322 ? ifd.tile_width : ifd.tile_length) = type == typeShort ? read16(*stream) : read32(*stream);
                break;
            // Tile offsets and byte counts, taken like the strip tables.
            case 324:
            case 325: {
                if (type != typeShort && type != typeLong && !(big && type == typeLong8)) {
                    ifd.status = statusFieldType;
                    break;
                }
                std::vector<uint64_t>& into = tag == 324 ? ifd.tile_offsets : ifd.tile_byte_counts;
                const std::vector<uint64_t> v = read_values(type == typeShort ? 2 : type == typeLong ? 4 : 8, count, field);
                into.insert(into.end(), v.begin(), v.end());
                break;
            }
            case 277:
                ifd.samples_per_pixel = static_cast<uint16_t>(read_scalar(type));
                break;
            case 282:
                ifd.x_resolution = read_rational();
                break;
            case 283:
                ifd.y_resolution = read_rational();
                break;
            case 284:
                ifd.planar_config = static_cast<uint16_t>(read_scalar(type));
                break;
            case 317:
                ifd.predictor = static_cast<uint16_t>(read_scalar(type));
                break;
            case 339: {
                // One value per sample, in the entry or at its offset by the declared type;
                // samples of different formats are not one pixel layout.
                if (type != typeByte && type != typeShort && type != typeLong) {
                    ifd.status = statusFieldType;
                    break;
                }
                const std::vector<uint64_t> v = read_values(type == typeByte ? 1 : type == typeShort ? 2 : 4, count, field);
                if (v.empty() || std::any_of(v.begin(), v.end(), [&](uint64_t f) { return f != v[0]; }))
                    ifd.status = statusFieldType;
                else
                    ifd.sample_format = static_cast<uint16_t>(std::min<uint64_t>(v[0], 0xFFFF));
                break;
            }
            case 266:
                // FillOrder 2 stores every byte's bits in reverse (raw2tiff writes it); read as
                // FillOrder 1 it would decode to wrong pixels, so it is refused by name.
                if (read_scalar(type) != 1 && ifd.status == statusOK)
                    ifd.status = statusFillOrder;
                break;
            // Only the values 1 to 3 pass.
            case 296:
                ifd.resolution_unit = static_cast<uint16_t>(read_scalar(type));
                if (ifd.resolution_unit < 1 || ifd.resolution_unit > 3)
                    ifd.status = statusResolutionUnit;
                break;
            // The ColorMap values are not read here: their count is stored, clamped to 16 bits,
            // together with their position (the field when 2 * count bytes fit in it, else the
            // offset it holds). check_layout reads them. Example: an 8-bit palette has 768 values,
            // 1536 bytes, so they are at an offset.
            case 320:
                ifd.color_map_count = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
                ifd.color_map_pos = 2 * count <= field_bytes ? static_cast<uint64_t>(field) : read_offset();
                break;
            // DotRange values, as BYTE or SHORT; get_dot_range_array turns them into ranges per
            // channel.
            case 336: {
                if (type != typeByte && type != typeShort) {
                    ifd.status = statusFieldType;
                    break;
                }
                for (uint64_t v : read_values(type == typeByte ? 1 : 2, count, field))
                    ifd.dot_range.push_back(static_cast<uint16_t>(v));
                break;
            }
            case 347: {
                // JPEGTables: the quantisation and Huffman tables the JPEG chunks leave out.
                if (type != typeByte && type != 7) {
                    ifd.status = statusFieldType;
                    break;
                }
                for (uint64_t v : read_values(1, count, field))
                    ifd.jpeg_tables.push_back(static_cast<unsigned char>(v));
                break;
            }
            // count rationals are 2 * count LONG values, taken in numerator and denominator pairs.
            case 529:
            case 532: {
                // RATIONALs: numerator and denominator pairs.
                if (type != 5) {
                    ifd.status = statusFieldType;
                    break;
                }
                const std::vector<uint64_t> v = read_values(4, 2 * count, field);
                std::vector<double>& into = tag == 529 ? ifd.ycbcr_coefficients : ifd.reference_black_white;
                for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                    into.push_back(v[k + 1] ? static_cast<double>(v[k]) / static_cast<double>(v[k + 1]) : 0.0);
                break;
            }
            case 530: {
                // Exactly two SHORTs are accepted: horizontal, then vertical subsampling.
                if (type != typeShort || count != 2) {
                    ifd.status = statusFieldType;
                    break;
                }
                const std::vector<uint64_t> v = read_values(2, 2, field);
                ifd.ycbcr_subsampling[0] = static_cast<uint16_t>(v[0]);
                ifd.ycbcr_subsampling[1] = static_cast<uint16_t>(v[1]);
                break;
            }
            // Only the position held in the field is recorded, along with a flag that the profile
            // is present.
            case 34675:
                ifd.icc_profile_offset = read_offset();
                ifd.has_icc_profile = true;
                break;
            // Tags not named above are skipped.
            default:
                break;
            }
        }
        // Some writers store the tiles of a tiled image under the strip tags.
        if (ifd.tile_width && ifd.tile_length && ifd.tile_offsets.empty() && ifd.tile_byte_counts.empty() &&
            !ifd.strip_offsets.empty()) {
            ifd.tile_offsets.swap(ifd.strip_offsets);
            ifd.tile_byte_counts.swap(ifd.strip_byte_counts);
        }
        // Only unsigned and floating-point samples pass; unsupported() names the others.
        if (ifd.status == statusOK && ifd.sample_format != nsp_TiffSamples::kFormatUnsigned &&
            ifd.sample_format != nsp_TiffSamples::kFormatFloat)
            ifd.status = statusSampleFormat;
        // Tiles need one byte count per offset.
        if (ifd.status == statusOK && ifd.tile_offsets.size() != ifd.tile_byte_counts.size())
            ifd.status = statusStripTables;
        // RowsPerStrip must be a single value or one per strip. StripByteCounts must be a single
        // value shared by every strip or one per strip; with no strips, an empty table also
        // passes.
        if (ifd.status == statusOK) {
            const std::size_t strips = ifd.strip_offsets.size();
            if ((ifd.rows_per_strip.size() > 1 && ifd.rows_per_strip.size() != strips) ||
                (ifd.strip_byte_counts.size() != 1 && ifd.strip_byte_counts.size() != strips))
                ifd.status = statusStripTables;
        }
        // The next-IFD offset follows the last entry, so it is found from the entry count whatever
        // the entries read.
        stream->setPos(static_cast<long long>(ifd.entry_pos) + entry_size * static_cast<long long>(ifd.entry_count), true);
        const uint64_t next = read_offset();
        // An IFD is kept even when its status is not OK. Indices then follow the file's order, and
        // unsupported() can name the reason.
        ifds.push_back(std::move(ifd));
        return next;
    } catch (...) {
        // An IFD that failed partway is still stored, marked as an I/O error, before the exception
        // leaves.
        ifd.status = statusIOError;
        ifds.push_back(std::move(ifd));
        throw ExceptionDebuggErrorID(-1505, "TIFF I/O Error");
    }
}

// Returns a phrase naming the first feature of the IFD that cannot be decoded. It returns empty
// for an index out of range, for a damaged IFD (check_layout refuses that by its status) and for a
// decodable one.
std::string dxTIFF::unsupported(std::size_t index) const
{
    if (index >= ifds.size())
        return {};
    const IFD_struct& ifd = ifds[index];
    // The phrase for the sample depth, with 1 bit when BitsPerSample is absent.
    const std::string bits =
        std::to_string(ifd.bits_per_sample.empty() ? 1 : ifd.bits_per_sample[0]) + "-bit samples";
    switch (ifd.status) {
    case statusCompression:
        return "the compression " + nsp_TiffNames::compression(ifd.compression);
    case statusPhotometric:
        return "the photometric interpretation " + nsp_TiffNames::photometric(ifd.photometric);
    case statusFillOrder:
        return "bytes whose bits are stored in reverse order (FillOrder 2)";
    case statusSampleFormat:
        return ifd.sample_format == nsp_TiffSamples::kFormatSigned ? "signed integer samples"
                                                                   : "samples of format " + std::to_string(ifd.sample_format);
    case statusOK:
        break;
    default:
        return {}; // damage
    }
    // Compares each depth with the first, so mixed depths are named before anything else is
    // judged.
    for (uint16_t b : ifd.bits_per_sample)
        if (b != ifd.bits_per_sample[0])
            return "samples of different bit depths";
    const nsp_TiffSamples::Kind kind = ifd.GetSampleKind();
    // Kinds that decode to no bytes: named as palette indices, as floating-point samples or by
    // depth.
    if (ifd.GetBytePerChannel() == 0)
        return kind.palette ? std::to_string(kind.bits) + "-bit palette indices"
               : kind.format == nsp_TiffSamples::kFormatFloat
                   ? std::to_string(kind.bits) + "-bit floating-point samples"
                   : bits;
    if (kind.palette && ifd.samples_per_pixel != 1)
        return "palette images with extra samples";
    // CIELab's a* and b* are signed: only the 8- and 16-bit encodings are mapped.
    if (ifd.photometric == 8 && (kind.format != nsp_TiffSamples::kFormatUnsigned || (kind.bits != 8 && kind.bits != 16)))
        return std::string("CIELab of ") + (kind.format == nsp_TiffSamples::kFormatFloat ? "floating-point samples" : bits);
    // YCbCr that JPEG does not decode goes through ycbcr_to_rgb. It takes 8-bit unsigned chunky
    // samples, exactly three of them, subsampling of 1, 2 or 4 on each axis, and no predictor.
    if (ifd.photometric == 6 && ifd.compression != nsp_TiffCodecs::kCompressionJPEG) {
        const int h = ifd.ycbcr_subsampling[0], v = ifd.ycbcr_subsampling[1];
        auto allowed = [](int n) { return n == 1 || n == 2 || n == 4; };
        if (kind.bits != 8 || kind.format != nsp_TiffSamples::kFormatUnsigned)
            return "YCbCr of " + bits;
        if (ifd.samples_per_pixel != 3)
            return "YCbCr with extra samples";
        if (ifd.planar_config == 2)
            return "planar YCbCr";
        if (!allowed(h) || !allowed(v))
            return "YCbCr subsampling " + std::to_string(h) + " x " + std::to_string(v);
        if (ifd.predictor != 1)
            return "a predictor on YCbCr";
    }
    // The horizontal predictor on unsigned samples is undone for 8, 16 and 32 bits only.
    if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal && kind.format == nsp_TiffSamples::kFormatUnsigned &&
        kind.bits != 8 && kind.bits != 16 && kind.bits != 32)
        return "the horizontal predictor on " + bits;
    if (ifd.predictor == nsp_TiffSamples::kPredictorFloat && kind.format != nsp_TiffSamples::kFormatFloat)
        return "the floating-point predictor on integer samples";
    if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal && kind.format == nsp_TiffSamples::kFormatFloat)
        return "the horizontal predictor on floating-point samples";
    // Predictor numbers past the floating-point predictor are unknown.
    if (ifd.predictor > nsp_TiffSamples::kPredictorFloat)
        return "the predictor number " + std::to_string(ifd.predictor);
    // JPEG chunks decode only to one byte per channel.
    if (ifd.compression == nsp_TiffCodecs::kCompressionJPEG && ifd.GetBytePerChannel() != 1)
        return "JPEG compression of " + bits;
    // WebP is taken only for chunky 8-bit RGB with three or four samples.
    if (ifd.compression == nsp_TiffCodecs::kCompressionWebP &&
        (kind.bits != 8 || ifd.photometric != 2 || (ifd.samples_per_pixel != 3 && ifd.samples_per_pixel != 4) ||
         ifd.planar_config == 2))
        return "WebP compression other than of 8-bit RGB or RGBA pixels";
    // Decoded bytes for the whole image, computed in 64 bits, against the memory cap.
    if (static_cast<uint64_t>(ifd.GetRowBytes()) * ifd.length > max_image_bytes())
        return "images larger than the memory of this computer";
    return {};
}

void dxTIFF::get_image_format(BitmapFormat* format, std::size_t index, bool with_extra_samples) const
{
    // index must be valid; check_layout checks it before calling.
    const IFD_struct& ifd = ifds[index];
    format->width = static_cast<int32_t>(ifd.width);
    format->height = static_cast<int32_t>(ifd.length);
    switch (ifd.photometric) {
    case 0:
    case 1:
        format->color_mode = BitmapFormat::modeGray;
        break;
    case 2:
    case 6: // YCbCr comes out of the JPEG decoder as RGB
        format->color_mode = BitmapFormat::modeRGB;
        break;
    case 5:
        format->color_mode = BitmapFormat::modeCMYK;
        break;
    case 8:
        format->color_mode = BitmapFormat::modeTiffLab;
        break;
    case 3: // palette indices come out as the ColorMap's RGB
        format->color_mode = BitmapFormat::modeRGB;
        break;
    case 4:
        format->color_mode = BitmapFormat::modeUndefined;
        break;
    default:
        break;
    }
    // Palette images come out as three channels. Otherwise with_extra_samples chooses between
    // every sample and the photometric's own. Example: RGBA gives 4 with extra samples and 3
    // without.
    format->channel_count = ifd.photometric == 3 ? 3 : with_extra_samples ? ifd.GetChannel() : ifd.GetStandardChannel();
    format->channel_offset = 0;
    format->bytes_per_channel = ifd.GetBytePerChannel();
    format->bytes_per_pixel = format->channel_count * format->bytes_per_channel;
    // Width times bytes per pixel, computed in 64 bits before narrowing.
    format->row_bytes = static_cast<int32_t>(static_cast<int64_t>(ifd.width) * format->bytes_per_pixel);
}

// Gives one range per channel. A single pair applies to every channel, two values per channel give
// each its own, and any other count gives the full range, which maps values to themselves.
// Example: 4 channels with 8 values take pairs (0,1), (2,3) and so on.
void dxTIFF::get_dot_range_array(std::vector<DotRange>* ranges, std::size_t index) const
{
    const IFD_struct& ifd = ifds[index];
    ranges->clear();
    const std::size_t channels = static_cast<std::size_t>(ifd.GetChannel());
    const std::vector<uint16_t>& v = ifd.dot_range;
    for (std::size_t k = 0; k < channels; ++k) {
        DotRange r;
        if (v.size() == 2) {
            r.low = v[0];
            r.high = v[1];
        } else if (v.size() == 2 * channels) {
            r.low = v[2 * k];
            r.high = v[2 * k + 1];
        } else {
            r.low = 0;
            r.high = ifd.GetBytePerChannel() == 2 ? 65535 : 255;
        }
        // span is high - low, kept in 16 bits.
        r.span = static_cast<uint16_t>(r.high - r.low);
        ranges->push_back(r);
    }
}

std::size_t dxTIFF::max_image_bytes()
{
    return max_pixel_buffer_bytes();
}

// Every failure inside load, Refused included, is reported as one load error; true means the whole
// image was decoded.
bool dxTIFF::load_image(GenericImage* image, std::size_t index, const DecodeOptions& options)
{
    try {
        load(image, index, options);
    } catch (...) {
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
    return true;
}

// The stream takes an unsigned long, so a size above ULONG_MAX is refused rather than truncated.
void dxTIFF::read_at(unsigned char* dst, uint64_t offset, std::size_t n)
{
    // A file cut short since its sizes were checked reads fewer bytes than asked.
    if (n > ULONG_MAX || stream->read_at(offset, dst, static_cast<unsigned long>(n)) != n)
        throw Refused{};
}

// The returned pointer stays valid until the scratch vector is resized again.
const unsigned char* dxTIFF::bytes_at(uint64_t offset, std::size_t n, std::vector<unsigned char>* scratch)
{
    scratch->resize(n);
    read_at(scratch->data(), offset, n);
    return scratch->data();
}

// Checks everything needed to decode the IFD before anything is allocated, and builds the Layout
// that load, load_tiles and the band functions share. Failures throw Refused.
dxTIFF::Layout dxTIFF::check_layout(std::size_t index, const DecodeOptions& options)
{
    // A null stream means Read has not run.
    if (!stream || index >= ifds.size())
        throw Refused{};
    const IFD_struct& ifd = ifds[index];
    const nsp_TiffSamples::Kind kind = ifd.GetSampleKind();
    const int bpc = ifd.GetBytePerChannel();
    // Palette indices become three channels of RGB.
    const int channels = kind.palette ? 3 : ifd.GetChannel();
    // Palette indices are never treated as planar.
    const bool planar = ifd.planar_config == 2 && !kind.palette;
    // An IFD counts as tiled as soon as it has tile offsets, including those that ReadIFD moved
    // over from the strip tags.
    const bool tiled = !ifd.tile_offsets.empty();
    // As needs_unpack judges the stored kind, samples are converted out of their stored form in
    // finish_rows.
    const bool unpack = nsp_TiffSamples::needs_unpack(kind);
    // Only what the data model can lay out (samples of one kind that are decoded, at least the
    // photometric's channels, strips or tiles, a known compression): what unsupported() names,
    // and files whose structure does not hold together.
    if (!unsupported(index).empty() || ifd.status != statusOK ||
        nsp_TiffCodecs::max_expansion(ifd.compression, 1) == 0 || bpc == 0 || ifd.GetChannel() == 0 ||
        ifd.GetChannel() < ifd.GetStandardChannel() || (ifd.planar_config != 1 && ifd.planar_config != 2) ||
        (ifd.strip_offsets.empty() && !tiled) || ifd.width == 0 || ifd.length == 0)
        throw Refused{};
    // The JPEG library decodes 8-bit samples.
    if (ifd.compression == nsp_TiffCodecs::kCompressionJPEG && (bpc != 1 || unpack))
        throw Refused{};
    // Tiled images use 1 here; check_tiles later sets step to the tile length.
    const uint32_t rows_per_strip = tiled ? 1 : ifd.GetRowCountPerStrip(0);
    if (rows_per_strip == 0)
        throw Refused{};

    // The buffer must fit the format's 32-bit fields and the machine, checked before anything
    // is allocated.
    const uint64_t row_bytes = static_cast<uint64_t>(ifd.width) * static_cast<uint64_t>(channels) * bpc;
    const uint64_t max32 = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (ifd.width > max32 || ifd.length > max32 || row_bytes > max32 ||
        row_bytes * ifd.length > max_image_bytes())
        throw Refused{};
    // A ceiling division. Example: length 100 and 32 rows per strip give 4 strips per plane.
    const uint64_t strips_per_plane = (static_cast<uint64_t>(ifd.length) + rows_per_strip - 1) / rows_per_strip;
    // Planar strips are stored plane after plane, so 3 channels of 4 strips need 12.
    const uint64_t needed = strips_per_plane * (planar ? static_cast<uint64_t>(channels) : 1);
    if (!tiled && ifd.GetStripCount() < needed)
        throw Refused{};

    BitmapFormat stored;
    get_image_format(&stored, index, true);
    // The output format comes from decoded_format with the caller's options, and its row and total
    // size are checked again.
    const BitmapFormat format = decoded_format(stored, options);
    const uint64_t out_row = static_cast<uint64_t>(ifd.width) * static_cast<uint64_t>(format.bytes_per_pixel);
    if (out_row > max32 || out_row * ifd.length > max_image_bytes())
        throw Refused{};

    Layout layout;
    layout.index = index;
    layout.format = format;
    layout.tiled = tiled;
    layout.step = rows_per_strip;
    layout.strips_per_plane = strips_per_plane;
    layout.needed = needed;
    ScanLineInfo& info = layout.info;
    info.width = ifd.width;
    info.channels = channels;
    info.bytes_per_channel = bpc;
    info.bytes_per_pixel = channels * bpc;
    info.dst_bytes_per_pixel = format.bytes_per_pixel;
    info.row_bytes = static_cast<std::size_t>(row_bytes);
    // Palette samples are RGB once unpacked, so they are converted as photometric 2.
    info.photometric = kind.palette ? 2 : ifd.photometric;
    info.planar = planar;
    get_dot_range_array(&info.dot_ranges, index);
    layout.kind = kind;
    layout.unpack = unpack;
    // YCbCr that JPEG does not decode is always unpacked, because ycbcr_to_rgb writes its RGB into
    // the unpacked buffer.
    if (ifd.photometric == 6 && ifd.compression != nsp_TiffCodecs::kCompressionJPEG) {
        // YCbCr data units come out as 8-bit RGB.
        layout.ycbcr = layout.unpack = true;
        nsp_TiffSamples::YCbCr& y = layout.ycbcr_units;
        y.h = ifd.ycbcr_subsampling[0];
        y.v = ifd.ycbcr_subsampling[1];
        // Coefficients and reference values from the file are taken only when complete; otherwise
        // ycbcr_units keeps its own values.
        if (ifd.ycbcr_coefficients.size() == 3)
            std::copy(ifd.ycbcr_coefficients.begin(), ifd.ycbcr_coefficients.end(), y.luma);
        if (ifd.reference_black_white.size() == 6)
            std::copy(ifd.reference_black_white.begin(), ifd.reference_black_white.end(), y.reference);
        info.photometric = 2;
        // Strips start on a row of data units.
        if (!tiled && rows_per_strip < ifd.length && rows_per_strip % static_cast<uint32_t>(y.v) != 0)
            throw Refused{};
    }
    // A planar chunk holds one sample per pixel.
    layout.stored_spp = planar ? 1 : ifd.GetChannel();
    // Stored row bytes follow the stored bit depth, which for packed kinds can be less than a byte
    // per sample.
    layout.stored_row = nsp_TiffSamples::stored_row_bytes(kind, static_cast<uint64_t>(ifd.width) * layout.stored_spp);
    if (kind.palette) {
        // The ColorMap: 2^bits red values, then green, then blue, 16 bits each.
        const std::size_t entries = std::size_t{3} << kind.bits;
        if (ifd.color_map_count != entries)
            throw Refused{};
        std::vector<unsigned char> raw(2 * entries);
        read_at(raw.data(), ifd.color_map_pos, raw.size());
        layout.palette.resize(entries);
        for (std::size_t k = 0; k < entries; ++k)
            layout.palette[k] = static_cast<uint16_t>(decode_value(raw.data() + 2 * k, 2, byte_order == orderII));
    }

    if (tiled) {
        check_tiles(&layout);
        return layout;
    }
    // Every strip must lie inside the file and be able to hold its rows: an uncompressed
    // strip byte for byte, an LZW strip within what its codes can expand to (at most one
    // 9-bit code per 9 bits, each a string of at most maxEntries - 257 bytes). A small file
    // cannot make the reader allocate a huge image this way.
    const std::size_t src_row = planar ? static_cast<std::size_t>(bpc) * ifd.width : info.row_bytes;
    layout.src_row = src_row;
    // Uncompressed strips can be taken a few rows at a time; every other strip decodes whole.
    layout.band_rows = ifd.compression == nsp_TiffCodecs::kCompressionNone && !layout.ycbcr ? 1 : rows_per_strip;
    const unsigned long long file_size = stream->getSize();
    uint32_t row = 0;
    // Checks every needed strip, of every plane.
    for (std::size_t s = 0; s < needed; ++s) {
        const uint32_t nrows = std::min(rows_per_strip, ifd.length - row);
        const unsigned long long expected = layout.stored_bytes(nrows, ifd.width);
        const unsigned long long offset = ifd.strip_offsets[s];
        const unsigned long long count = ifd.GetBytePerStrip(s);
        // Each strip must lie inside the file, tested without adding offset and count.
        if (offset > file_size || count > file_size - offset)
            throw Refused{};
        // Rejects a strip whose byte count could not expand under its compression to the bytes its
        // rows need.
        if (expected > nsp_TiffCodecs::max_expansion(ifd.compression, count))
            throw Refused{};
        row += nrows;
        // The row counter restarts at each plane's end, so the next plane's strips begin again at
        // row 0. Example: length 100 and 32 rows give 32, 32, 32, 4 for each plane.
        if (row >= ifd.length)
            row = 0;
    }
    return layout;
}

void dxTIFF::load(GenericImage* image, std::size_t index, const DecodeOptions& options)
{
    // Every check is done here, before the image buffer exists.
    const Layout layout = check_layout(index, options);
    if (layout.tiled) {
        load_tiles(image, layout, options.threads);
        return;
    }
    const IFD_struct& ifd = ifds[index];
    const ScanLineInfo& info = layout.info;
    const BitmapFormat& format = layout.format;
    const int channels = info.channels;
    const bool planar = info.planar;
    const uint32_t rows_per_strip = layout.step;
    const uint64_t strips_per_plane = layout.strips_per_plane;
    const std::size_t src_row = layout.src_row;

    // Every row is written below, so the buffer is not zeroed first. Bands of rows decode
    // independently, on several threads: a band is one strip, or of a planar image the strips
    // of every plane over the same rows, put together in one pass while the band's rows are in
    // cache. Uncompressed strips go in pieces of a few rows, so that no strip as large as the
    // image is ever held beside it. Chunky strips that follow one another in the file (the usual
    // writers' layout, often a row a strip) are read together, up to a piece's worth, so that a
    // small strip does not cost a read of its own. Rows stored as the image holds them decode
    // straight into the image, any others through a buffer of their own.
    struct Part {
        std::size_t band; // the (first) strip of plane 0
        uint32_t first, rows; // rows of the part, counted from the first row of its first strip
        std::size_t strips; // strips of the part, one after another in the file
    };
    // The parts are built in order of their rows, so part k never overlaps another part's rows.
    std::vector<Part> parts;
    const bool uncompressed = ifd.compression == nsp_TiffCodecs::kCompressionNone;
    const int planes = planar ? channels : 1;
    // 256 KiB sets the size of a piece of an uncompressed strip and the most bytes a run of joined
    // strips may hold.
    constexpr std::size_t kPieceBytes = 256u << 10;
    // Rows per piece, at least 1. Example: 3000-byte rows on one plane give 262144 / 3000 = 87
    // rows.
    const uint32_t piece = static_cast<uint32_t>(
        std::max<std::size_t>(1, kPieceBytes / std::max<std::size_t>(src_row * static_cast<std::size_t>(planes), 1)));
    // s is a strip index within one plane.
    auto strip_rows = [&](std::size_t s) { return std::min<uint64_t>(rows_per_strip, ifd.length - s * rows_per_strip); };
    // The bytes of a strip that are read: an uncompressed strip's rows, a compressed strip whole.
    auto strip_used = [&](std::size_t s) -> uint64_t {
        return uncompressed ? layout.stored_bytes(strip_rows(s), ifd.width) : ifd.GetBytePerStrip(s);
    };
    for (std::size_t s = 0; s < strips_per_plane;) {
        const uint32_t nrows = static_cast<uint32_t>(strip_rows(s));
        // A large uncompressed strip is split into parts of `piece` rows; YCbCr is left whole
        // because its rows are rows of data units. Example: 200 rows with a piece of 87 give parts
        // at rows 0, 87 and 174, the last of 26 rows.
        if (uncompressed && nrows > piece && !layout.ycbcr) {
            for (uint32_t r = 0; r < nrows; r += piece)
                parts.push_back({s, r, std::min(piece, nrows - r), 1});
            ++s;
            continue;
        }
        // Otherwise a part begins with one whole strip, however large.
        Part part{s, 0, nrows, 1};
        uint64_t bytes = strip_used(s);
        // Chunky strips are joined while each next strip starts exactly where the previous one's
        // used bytes end and the total stays within kPieceBytes.
        while (!planar && s + part.strips < strips_per_plane) {
            const std::size_t next = s + part.strips;
            const uint64_t used = strip_used(next);
            if (ifd.strip_offsets[next] != ifd.strip_offsets[next - 1] + strip_used(next - 1) ||
                bytes + used > kPieceBytes)
                break;
            bytes += used;
            part.rows += static_cast<uint32_t>(strip_rows(next));
            ++part.strips;
        }
        parts.push_back(part);
        s += part.strips;
    }
    // No zero fill: every row is written by some part.
    image->create_unfilled(format);
    unsigned char* const bitmap = image->get_bitmap();
    const std::size_t image_row = static_cast<std::size_t>(format.row_bytes);
    const unsigned threads = thread_count(options.threads);
    // Rows kept as stored are read or decoded straight into the image: reads at an offset take
    // no lock, so no thread waits on another's page faults.
    const bool direct = !planar && !layout.unpack && row_is_copy(info);
    const std::size_t stored_row = layout.stored_row;
    const Interleave together = interleave_for(info);
    // Each part writes only its own rows of the bitmap, so parts share nothing but the read-only
    // Layout and IFD.
    for_each_part(parts.size(), threads, [&](std::size_t k, Scratch& scratch) {
        const Part& part = parts[k];
        // The part's first image row is the band strip's first row plus the part's offset inside
        // it.
        const uint32_t row0 = static_cast<uint32_t>(part.band * rows_per_strip) + part.first;
        // Stored bytes of the part's rows for one plane.
        const std::size_t expected = layout.stored_bytes(part.rows, ifd.width);
        unsigned char* const dst = bitmap + row0 * image_row;
        // Direct parts decode into the bitmap itself and need no scratch rows.
        if (!direct)
            scratch.rows.resize(expected * static_cast<std::size_t>(planes));
        if (layout.unpack)
            scratch.unpacked.resize(part.rows * src_row * static_cast<std::size_t>(planes));
        std::vector<const unsigned char*>& stored = scratch.planes; // each plane's decoded rows of the part
        // The pointers are reset for each part, since the Scratch is reused.
        stored.assign(static_cast<std::size_t>(planes), nullptr);
        for (int plane = 0; plane < planes; ++plane) {
            // Strips of plane p follow all strips of the planes before it.
            const std::size_t strip = part.band + static_cast<std::size_t>(plane) * strips_per_plane;
            unsigned char* data = direct ? dst : scratch.rows.data() + expected * static_cast<std::size_t>(plane);
            if (uncompressed) {
                // Bytes beyond the strips' rows are not read.
                read_at(data, ifd.strip_offsets[strip] + layout.stored_bytes(part.first, ifd.width), expected);
            } else {
                // The part's strips are contiguous in the file, so one read covers them from the
                // first strip's offset to the end of the last.
                const uint64_t at = ifd.strip_offsets[strip];
                const std::size_t last = strip + part.strips - 1;
                const std::size_t count = static_cast<std::size_t>(ifd.strip_offsets[last] - at + ifd.GetBytePerStrip(last));
                const unsigned char* raw = bytes_at(at, count, &scratch.raw);
                unsigned char* out = data;
                for (std::size_t j = strip; j <= last; ++j) {
                    // Row counts go by the strip's index within its plane.
                    const std::size_t rows = static_cast<std::size_t>(strip_rows(j - static_cast<std::size_t>(plane) * strips_per_plane));
                    const std::size_t stored = layout.stored_bytes(rows, ifd.width);
                    // A YCbCr strip is decoded as one row holding all its stored bytes, since its
                    // rows of data units are not image rows.
                    decode_chunk(out, layout.ycbcr ? stored : stored_row, layout.ycbcr ? 1 : rows,
                                 raw + (ifd.strip_offsets[j] - at), static_cast<std::size_t>(ifd.GetBytePerStrip(j)),
                                 ifd, info);
                    out += stored;
                }
            }
            unsigned char* unpacked =
                layout.unpack ? scratch.unpacked.data() + part.rows * src_row * static_cast<std::size_t>(plane) : nullptr;
            // finish_rows returns where the finished rows are: the decoded data itself, or the
            // unpacked buffer.
            stored[static_cast<std::size_t>(plane)] =
                finish_rows(data, part.rows, ifd.width, stored_row, layout, unpacked, &scratch.predictor);
        }
        // Direct rows were decoded and finished in place in the image.
        if (direct)
            return;
        unsigned char* d = dst;
        for (uint32_t r = 0; r < part.rows; ++r, d += image_row) {
            // Up to four plane pointers, as many as an interleave function takes.
            const unsigned char* rows[4] = {};
            for (int plane = 0; plane < planes && plane < 4; ++plane)
                rows[plane] = stored[static_cast<std::size_t>(plane)] + r * src_row;
            if (together) {
                together(d, rows, ifd.width);
                continue;
            }
            // Without an interleave function, each plane's samples go into their own slot of every
            // pixel, one plane after another.
            for (int plane = 0; plane < planes; ++plane)
                convert_row(d, stored[static_cast<std::size_t>(plane)] + r * src_row, info, plane);
        }
    });
}

// Brings decoded rows into decoded form: YCbCr data units to RGB, or else byte order, predictor
// and unpacking. It returns the buffer that holds the result.
const unsigned char* dxTIFF::finish_rows(unsigned char* data, std::size_t rows, uint64_t width, std::size_t stored_row,
                                         const Layout& layout, unsigned char* unpacked,
                                         std::vector<unsigned char>* scratch) const
{
    const IFD_struct& ifd = ifds[layout.index];
    // ycbcr_to_rgb writes rows of width * 3 bytes into unpacked, which must be sized for them.
    if (layout.ycbcr) {
        nsp_TiffSamples::ycbcr_to_rgb(unpacked, static_cast<std::size_t>(width) * 3, data, rows,
                                      static_cast<std::size_t>(width), layout.ycbcr_units);
        return unpacked;
    }
    const nsp_TiffSamples::Kind& kind = layout.kind;
    const std::size_t length = rows * stored_row;
    // whole is the sample's size in whole bytes, for swapping and predicting.
    const int whole = nsp_TiffSamples::whole_bytes(kind);
    const int spp = layout.stored_spp;
    // The floating-point predictor works on the file's bytes and leaves the samples in host order,
    // so no swap comes before it.
    if (ifd.predictor == nsp_TiffSamples::kPredictorFloat) {
        // The floating-point predictor leaves the bytes in the host's order.
        nsp_TiffSamples::undo_float_predictor(data, rows, static_cast<std::size_t>(width) * spp, whole, spp, scratch);
    } else {
        // Samples of more than one byte are swapped when the file's order differs from the host's.
        if (whole > 1 && (byte_order == orderII) != host_is_little_endian())
            nsp_TiffSamples::swap_samples(data, length, whole);
        // The predictor runs after the swap, because its additions need host-order values.
        if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal) {
            if (whole == 4)
                nsp_TiffSamples::accumulate32(data, rows, stored_row, spp);
            else
                predict_accumulate(data, static_cast<uint32_t>(width), length, whole, spp);
        }
    }
    if (!layout.unpack)
        return data;
    // Decoded bytes per row: three samples per pixel for palette indices, else the stored samples.
    const std::size_t decoded_row = static_cast<std::size_t>(width) * (kind.palette ? 3 : spp) *
                                    static_cast<std::size_t>(layout.info.bytes_per_channel);
    for (std::size_t r = 0; r < rows; ++r)
        nsp_TiffSamples::unpack_row(unpacked + r * decoded_row, data + r * stored_row,
                                    static_cast<std::size_t>(width) * spp, kind, layout.palette);
    return unpacked;
}

// Decodes one chunk into rows * row_bytes bytes at dst, and throws when the codec fails or
// produces another amount.
void dxTIFF::decode_chunk(unsigned char* dst, std::size_t row_bytes, std::size_t rows, const unsigned char* raw,
                          std::size_t raw_size, const IFD_struct& ifd, const ScanLineInfo& info)
{
    const std::size_t expected = row_bytes * rows;
    bool ok = false;
    if (ifd.compression == nsp_TiffCodecs::kCompressionWebP) {
        // WebP chunks are chunky; a planar image is refused here.
        ok = !info.planar && nsp_TiffCodecs::decode_webp_chunk(dst, row_bytes, rows, raw, raw_size, info.channels);
    } else if (ifd.compression == nsp_TiffCodecs::kCompressionJPEG) {
        // A plane of a planar image is one grey JPEG stream.
        const int components = info.planar ? 1 : info.channels;
        // For a planar plane, photometric 1 is passed along with a single component.
        ok = nsp_TiffCodecs::decode_jpeg_chunk(dst, row_bytes, rows, raw, raw_size, ifd.jpeg_tables.data(),
                                               ifd.jpeg_tables.size(), info.planar ? 1 : ifd.photometric,
                                               components);
    } else {
        std::size_t produced = 0;
        // The generic codecs must fill exactly the expected bytes.
        ok = decode(dst, &produced, raw, raw_size, ifd, expected) && produced == expected;
    }
    if (!ok)
        throw ExceptionDebuggErrorID(-1511, "Decode error");
}

// Chooses the conversion by info.photometric: 0 is inverted grey, 1 is grey, 5 is CMYK with
// DotRange mapping. Every other value (RGB, CIELab, palette and YCbCr, the latter two as RGB) is
// copied or padded.
void dxTIFF::convert_row(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    switch (info.photometric) {
    case 0:
        scanlineBnW(dst, src, info, plane, true);
        break;
    case 1:
        scanlineBnW(dst, src, info, plane, false);
        break;
    case 5:
        scanlineCMYK(dst, src, info, plane);
        break;
    default:
        scanlineRGBLAB(dst, src, info, plane);
        break;
    }
}

// Checks the tile grid and each tile, then fills in the tile fields of the Layout. Failures throw
// Refused.
void dxTIFF::check_tiles(Layout* layout)
{
    const IFD_struct& ifd = ifds[layout->index];
    const ScanLineInfo& info = layout->info;
    const uint64_t tw = ifd.tile_width, tl = ifd.tile_length;
    const int planes = info.planar ? info.channels : 1;
    // Bytes of one decoded pixel of one plane, of one stored tile row, of one stored tile.
    const uint64_t pixel = info.planar ? static_cast<uint64_t>(info.bytes_per_channel)
                                       : static_cast<uint64_t>(info.bytes_per_pixel);
    const uint64_t max32 = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (tw == 0 || tl == 0 || tw > max32 || tl > max32)
        throw Refused{};
    // Tiles must hold whole YCbCr data units across and down.
    if (layout->ycbcr && (tw % static_cast<uint64_t>(layout->ycbcr_units.h) != 0 ||
                          tl % static_cast<uint64_t>(layout->ycbcr_units.v) != 0))
        throw Refused{};
    const uint64_t tile_row = nsp_TiffSamples::stored_row_bytes(layout->kind, tw * layout->stored_spp),
                   tile_bytes = layout->stored_bytes(tl, tw);
    // Both the stored and the decoded tile must fit int32 rows and the memory cap.
    if (tile_row > max32 || tw * pixel > max32 || tile_bytes > max_image_bytes() || tw * pixel * tl > max_image_bytes())
        throw Refused{};
    layout->tile_decoded_row = tw * pixel;
    // Ceiling divisions. Example: width 1000 with 256-pixel tiles gives 4 across.
    const uint64_t across = (ifd.width + tw - 1) / tw, down = (ifd.length + tl - 1) / tl;
    // Tiles are counted per plane, so planar images need across * down * channels.
    const uint64_t needed = across * down * static_cast<uint64_t>(planes);
    if (ifd.tile_offsets.size() < needed || ifd.tile_byte_counts.size() < needed)
        throw Refused{};
    // Every tile lies inside the file and can hold its rows under its compression.
    const unsigned long long file_size = stream->getSize();
    // Each needed tile must lie inside the file and be able to expand to a whole stored tile.
    for (uint64_t t = 0; t < needed; ++t) {
        const unsigned long long offset = ifd.tile_offsets[t], count = ifd.tile_byte_counts[t];
        if (offset > file_size || count > file_size - offset ||
            tile_bytes > nsp_TiffCodecs::max_expansion(ifd.compression, count))
            throw Refused{};
    }
    // For tiled images, step and band_rows are the tile length.
    layout->step = layout->band_rows = static_cast<uint32_t>(tl);
    layout->needed = needed;
    layout->tile_row = tile_row;
    layout->tile_bytes = tile_bytes;
    layout->across = across;
    layout->down = down;
}

// Parts are numbered plane by plane, then by tile row. Example: 5 tile rows and 3 planes make 15
// parts, and part 7 is plane 1, tile row 2.
void dxTIFF::load_tiles(GenericImage* image, const Layout& layout, unsigned threads)
{
    // Every row of every plane is written below.
    image->create_unfilled(layout.format);
    // The rows of tiles (of every plane) are shared out among the threads; each tile's rows go
    // straight into the image, as the part of an image row they cover.
    unsigned char* const bitmap = image->get_bitmap();
    const std::size_t image_row = static_cast<std::size_t>(layout.format.row_bytes);
    const uint64_t down = layout.down;
    const int planes = layout.info.planar ? layout.info.channels : 1;
    for_each_part(static_cast<std::size_t>(down) * planes, threads, [&](std::size_t part, Scratch& scratch) {
        const uint64_t ty = part % down, tl = ifds[layout.index].tile_length;
        // The last tile row may extend below the image; only the rows inside it are written.
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(tl, ifds[layout.index].length - ty * tl));
        tile_rows_into(bitmap + ty * tl * image_row, image_row, layout, static_cast<int>(part / down), ty, 0, rows,
                       &scratch.raw, &scratch.tile, &scratch.unpacked, &scratch.predictor);
    });
}

// Writes rows r0..r1 of tile row ty of one plane. dst addresses image row r0 of that tile row, at
// column 0.
void dxTIFF::tile_rows_into(unsigned char* dst, std::size_t stride, const Layout& layout, int plane, uint64_t ty,
                            uint32_t r0, uint32_t r1, std::vector<unsigned char>* raw, std::vector<unsigned char>* tile,
                            std::vector<unsigned char>* unpacked, std::vector<unsigned char>* scratch)
{
    const IFD_struct& ifd = ifds[layout.index];
    const ScanLineInfo& info = layout.info;
    const uint64_t tw = ifd.tile_width, tl = ifd.tile_length, tile_row = layout.tile_row, tile_bytes = layout.tile_bytes;
    const uint64_t across = layout.across;
    const bool uncompressed = ifd.compression == nsp_TiffCodecs::kCompressionNone;
    // Only compressed tiles need a buffer to decode into.
    if (!uncompressed)
        tile->resize(static_cast<std::size_t>(tile_bytes));
    // The bytes of a tile that are read: an uncompressed tile's rows, a compressed tile whole.
    auto used = [&](uint64_t t) -> uint64_t { return uncompressed ? tile_bytes : ifd.tile_byte_counts[t]; };
    // Tiles are stored by plane, then row, then column. Example: 4 across, 5 down, plane 1, row 2
    // start at tile (5 + 2) * 4 = 28.
    const uint64_t row_start = (static_cast<uint64_t>(plane) * layout.down + ty) * across;
    for (uint64_t tx = 0; tx < across;) {
        // The tiles of a row of tiles usually follow one another in the file: they are read
        // together, up to about a megabyte.
        const uint64_t t0 = row_start + tx;
        // A run grows while each next tile starts where the previous one's used bytes end and the
        // total stays within 1 MiB.
        uint64_t run = 1, span = used(t0);
        while (tx + run < across && ifd.tile_offsets[t0 + run] == ifd.tile_offsets[t0 + run - 1] + used(t0 + run - 1) &&
               span + used(t0 + run) <= (1u << 20)) {
            span += used(t0 + run);
            ++run;
        }
        raw->resize(static_cast<std::size_t>(span));
        read_at(raw->data(), ifd.tile_offsets[t0], raw->size());
        for (uint64_t t = t0; t < t0 + run; ++t, ++tx) {
            // The tile's bytes within the run's buffer.
            unsigned char* bytes = raw->data() + (ifd.tile_offsets[t] - ifd.tile_offsets[t0]);
            // An uncompressed tile's rows are taken from where they were read.
            unsigned char* rows_of_tile = uncompressed ? bytes : tile->data();
            if (!uncompressed)
                decode_chunk(tile->data(), static_cast<std::size_t>(layout.ycbcr ? tile_bytes : tile_row),
                             static_cast<std::size_t>(layout.ycbcr ? 1 : tl), bytes,
                             static_cast<std::size_t>(ifd.tile_byte_counts[t]), ifd, info);
            // The predictor runs along each tile row.
            if (layout.unpack)
                unpacked->resize(static_cast<std::size_t>(tl * layout.tile_decoded_row));
            // finish_rows processes all tl rows of the tile, even when only r0..r1 are copied out.
            const unsigned char* decoded =
                finish_rows(rows_of_tile, static_cast<std::size_t>(tl), tw, static_cast<std::size_t>(tile_row), layout,
                            layout.unpack ? unpacked->data() : nullptr, scratch);
            const uint64_t decoded_row = layout.tile_decoded_row;
            // The tile's columns inside the image, as a row of their own.
            ScanLineInfo cut = info;
            // Tiles at the right edge reach past the image. Example: width 1000, 256-pixel tiles,
            // tx 3 gives 232 columns.
            cut.width = static_cast<uint32_t>(std::min<uint64_t>(tw, ifd.width - tx * tw));
            cut.row_bytes = static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(info.bytes_per_pixel);
            // The tile's first column in the destination row.
            unsigned char* d = dst + tx * tw * static_cast<uint64_t>(layout.format.bytes_per_pixel);
            for (uint32_t r = r0; r < r1; ++r, d += stride)
                convert_row(d, decoded + r * decoded_row, cut, plane);
        }
    }
}

// ---- decoding band by band ----

void dxTIFF::begin_rows(std::size_t index, const DecodeOptions& options, BitmapFormat* format)
{
    // Clearing first means a failed begin leaves no Layout behind from an earlier image.
    try {
        end_rows();
        band = check_layout(index, options);
    } catch (...) {
        end_rows();
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
    *format = band.format;
}

void dxTIFF::end_rows()
{
    // Drops the Layout kept since begin_rows by resetting band to a default-constructed one.
    band = Layout();
}

void dxTIFF::load_rows(unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1, RowScratch* scratch)
{
    try {
        // Rows are half-open, y0 up to y1, within the image, and stride must hold a decoded row.
        // Row y0 lands at dst. An empty range passes and writes nothing.
        if (band.step == 0 || y0 > y1 || y1 > ifds[band.index].length || stride < band.info.width * static_cast<std::size_t>(band.info.dst_bytes_per_pixel))
            throw Refused{};
        if (band.tiled)
            load_tile_rows(dst, stride, y0, y1, scratch);
        else
            load_strip_rows(dst, stride, y0, y1, scratch);
    } catch (...) {
        throw ExceptionDebuggErrorID(-1509, "Load image error");
    }
}

void dxTIFF::load_tile_rows(unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1, RowScratch* scratch)
{
    const uint32_t tl = band.step;
    const int planes = band.info.planar ? band.info.channels : 1;
    // Visits each tile row that overlaps the wanted rows. Example: tiles 64 rows tall with y0 100
    // and y1 200 visit tile rows 1 to 3; row 1 gives r0 36, r1 64, written at dst.
    for (uint32_t ty = y0 / tl; y1 > y0 && ty <= (y1 - 1) / tl; ++ty) {
        const uint32_t top = ty * tl;
        const uint32_t r0 = std::max(y0, top) - top, r1 = std::min(y1, top + tl) - top;
        for (int plane = 0; plane < planes; ++plane)
            tile_rows_into(dst + (top + r0 - y0) * stride, stride, band, plane, ty, r0, r1, &scratch->raw,
                           &scratch->rows, &scratch->unpacked, &scratch->predictor);
    }
}

void dxTIFF::load_strip_rows(unsigned char* dst, std::size_t stride, uint32_t y0, uint32_t y1, RowScratch* scratch)
{
    const IFD_struct& ifd = ifds[band.index];
    const ScanLineInfo& info = band.info;
    const bool planar = info.planar;
    const int planes = planar ? info.channels : 1;
    const uint32_t rps = band.step;
    const std::size_t src_row = band.src_row, stored_row = band.stored_row;
    const bool uncompressed = ifd.compression == nsp_TiffCodecs::kCompressionNone;
    // Rows stored as the image holds them go straight into `dst`; others through the scratch.
    const bool copy = !planar && !band.unpack && row_is_copy(info);
    const Interleave together = interleave_for(info);
    // Visits each strip that overlaps rows y0 to y1; top is the strip's first image row.
    for (uint32_t s = y0 / rps; y1 > y0 && s <= (y1 - 1) / rps; ++s) {
        const uint32_t top = s * rps, nrows = std::min(rps, ifd.length - top);
        // Rows [a, b) of the strip are wanted; an uncompressed strip is read for them alone.
        const uint32_t a = std::max(y0, top) - top, b = std::min(y1, top + nrows) - top;
        // YCbCr strips are read whole: their rows are rows of data units.
        const bool alone = uncompressed && !band.ycbcr;
        // An uncompressed strip reads only rows a..b; any other strip decodes from its first row.
        const uint32_t first = alone ? a : 0, count = alone ? b - a : nrows;
        const std::size_t bytes = band.stored_bytes(count, ifd.width);
        unsigned char* const out = dst + (top + a - y0) * stride;
        // Decoding into dst needs rows packed at exactly src_row apart, and no rows outside the
        // wanted range written: so the strip is read alone or wanted whole.
        const bool direct = copy && stride == src_row && (uncompressed || (a == 0 && b == nrows));
        const unsigned char* stored[4] = {};
        if (!direct)
            scratch->rows.resize(bytes * static_cast<std::size_t>(planes));
        // The bytes unpacked per plane: the whole strip for YCbCr, else only the wanted rows.
        const std::size_t decoded = static_cast<std::size_t>(band.ycbcr ? nrows : b - a) * src_row;
        if (band.unpack)
            scratch->unpacked.resize(decoded * static_cast<std::size_t>(planes));
        for (int plane = 0; plane < planes; ++plane) {
            const std::size_t strip = s + static_cast<std::size_t>(plane) * band.strips_per_plane;
            unsigned char* data = direct ? out : scratch->rows.data() + bytes * static_cast<std::size_t>(plane);
            if (uncompressed) {
                // stored_bytes(first) skips the strip rows before the wanted ones.
                read_at(data, ifd.strip_offsets[strip] + band.stored_bytes(first, ifd.width), bytes);
            } else {
                const std::size_t length = static_cast<std::size_t>(ifd.GetBytePerStrip(strip));
                decode_chunk(data, band.ycbcr ? bytes : stored_row, band.ycbcr ? 1 : nrows,
                             bytes_at(ifd.strip_offsets[strip], length, &scratch->raw), length, ifd, info);
            }
            // Only the wanted rows are put in order.
            unsigned char* unpacked =
                band.unpack ? scratch->unpacked.data() + decoded * static_cast<std::size_t>(plane) : nullptr;
            // YCbCr finishes the whole strip and then skips to row a. Others finish only rows
            // a..b, found a - first rows into the data: 0 for a strip read alone, a for a decoded
            // one.
            const unsigned char* rows =
                band.ycbcr ? finish_rows(data, nrows, ifd.width, stored_row, band, unpacked, &scratch->predictor) +
                                 static_cast<std::size_t>(a) * src_row
                           : finish_rows(data + static_cast<std::size_t>(a - first) * stored_row, b - a, ifd.width,
                                         stored_row, band, unpacked, &scratch->predictor);
            if (plane < 4)
                stored[plane] = rows;
            // Without an interleave function, each plane is converted into place as soon as it is
            // finished.
            if (!direct && !together)
                for (uint32_t r = 0; r < b - a; ++r)
                    convert_row(out + r * stride, rows + r * src_row, info, plane);
        }
        // Interleaving waits until all planes of the strip are finished.
        if (together && !direct)
            for (uint32_t r = 0; r < b - a; ++r) {
                const unsigned char* row[4] = {};
                for (int plane = 0; plane < planes && plane < 4; ++plane)
                    row[plane] = stored[plane] + r * src_row;
                together(out + r * stride, row, ifd.width);
            }
    }
}

// Runs the codec for the generic compressions and reports success. A compression not listed
// returns true with nothing produced, and decode_chunk then accepts it only when 0 bytes are
// expected.
bool dxTIFF::decode(unsigned char* dst, std::size_t* produced, const unsigned char* src, std::size_t src_length,
                    const IFD_struct& ifd, std::size_t expected)
{
    *produced = 0;
    switch (ifd.compression) {
    case nsp_TiffCodecs::kCompressionLZW: {
        LZW lzw;
        try {
            // The LZW decoder reports the bytes it produced itself; its error codes become false.
            lzw.decode(dst, produced, src, src_length, expected);
        } catch (const LZW::ErrorCode&) {
            return false;
        }
        return true;
    }
    case nsp_TiffCodecs::kCompressionDeflate:
    case nsp_TiffCodecs::kCompressionDeflateOld:
        // These codecs either fill all expected bytes or fail, so produced is set to expected on
        // success.
        if (!nsp_TiffCodecs::inflate_strip(dst, expected, src, src_length))
            return false;
        *produced = expected;
        return true;
    case nsp_TiffCodecs::kCompressionPackBits:
        if (!nsp_TiffCodecs::unpack_bits(dst, expected, src, src_length))
            return false;
        *produced = expected;
        return true;
    case nsp_TiffCodecs::kCompressionLZMA:
        if (!nsp_TiffCodecs::unxz_strip(dst, expected, src, src_length))
            return false;
        *produced = expected;
        return true;
    case nsp_TiffCodecs::kCompressionZSTD:
        if (!nsp_TiffCodecs::unzstd_strip(dst, expected, src, src_length))
            return false;
        *produced = expected;
        return true;
    default:
        return true;
    }
}

// Does nothing when the file's order matches the host's. Otherwise it swaps 2- or 4-byte samples;
// other sizes and a trailing partial sample are left as they are.
void dxTIFF::byteorder_to_host(unsigned char* buffer, std::size_t length, int sample_size, Byteorder_type order)
{
    if ((order == orderII) == host_is_little_endian())
        return;
    if (sample_size == 2) {
        for (std::size_t i = 0; i + 2 <= length; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
    } else if (sample_size == 4) {
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            std::swap(buffer[i], buffer[i + 3]);
            std::swap(buffer[i + 1], buffer[i + 2]);
        }
    }
}

// e is the bytes of a pixel and f the bytes of a row.
void dxTIFF::predict_accumulate(unsigned char* buffer, uint32_t width, std::size_t length, int bytes_per_sample,
                                int samples_per_pixel)
{
    const std::size_t e = static_cast<std::size_t>(bytes_per_sample) * samples_per_pixel;
    const std::size_t f = e * width;
    // Zero-width rows and samples of more than two bytes are left alone; finish_rows sends 32-bit
    // samples to accumulate32 instead.
    if (f == 0 || (bytes_per_sample != 1 && bytes_per_sample != 2))
        return;
    // Only whole rows are accumulated; bytes after the last whole row stay as they are.
    const std::size_t rows = length / f;
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = buffer + r * f;
        if (bytes_per_sample == 1) {
            switch (samples_per_pixel) {
            case 1: accumulate8<1>(row, width); break;
            case 3: accumulate8<3>(row, width); break;
            case 4: accumulate8<4>(row, width); break;
            // Sample counts without a template accumulate byte by byte against the same byte of
            // the previous pixel.
            default:
                for (std::size_t i = e; i < f; ++i)
                    row[i] = static_cast<unsigned char>(row[i] + row[i - e]);
            }
        } else {
            switch (samples_per_pixel) {
            case 1: accumulate16<1>(row, width); break;
            case 3: accumulate16<3>(row, width); break;
            case 4: accumulate16<4>(row, width); break;
            default:
                // 16-bit samples in host order, loaded with memcpy so that any alignment works.
                for (std::size_t i = e; i < f; i += 2) {
                    uint16_t a, b;
                    std::memcpy(&a, row + i, 2);
                    std::memcpy(&b, row + i - e, 2);
                    a = static_cast<uint16_t>(a + b);
                    std::memcpy(row + i, &a, 2);
                }
            }
        }
    }
}

// Copies or spreads a row of RGB, CIELab and similar samples whose values are kept.
void dxTIFF::scanlineRGBLAB(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    // padded means the destination pixel is wider than the stored one, such as 8-bit RGB going
    // into four bytes.
    const bool padded = info.dst_bytes_per_pixel != info.bytes_per_pixel;
    if (info.planar) {
        spread_plane(dst, src, info, plane);
        // The 0xFF goes to byte 3 of each four-byte pixel during plane 0; later planes write only
        // their own slots.
        if (padded && plane == 0)
            for (uint32_t x = 0; x < info.width; ++x)
                dst[4 * static_cast<std::size_t>(x) + 3] = 0xFF;
    } else if (padded) {
        pad_rgb8(dst, src, info.width);
    } else {
        std::memcpy(dst, src, info.row_bytes);
    }
}

// Copies or inverts a grey row. For planar data or a single channel, it works through one sample
// per pixel, `plane`.
void dxTIFF::scanlineBnW(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane,
                         bool invert)
{
    const bool one_sample = info.planar || info.channels == 1;
    // The number of samples handled: one per pixel when spread, else every sample of the
    // contiguous row.
    const std::size_t n = one_sample ? info.width : info.row_bytes / info.bytes_per_channel;
    if (!invert) {
        if (one_sample)
            spread_plane(dst, src, info, plane);
        else
            std::memcpy(dst, src, info.row_bytes);
        return;
    }
    // With one sample a pixel the samples are spread out; otherwise the row is contiguous.
    const int step = one_sample ? info.dst_bytes_per_pixel : info.bytes_per_channel;
    unsigned char* d = dst + (one_sample ? plane * info.bytes_per_channel : 0);
    if (info.bytes_per_channel == 1) {
        for (std::size_t i = 0; i < n; ++i, d += step)
            *d = static_cast<unsigned char>(255 - src[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i, d += step, src += 2) {
            uint16_t v;
            std::memcpy(&v, src, 2);
            v = static_cast<uint16_t>(65535 - v);
            std::memcpy(d, &v, 2);
        }
    }
}

// Maps each CMYK sample through its channel's DotRange to the full range. For planar data, only
// plane `plane` is handled.
void dxTIFF::scanlineCMYK(unsigned char* dst, const unsigned char* src, const ScanLineInfo& info, int plane)
{
    const int bpc = info.bytes_per_channel;
    const long full = bpc == 1 ? 255 : 65535;
    auto identity = [&](const DotRange& r) { return dot_range_identity(r, full); };
    // The mapping is (v - low) * (full + 1) / (high - low), clamped to 0..full. Example with low
    // 20, high 220, full 255: 120 gives 128, 230 gives 268 clamped to 255, and 10 gives 0.
    auto map = [&](const DotRange& r, long v) -> long {
        if (identity(r))
            return v;
        const long out = ((v - r.low) * (full + 1)) / (r.high - r.low);
        return std::min(full, std::max(0L, out));
    };
    // A planar call covers one channel, a chunky call all of them.
    const int first = info.planar ? plane : 0;
    const int last = info.planar ? plane + 1 : info.channels;
    bool all_identity = true;
    // When every channel concerned maps to itself, the row is simply copied or spread.
    for (int k = first; k < last; ++k)
        all_identity = all_identity && identity(info.dot_ranges[static_cast<std::size_t>(k)]);
    if (all_identity) {
        scanlineRGBLAB(dst, src, info, plane);
        return;
    }
    for (uint32_t x = 0; x < info.width; ++x) {
        // d starts at the first handled channel of pixel x; src advances through the stored
        // samples in order.
        unsigned char* d = dst + static_cast<std::size_t>(x) * info.dst_bytes_per_pixel + first * bpc;
        for (int k = first; k < last; ++k, d += bpc, src += bpc) {
            const DotRange& r = info.dot_ranges[static_cast<std::size_t>(k)];
            if (bpc == 1) {
                *d = static_cast<unsigned char>(map(r, *src));
            } else {
                uint16_t v;
                std::memcpy(&v, src, 2);
                v = static_cast<uint16_t>(map(r, v));
                std::memcpy(d, &v, 2);
            }
        }
    }
}

} // namespace vemora

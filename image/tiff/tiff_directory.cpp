// The file's header and its image file directories: every entry of a known tag is checked by
// its rule (field type, count, values inside the file) before anything is read or allocated for
// it, in classic TIFF and BigTIFF alike.
#include "image/tiff/codecs.h"
#include "image/tiff/tiff.h"
#include "image/tiff/tiff_detail.h"
#include "image/tiff/tiff_names.h"
#include "image/tiff/tiff_tags.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>

namespace vemora {

using nsp_TiffDetail::decode_value;
using nsp_TiffDetail::Refused;

namespace nsp_TiffTags {

namespace {

// A mask with one bit per field type, so a rule's allowed types are tested as `rule->types &
// bit(e.type)`: BYTE, SHORT or LONG for small single numbers.
constexpr uint32_t kScalar = bit(typeByte) | bit(typeShort) | bit(typeLong);
// Offsets and byte counts may be SHORT, LONG or LONG8; LONG8 is still refused in classic TIFF,
// because type_bytes gives 0 for it there and ReadIFD counts a size of 0 as a wrong type.
constexpr uint32_t kOffsets = bit(typeShort) | bit(typeLong) | bit(typeLong8);
constexpr uint32_t kShortOrLong = bit(typeShort) | bit(typeLong);
// Every bit set, so the ICC profile's entry passes the type test whatever its type; type_bytes
// must still know the type's size.
constexpr uint32_t kAnyType = ~0u;

// Sorted by tag number.
constexpr Rule kRules[] = {
    {kImageWidth, kShortOrLong, Count::one, Take::values},
    {kImageLength, kShortOrLong, Count::one, Take::values},
    {kBitsPerSample, kScalar, Count::any, Take::values},
    {kCompression, kScalar, Count::one, Take::values},
    {kPhotometric, kScalar, Count::one, Take::values},
    {kFillOrder, kScalar, Count::one, Take::values},
    {kStripOffsets, kOffsets, Count::any, Take::values},
    {kSamplesPerPixel, kScalar, Count::one, Take::values},
    {kRowsPerStrip, kShortOrLong, Count::any, Take::values},
    {kStripByteCounts, kOffsets, Count::any, Take::values},
    {kXResolution, bit(typeRational), Count::one, Take::values},
    {kYResolution, bit(typeRational), Count::one, Take::values},
    {kPlanarConfig, kScalar, Count::one, Take::values},
    {kResolutionUnit, kScalar, Count::one, Take::values},
    {kPredictor, kScalar, Count::one, Take::values},
    {kColorMap, bit(typeShort), Count::any, Take::where},
    {kTileWidth, kShortOrLong, Count::one, Take::values},
    {kTileLength, kShortOrLong, Count::one, Take::values},
    {kTileOffsets, kOffsets, Count::any, Take::values},
    {kTileByteCounts, kOffsets, Count::any, Take::values},
    {kDotRange, bit(typeByte) | bit(typeShort), Count::any, Take::values},
    {kExtraSamples, kScalar, Count::any, Take::values},
    {kSampleFormat, kScalar, Count::any, Take::values},
    {kJPEGTables, bit(typeByte) | bit(typeUndefined), Count::any, Take::values},
    {kYCbCrCoefficients, bit(typeRational), Count::any, Take::values},
    {kYCbCrSubsampling, bit(typeShort), Count::two, Take::values},
    {kReferenceBlackWhite, bit(typeRational), Count::any, Take::values},
    {kICCProfile, kAnyType, Count::any, Take::where},
};

} // namespace

// Bytes of one value of a field type; 0 marks a type the reader cannot size, and ReadIFD refuses
// any entry whose type gives 0.
int type_bytes(uint16_t type, bool big)
{
    switch (type) {
    case typeByte:
    case typeAscii:
    case typeSByte:
    case typeUndefined:
        return 1;
    case typeShort:
    case typeSShort:
        return 2;
    case typeLong:
    case typeSLong:
    case typeFloat:
    case typeIFD:
        return 4;
    // A RATIONAL counts as one 8-byte value here; ReadIFD's `values` then reads it as two 4-byte
    // halves.
    case typeRational:
    case typeSRational:
    case typeDouble:
        return 8;
    case typeLong8:
    case typeSLong8:
    case typeIFD8:
        // The 8-byte integer types exist only in BigTIFF, which is why the answer depends on
        // `big`.
        return big ? 8 : 0;
    default:
        return 0;
    }
}

// Binary search over kRules, which therefore must stay sorted by tag number; a tag not in the
// table gives nullptr, and ReadIFD skips its entry unread.
const Rule* find_rule(uint16_t tag)
{
    const Rule* end = std::end(kRules);
    // lower_bound finds the first rule whose tag is not below `tag`; the equality test on the next
    // line turns that into an exact match.
    const Rule* r = std::lower_bound(std::begin(kRules), end, tag, [](const Rule& a, uint16_t t) { return a.tag < t; });
    return r != end && r->tag == tag ? r : nullptr;
}

} // namespace nsp_TiffTags

namespace {

using namespace nsp_TiffTags;

// Tags whose entry, when malformed, leaves the image without a layout to decode: the IFD is
// refused (statusFieldType). Any other malformed entry (a resolution, the profile's position) is
// skipped as if it were absent.
bool shapes_the_pixels(uint16_t tag)
{
    // Only the resolutions, the colour map and the profile's position can be malformed without
    // refusing the IFD; every other tag in kRules shapes the pixel layout.
    return tag != kXResolution && tag != kYResolution && tag != kColorMap && tag != kICCProfile;
}

// The version word of a TIFF header (42 TIFF, 43 BigTIFF), 0 for no TIFF header; the stream's
// position and byte order are kept.
uint16_t header_version(dxStream& stream)
{
    // The header is read with read_at from offset 0, so the stream's position is not moved.
    unsigned char head[4];
    try {
        if (stream.read_at(0, head, 4) != 4)
            return 0;
    } catch (...) {
        return 0;
    }
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return 0;
    // The version is read in the byte order the first two bytes name: 'M','M',0,42 and
    // 'I','I',42,0 both give 42.
    return static_cast<uint16_t>(decode_value(head + 2, 2, little));
}

} // namespace

// ---- IFD_struct ----

int dxTIFF::IFD_struct::GetStandardChannel() const
{
    // Photometric 0, 1, 3 and 4 give one channel, 2, 6 and 8 three, 5 four; any other value gives
    // 0.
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
    // The decoded size follows from the sample kind alone, so 0 here means the kind is not
    // decoded.
    return nsp_TiffSamples::decoded_bytes(GetSampleKind());
}

nsp_TiffSamples::Kind dxTIFF::IFD_struct::GetSampleKind() const
{
    // The kind is built from the first BitsPerSample value only; unsupported() separately refuses
    // samples of different depths.
    nsp_TiffSamples::Kind k;
    // Without BitsPerSample the TIFF default holds: 1 bit.
    k.bits = bits_per_sample.empty() ? 1 : bits_per_sample[0];
    k.format = sample_format;
    k.palette = photometric == 3;
    return k;
}

std::size_t dxTIFF::IFD_struct::GetRowBytes() const
{
    // Computed in size_t: width 1000, 3 samples of 16 bits give 1000 × 3 × 2 = 6000 bytes; 0
    // whenever the samples are not decoded.
    return static_cast<std::size_t>(width) * samples_per_pixel * static_cast<std::size_t>(GetBytePerChannel());
}

uint64_t dxTIFF::IFD_struct::GetBytePerStrip(std::size_t i) const
{
    if (strip_byte_counts.empty())
        return 0;
    // One StripByteCounts value serves every strip, as ReadIFD allows; otherwise `i` must be below
    // the count's size, which is not checked here.
    return strip_byte_counts.size() < 2 ? strip_byte_counts[0] : strip_byte_counts[i];
}

uint32_t dxTIFF::IFD_struct::GetRowCountPerStrip(std::size_t i) const
{
    // A RowsPerStrip list with one value per strip is taken as it stands.
    if (rows_per_strip.size() > 1)
        return rows_per_strip[i];
    // Without RowsPerStrip the TIFF default holds, 2^32 - 1: the whole image is one strip.
    const uint32_t r = rows_per_strip.empty() ? std::numeric_limits<uint32_t>::max() : rows_per_strip[0];
    // RowsPerStrip 0 gives 0 rows for every strip instead of dividing by 0 below.
    if (r == 0)
        return 0;
    // The last strip holds what remains: length 100 and 32 rows a strip give strips of 32, 32, 32
    // and 4 rows; for length 96 the remainder is 0, so the last strip keeps 32.
    if (i + 1 == GetStripCount()) {
        const uint32_t rest = length % r;
        return rest ? rest : r;
    }
    return r;
}

// ---- header and directories ----

dxTIFF::dxTIFF()
{
    // Capacity hints only; nothing depends on these numbers.
    ifds.reserve(2);
    supported_photometrics.reserve(9);
    supported_compressions.reserve(10);
}

bool dxTIFF::IsTIFF(dxStream& stream)
{
    // Both classic TIFF (42) and BigTIFF (43) count as TIFF.
    const uint16_t version = header_version(stream);
    return version == 42 || version == 43;
}

bool dxTIFF::IsBigTIFF(dxStream& stream)
{
    return header_version(stream) == 43;
}

void dxTIFF::ReadHeader()
{
    // Byte order, version, and for BigTIFF the size of an offset (8) and a reserved 0.
    unsigned char head[16];
    // The classic header is exactly 8 bytes (order, version, 4-byte first IFD offset); BigTIFF
    // needs 8 more, read below.
    if (stream->read_at(0, head, 8) != 8)
        throw Refused{};
    if (head[0] == 'I' && head[1] == 'I')
        byte_order = orderII;
    else if (head[0] == 'M' && head[1] == 'M')
        byte_order = orderMM;
    else
        throw Refused{};
    const bool little = byte_order == orderII;
    // The stream's own byte order is set for later reads through the stream; this file decodes its
    // numbers with decode_value and `little` instead.
    stream->setByteOrder(little ? dxStream::littleEndian : dxStream::bigEndian);
    const uint64_t version = decode_value(head + 2, 2, little);
    if (version != 42 && version != 43)
        throw Refused{};
    big = version == 43;
    if (big) {
        // BigTIFF's bytes 4 and 5 must give the offset size 8 and bytes 6 and 7 must be 0; its
        // first IFD offset is then 8 bytes at offset 8.
        if (stream->read_at(8, head + 8, 8) != 8 || decode_value(head + 4, 2, little) != 8 ||
            decode_value(head + 6, 2, little) != 0)
            throw Refused{};
        first_ifd = decode_value(head + 8, 8, little);
    } else {
        first_ifd = decode_value(head + 4, 4, little);
    }
    // A first IFD offset of 0 names no image, so the file is refused.
    if (first_ifd == 0)
        throw Refused{};
}

// Fills the supported lists, reads the header, then follows the chain of IFDs, pushing each onto
// `ifds`; any failure, a Refused from ReadHeader or ReadIFD included, becomes the one -1503
// record.
bool dxTIFF::Read(dxStream& s)
{
    try {
        // An object reads at most one file: once a Read has succeeded, a second one is refused.
        if (used)
            throw Refused{};
        stream = &s;
        // The supported lists are filled only while empty, so each value is added once per object.
        if (supported_photometrics.empty())
            // YCbCr (6) without JPEG compression is decoded from its data units.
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
        // insert's `second` is false for an offset already read, which ends a looping chain:
        // offsets 8 → 200 → 8 read two IFDs; offset 0 ends the chain as usual.
        for (uint64_t offset = first_ifd; offset != 0 && seen.insert(offset).second;)
            offset = ReadIFD(offset);
        used = true;
    } catch (...) {
        // By now ReadIFD has already pushed the IFD that failed, marked statusIOError.
        throw ExceptionDebuggErrorID(-1503, "Read TIFF error");
    }
    return true;
}

// Reads one IFD at `offset` into a new IFD_struct, pushes it and answers the next IFD's offset; an
// entry it cannot read pushes the IFD as statusIOError and throws.
uint64_t dxTIFF::ReadIFD(uint64_t offset)
{
    IFD_struct ifd;
    const bool little = byte_order == orderII;
    try {
        // Every read below is bounded by the file's size.
        const unsigned long long file_size = stream->getSize();
        // The value field: 4 bytes in TIFF, 8 in BigTIFF; larger values are at the offset it holds.
        const unsigned field_bytes = big ? 8 : 4;
        // Classic TIFF has a 2-byte entry count and 12-byte entries (tag, type, 4-byte count,
        // 4-byte field); BigTIFF an 8-byte count and 20-byte entries (tag, type, 8-byte count,
        // 8-byte field).
        const unsigned count_bytes = big ? 8 : 2, entry_size = big ? 20 : 12;
        auto read = [&](unsigned char* dst, uint64_t at, uint64_t n) {
            // `n > file_size - at` tests the range without computing at + n, which could wrap
            // around.
            if (at > file_size || n > file_size - at || stream->read_at(at, dst, static_cast<unsigned long>(n)) != n)
                throw Refused{};
        };
        unsigned char head[8];
        // `head` has 8 bytes, room for either size of the entry count.
        read(head, offset, count_bytes);
        ifd.ifd_offset = offset;
        ifd.entry_count = decode_value(head, static_cast<int>(count_bytes), little);
        ifd.entry_pos = offset + count_bytes;
        // More entries than the file could hold are refused before anything is allocated: a
        // classic file of 1000 bytes allows at most 83 entries.
        if (ifd.entry_count > file_size / entry_size)
            throw Refused{};
        // The entries and the next IFD's offset after them, read at once.
        std::vector<unsigned char> entries(static_cast<std::size_t>(ifd.entry_count * entry_size + field_bytes));
        read(entries.data(), ifd.entry_pos, entries.size());

        struct Entry {
            uint16_t tag, type;
            uint64_t count;
            const unsigned char* field; // the value field, in `entries`
            uint64_t field_pos;         // its position in the file
        };
        // Where an entry's `size`-byte values are: in the value field when they fit it, else at
        // the offset it holds.
        auto fits = [&](const Entry& e, int size) { return e.count <= field_bytes / static_cast<unsigned>(size); };
        auto where = [&](const Entry& e, int size) -> uint64_t {
            // The file position of an entry's values: the field's own position when they fit it,
            // else the offset decoded from the field.
            return fits(e, size) ? e.field_pos : decode_value(e.field, static_cast<int>(field_bytes), little);
        };
        // Every value of an entry (a RATIONAL as numerator, then denominator), once they are
        // known to lie inside the file.
        auto values = [&](const Entry& e) {
            const int size = type_bytes(e.type, big);
            const bool rational = e.type == typeRational || e.type == typeSRational;
            // A RATIONAL is read as two 4-byte numbers, so `items` doubles: an XResolution of
            // 300/1 gives v = {300, 1}.
            const int item = rational ? 4 : size;
            // Bounding the count by the file's size first keeps items × item, at most 16 ×
            // file_size, from wrapping around.
            if (e.count > file_size)
                throw Refused{};
            const uint64_t items = rational ? 2 * e.count : e.count;
            const uint64_t bytes = items * static_cast<uint64_t>(item);
            const uint64_t at = where(e, size);
            if (at > file_size || bytes > file_size - at)
                throw Refused{};
            std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
            // Values that fit come from the entry buffer already read; then `bytes` is at most
            // field_bytes.
            if (fits(e, size))
                std::copy(e.field, e.field + bytes, raw.begin());
            else
                read(raw.data(), at, bytes);
            std::vector<uint64_t> v(static_cast<std::size_t>(items));
            for (std::size_t k = 0; k < v.size(); ++k)
                v[k] = decode_value(raw.data() + k * static_cast<std::size_t>(item), item, little);
            return v;
        };
        // A zero denominator gives 0 instead of a division by zero.
        auto ratio = [](uint64_t num, uint64_t den) { return den ? static_cast<double>(num) / static_cast<double>(den) : 0.0; };
        // Values are cut to their low 16 bits.
        auto append16 = [](std::vector<uint16_t>* into, const std::vector<uint64_t>& v) {
            for (uint64_t x : v)
                into->push_back(static_cast<uint16_t>(x));
        };
        auto supported = [](const std::vector<uint32_t>& list, uint32_t v) {
            return std::find(list.begin(), list.end(), v) != list.end();
        };

        // The loop stops at the first entry that sets a status: later entries are not read, and
        // that first reason is the one reported.
        for (uint64_t i = 0; i < ifd.entry_count && ifd.status == statusOK; ++i) {
            const unsigned char* p = entries.data() + i * entry_size;
            Entry e;
            e.tag = static_cast<uint16_t>(decode_value(p, 2, little));
            e.type = static_cast<uint16_t>(decode_value(p + 2, 2, little));
            e.count = decode_value(p + 4, big ? 8 : 4, little);
            e.field = p + (big ? 12 : 8);
            // The value field starts 8 bytes (classic) or 12 bytes (BigTIFF) into the entry, past
            // tag, type and count.
            e.field_pos = ifd.entry_pos + i * entry_size + (big ? 12 : 8);
            const Rule* rule = find_rule(e.tag);
            // Entries of tags outside kRules are skipped without being checked or read.
            if (!rule)
                continue;
            // The type must be in the rule's mask and have a size; LONG8 in a classic file fails
            // on the size.
            const bool type_ok = (rule->types & bit(e.type)) != 0 && type_bytes(e.type, big) != 0;
            // Count::one accepts any count of at least 1 (only the first value is used below);
            // Count::two asks for exactly 2.
            const bool count_ok = rule->count == Count::any || (rule->count == Count::one && e.count >= 1) ||
                                  (rule->count == Count::two && e.count == 2);
            // A malformed entry refuses the IFD only for tags that shape the pixels; others are
            // skipped as if absent.
            if (!type_ok || !count_ok) {
                if (shapes_the_pixels(e.tag))
                    ifd.status = statusFieldType;
                continue;
            }
            // Take::where entries keep only where their values lie; the colour map and profile are
            // read later from there.
            if (rule->take == Take::where) {
                if (e.tag == kColorMap) {
                    // The count is capped to fit its 16-bit field.
                    ifd.color_map_count = static_cast<uint16_t>(std::min<uint64_t>(e.count, 0xFFFF));
                    ifd.color_map_pos = where(e, 2);
                } else {
                    // The profile carries its own size in its header.
                    ifd.icc_profile_offset = where(e, 1);
                    ifd.has_icc_profile = true;
                }
                continue;
            }
            // Reads every value of the entry, after checking it lies inside the file.
            const std::vector<uint64_t> v = values(e);
            // Count::any allows a count of 0; `first` is then 0.
            const uint64_t first = v.empty() ? 0 : v[0];
            switch (e.tag) {
            case kImageWidth:
                ifd.width = static_cast<uint32_t>(first);
                break;
            case kImageLength:
                ifd.length = static_cast<uint32_t>(first);
                break;
            case kBitsPerSample:
                // Values are appended, so a tag repeated in the IFD adds to the earlier values.
                append16(&ifd.bits_per_sample, v);
                break;
            case kExtraSamples:
                append16(&ifd.extra_samples, v);
                break;
            case kDotRange:
                append16(&ifd.dot_range, v);
                break;
            case kCompression:
                ifd.compression = static_cast<uint16_t>(first);
                // An unsupported compression sets a status, which ends the entry loop.
                if (!supported(supported_compressions, ifd.compression))
                    ifd.status = statusCompression;
                break;
            case kPhotometric:
                ifd.photometric = static_cast<uint16_t>(first);
                if (!supported(supported_photometrics, ifd.photometric))
                    ifd.status = statusPhotometric;
                break;
            case kFillOrder:
                // Values other than 1 and 2 are not fill orders: the default stays, as libtiff keeps it.
                if (first == 1 || first == 2)
                    ifd.fill_order = static_cast<uint16_t>(first);
                break;
            case kStripOffsets:
                // Offsets and counts are appended for the same reason as the bit depths.
                ifd.strip_offsets.insert(ifd.strip_offsets.end(), v.begin(), v.end());
                break;
            case kStripByteCounts:
                ifd.strip_byte_counts.insert(ifd.strip_byte_counts.end(), v.begin(), v.end());
                break;
            case kTileOffsets:
                ifd.tile_offsets.insert(ifd.tile_offsets.end(), v.begin(), v.end());
                break;
            case kTileByteCounts:
                ifd.tile_byte_counts.insert(ifd.tile_byte_counts.end(), v.begin(), v.end());
                break;
            case kRowsPerStrip:
                for (uint64_t x : v)
                    ifd.rows_per_strip.push_back(static_cast<uint32_t>(x));
                break;
            case kSamplesPerPixel:
                ifd.samples_per_pixel = static_cast<uint16_t>(first);
                break;
            case kXResolution:
                // A count of at least 1 RATIONAL gives at least two items, so v[0] and v[1] exist.
                ifd.x_resolution = ratio(v[0], v[1]);
                break;
            case kYResolution:
                ifd.y_resolution = ratio(v[0], v[1]);
                break;
            case kPlanarConfig:
                ifd.planar_config = static_cast<uint16_t>(first);
                break;
            case kResolutionUnit:
                ifd.resolution_unit = static_cast<uint16_t>(first);
                // A unit outside 1 to 3 refuses the whole IFD, although it concerns only the
                // resolution.
                if (ifd.resolution_unit < 1 || ifd.resolution_unit > 3)
                    ifd.status = statusResolutionUnit;
                break;
            case kPredictor:
                ifd.predictor = static_cast<uint16_t>(first);
                break;
            case kTileWidth:
                ifd.tile_width = static_cast<uint32_t>(first);
                break;
            case kTileLength:
                ifd.tile_length = static_cast<uint32_t>(first);
                break;
            case kSampleFormat:
                // One value per sample; samples of different formats are not one pixel layout.
                if (v.empty() || std::any_of(v.begin(), v.end(), [&](uint64_t f) { return f != first; }))
                    ifd.status = statusFieldType;
                else
                    ifd.sample_format = static_cast<uint16_t>(std::min<uint64_t>(first, 0xFFFF));
                break;
            case kJPEGTables:
                // The quantisation and Huffman tables the JPEG chunks leave out.
                for (uint64_t x : v)
                    ifd.jpeg_tables.push_back(static_cast<unsigned char>(x));
                break;
            case kYCbCrCoefficients:
            case kReferenceBlackWhite: {
                std::vector<double>& into = e.tag == kYCbCrCoefficients ? ifd.ycbcr_coefficients : ifd.reference_black_white;
                // Pairs of numerator and denominator: 3 RATIONALs give 6 items and 3 doubles.
                for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                    into.push_back(ratio(v[k], v[k + 1]));
                break;
            }
            case kYCbCrSubsampling:
                // Count::two guarantees exactly two values here.
                ifd.ycbcr_subsampling[0] = static_cast<uint16_t>(v[0]);
                ifd.ycbcr_subsampling[1] = static_cast<uint16_t>(v[1]);
                break;
            default:
                break;
            }
        }
        // Some writers store the tiles of a tiled image under the strip tags.
        if (ifd.tile_width && ifd.tile_length && ifd.tile_offsets.empty() && ifd.tile_byte_counts.empty() &&
            !ifd.strip_offsets.empty()) {
            // Swapping with the empty tile tables moves the strip tables over and leaves them
            // empty.
            ifd.tile_offsets.swap(ifd.strip_offsets);
            ifd.tile_byte_counts.swap(ifd.strip_byte_counts);
        }
        // Checked only when no status is set yet, so an earlier reason is kept; signed and unknown
        // formats both end here.
        if (ifd.status == statusOK && ifd.sample_format != nsp_TiffSamples::kFormatUnsigned &&
            ifd.sample_format != nsp_TiffSamples::kFormatFloat)
            ifd.status = statusSampleFormat;
        // Every tile needs its own offset and byte count.
        if (ifd.status == statusOK && ifd.tile_offsets.size() != ifd.tile_byte_counts.size())
            ifd.status = statusStripTables;
        if (ifd.status == statusOK) {
            const std::size_t strips = ifd.strip_offsets.size();
            // RowsPerStrip gives one value or one per strip; StripByteCounts one value or one per
            // strip (none when there are no strips).
            if ((ifd.rows_per_strip.size() > 1 && ifd.rows_per_strip.size() != strips) ||
                (ifd.strip_byte_counts.size() != 1 && ifd.strip_byte_counts.size() != strips))
                ifd.status = statusStripTables;
        }
        // A single uncompressed strip whose byte count is 0, runs past the end of the file or is
        // short of its rows: the count is taken from the rows, as libtiff takes it ("Bogus
        // StripByteCounts"), and the layout's checks hold that to the file.
        if (ifd.status == statusOK && ifd.strip_offsets.size() == 1 && ifd.strip_byte_counts.size() == 1 &&
            ifd.tile_offsets.empty() && ifd.compression == nsp_TiffCodecs::kCompressionNone &&
            ifd.strip_offsets[0] != 0 && ifd.strip_offsets[0] <= file_size) {
            // `rows` holds the stored bytes of one row: width 100, 3 samples of 8 bits give 300,
            // and with length 50 the count becomes 15000.
            const uint64_t rows = static_cast<uint64_t>(
                nsp_TiffSamples::stored_row_bytes(ifd.GetSampleKind(), static_cast<uint64_t>(ifd.width) * ifd.samples_per_pixel));
            const uint64_t count = ifd.strip_byte_counts[0];
            // The guard keeps rows × length from wrapping around; a length of 0 leaves the count
            // as it is.
            if (ifd.length != 0 && rows <= UINT64_MAX / ifd.length &&
                (count == 0 || count > file_size - ifd.strip_offsets[0] || count < rows * ifd.length))
                ifd.strip_byte_counts[0] = rows * ifd.length;
        }
        // The next IFD's offset follows the last entry, in the extra field_bytes read with the
        // entries.
        const uint64_t next = decode_value(entries.data() + ifd.entry_count * entry_size, static_cast<int>(field_bytes), little);
        ifds.push_back(std::move(ifd));
        return next;
    } catch (...) {
        // The failed IFD is still pushed, marked statusIOError, so it counts as a page; the throw
        // ends the chain in Read.
        ifd.status = statusIOError;
        ifds.push_back(std::move(ifd));
        throw Refused{};
    }
}

// ---- what the directory holds ----

std::string dxTIFF::unsupported(std::size_t index) const
{
    // An index past the last IFD gives an empty answer.
    if (index >= ifds.size())
        return {};
    const IFD_struct& ifd = ifds[index];
    // The first bit depth in words, used by several messages below.
    const std::string bits =
        std::to_string(ifd.bits_per_sample.empty() ? 1 : ifd.bits_per_sample[0]) + "-bit samples";
    // Statuses with a reason name it; any other non-OK status (field type, strip tables, I/O,
    // resolution unit) answers empty as damage; statusOK goes on to the finer checks.
    switch (ifd.status) {
    case statusCompression:
        return "the compression " + nsp_TiffNames::compression(ifd.compression);
    case statusPhotometric:
        return "the photometric interpretation " + nsp_TiffNames::photometric(ifd.photometric);
    case statusSampleFormat:
        return ifd.sample_format == nsp_TiffSamples::kFormatSigned ? "signed integer samples"
                                                                   : "samples of format " + std::to_string(ifd.sample_format);
    case statusOK:
        break;
    default:
        return {}; // damage
    }
    // Values past SamplesPerPixel are ignored, as libtiff ignores them.
    for (std::size_t k = 0; k < ifd.bits_per_sample.size() && k < ifd.samples_per_pixel; ++k)
        if (ifd.bits_per_sample[k] != ifd.bits_per_sample[0])
            return "samples of different bit depths";
    // The checks below run in order and the first that matches is the answer.
    const nsp_TiffSamples::Kind kind = ifd.GetSampleKind();
    // Kinds with no decoded size are named by palette, floating point, or their bit depth alone.
    if (ifd.GetBytePerChannel() == 0)
        return kind.palette ? std::to_string(kind.bits) + "-bit palette indices"
               : kind.format == nsp_TiffSamples::kFormatFloat
                   ? std::to_string(kind.bits) + "-bit floating-point samples"
                   : bits;
    // Planar palette images are refused only when they have more than one sample.
    if (kind.palette && ifd.samples_per_pixel != 1 && ifd.planar_config == 2)
        return "planar palette images with extra samples";
    // CIELab's a* and b* are signed: only the 8- and 16-bit encodings are mapped.
    if (ifd.photometric == 8 && (kind.format != nsp_TiffSamples::kFormatUnsigned || (kind.bits != 8 && kind.bits != 16)))
        return std::string("CIELab of ") + (kind.format == nsp_TiffSamples::kFormatFloat ? "floating-point samples" : bits);
    // YCbCr without JPEG is decoded only from 8-bit unsigned chunky data with exactly three
    // samples, subsampling 1, 2 or 4 each way and no predictor.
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
    // The horizontal predictor on unsigned integers is undone only for 8, 16 and 32 bits.
    if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal && kind.format == nsp_TiffSamples::kFormatUnsigned &&
        kind.bits != 8 && kind.bits != 16 && kind.bits != 32)
        return "the horizontal predictor on " + bits;
    if (ifd.predictor == nsp_TiffSamples::kPredictorFloat && kind.format != nsp_TiffSamples::kFormatFloat)
        return "the floating-point predictor on integer samples";
    // libtiff differences floating-point words as integers of 16, 32 or 64 bits.
    if (ifd.predictor == nsp_TiffSamples::kPredictorHorizontal && kind.format == nsp_TiffSamples::kFormatFloat &&
        kind.bits == 24)
        return "the horizontal predictor on 24-bit floating-point samples";
    // Predictor numbers above the floating-point one are not known to the reader.
    if (ifd.predictor > nsp_TiffSamples::kPredictorFloat)
        return "the predictor number " + std::to_string(ifd.predictor);
    // JPEG chunks decode only to 1-byte samples.
    if (ifd.compression == nsp_TiffCodecs::kCompressionJPEG && ifd.GetBytePerChannel() != 1)
        return "JPEG compression of " + bits;
    // WebP only for chunky 8-bit RGB with three or four samples.
    if (ifd.compression == nsp_TiffCodecs::kCompressionWebP &&
        (kind.bits != 8 || ifd.photometric != 2 || (ifd.samples_per_pixel != 3 && ifd.samples_per_pixel != 4) ||
         ifd.planar_config == 2))
        return "WebP compression other than of 8-bit RGB or RGBA pixels";
    // In 64 bits: 6000 bytes a row × 100000 rows are 600000000 bytes, compared with the largest
    // buffer load_image may allocate.
    if (static_cast<uint64_t>(ifd.GetRowBytes()) * ifd.length > max_image_bytes())
        return "images larger than the memory of this computer";
    // Empty: nothing unsupported, so a refusal of this IFD means damage.
    return {};
}

void dxTIFF::get_image_format(BitmapFormat* format, std::size_t index, bool with_extra_samples) const
{
    // `index` must be below GetIFDCount; it is not checked.
    const IFD_struct& ifd = ifds[index];
    format->width = static_cast<int32_t>(ifd.width);
    format->height = static_cast<int32_t>(ifd.length);
    // Photometric values not listed leave color_mode as the caller set it.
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
    // Palette images always give three channels, the colour map's RGB; otherwise
    // with_extra_samples picks SamplesPerPixel or the photometric's count.
    format->channel_count = ifd.photometric == 3 ? 3 : with_extra_samples ? ifd.GetChannel() : ifd.GetStandardChannel();
    format->channel_offset = 0;
    format->bytes_per_channel = ifd.GetBytePerChannel();
    format->bytes_per_pixel = format->channel_count * format->bytes_per_channel;
    // Computed in 64 bits, then narrowed to int32.
    format->row_bytes = static_cast<int32_t>(static_cast<int64_t>(ifd.width) * format->bytes_per_pixel);
}

void dxTIFF::get_dot_range_array(std::vector<DotRange>* ranges, std::size_t index) const
{
    const IFD_struct& ifd = ifds[index];
    ranges->clear();
    const std::size_t channels = static_cast<std::size_t>(ifd.GetChannel());
    const std::vector<uint16_t>& v = ifd.dot_range;
    for (std::size_t k = 0; k < channels; ++k) {
        DotRange r;
        // One DotRange pair serves every channel; one pair per channel is used in order; any other
        // count gives the full range of the decoded sample.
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
        // Computed in 16 bits: low 10 and high 240 give a span of 230.
        r.span = static_cast<uint16_t>(r.high - r.low);
        ranges->push_back(r);
    }
}

std::size_t dxTIFF::max_image_bytes()
{
    // The same bound the rest of the image code uses for pixel buffers.
    return max_pixel_buffer_bytes();
}

} // namespace vemora

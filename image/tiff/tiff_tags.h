#pragma once
// The TIFF tags this reader takes (TIFF 6.0 and its supplements, BigTIFF's 64-bit types): their
// numbers, the field types a writer may store each in, and how many values each holds.
#include <cstdint>

namespace vemora::nsp_TiffTags {

// Field types of TIFF 6.0 (1 to 12) and BigTIFF (16 to 18).
enum Type : uint16_t {
    typeByte = 1,
    typeAscii = 2,
    typeShort = 3,
    typeLong = 4,
    typeRational = 5,
    typeSByte = 6,
    typeUndefined = 7,
    typeSShort = 8,
    typeSLong = 9,
    typeSRational = 10,
    typeFloat = 11,
    typeDouble = 12,
    typeIFD = 13,
    typeLong8 = 16,
    typeSLong8 = 17,
    typeIFD8 = 18,
};

// Bytes of one value of `type` (a RATIONAL is two LONGs); 0 for a type unknown to the file's
// kind (the 64-bit types outside BigTIFF).
int type_bytes(uint16_t type, bool big);

enum Tag : uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kFillOrder = 266,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfig = 284,
    kResolutionUnit = 296,
    kPredictor = 317,
    kColorMap = 320,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kDotRange = 336,
    kExtraSamples = 338,
    kSampleFormat = 339,
    kJPEGTables = 347,
    kYCbCrCoefficients = 529,
    kYCbCrSubsampling = 530,
    kReferenceBlackWhite = 532,
    kICCProfile = 34675,
};

// How many values an entry must hold.
enum class Count : uint8_t {
    one,  // one number (a writer that stores more is read for its first)
    any,  // a list, checked against the other tags later
    two,  // a pair
};

// How an entry's values are taken.
enum class Take : uint8_t {
    values, // read, every value checked to lie inside the file first
    where,  // only their position is kept: their own reader checks them (the profile, the
            // ColorMap)
};

struct Rule {
    uint16_t tag;
    uint32_t types; // bit t set: field type t is accepted
    Count count;
    Take take;
};

constexpr uint32_t bit(uint16_t type) { return type < 32 ? 1u << type : 0; }

// The rule of a tag this reader takes; null for every other tag (skipped).
const Rule* find_rule(uint16_t tag);

} // namespace vemora::nsp_TiffTags

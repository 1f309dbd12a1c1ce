#pragma once
// TIFF sample formats beside 8- and 16-bit unsigned integers, turned into the 8- or 16-bit
// samples of the image: 1, 2 and 4-bit integers to 8 bits (0 and the largest value kept);
// 10, 12, 14, 24 and 32-bit integers to 16 bits, rounded; 16, 24, 32 and 64-bit floating point
// clipped to 0..1, then to 16 bits (a soft proof shows print, not light beyond white); palette
// indices of 1 to 8 bits to the 16-bit RGB of the ColorMap.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vemora::nsp_TiffSamples {

// SampleFormat values of TIFF 6.0.
constexpr int kFormatUnsigned = 1;
constexpr int kFormatSigned = 2;
constexpr int kFormatFloat = 3;
// Predictor values: horizontal differencing, and the floating-point predictor of Adobe's
// Technical Note 3.
constexpr int kPredictorHorizontal = 2;
constexpr int kPredictorFloat = 3;

struct Kind {
    int bits = 8;
    int format = kFormatUnsigned;
    bool palette = false;
};

// Bytes a decoded sample takes in the image (1 or 2); 0 for a kind that is not read.
int decoded_bytes(const Kind& kind);
// Whether stored rows must be unpacked into decoded samples (all but 8- and 16-bit integers).
bool needs_unpack(const Kind& kind);
// Bytes of one stored row of `samples` samples (rows start on a byte).
std::size_t stored_row_bytes(const Kind& kind, uint64_t samples);
// Bytes a stored sample takes when it is a whole number of bytes (8, 16, 24 or 32 bits); else 0.
int whole_bytes(const Kind& kind);

// Samples of 2 to 8 bytes from the other byte order to the host's.
void swap_samples(unsigned char* buffer, std::size_t length, int sample_bytes);
// Undoes horizontal differencing of 32 or 64-bit samples (`bytes` 4 or 8), row by row.
void accumulate_wide(unsigned char* buffer, std::size_t rows, std::size_t row_bytes, int samples_per_pixel, int bytes);
// Undoes the floating-point predictor over `rows` rows of `samples` samples of `bytes` bytes
// each, `samples_per_pixel` apart: the bytes come out in the host's order.
void undo_float_predictor(unsigned char* buffer, std::size_t rows, std::size_t samples, int bytes,
                          int samples_per_pixel, std::vector<unsigned char>* scratch);

// One stored row of `samples` samples (whole-byte samples already in host order) into decoded
// samples; `palette` holds the ColorMap (red, green, blue tables of 2^bits entries each). Of a
// palette image's pixels of `samples_per_pixel` samples only the first, the index, is read.
void unpack_row(unsigned char* dst, const unsigned char* src, std::size_t samples, const Kind& kind,
                const std::vector<uint16_t>& palette, int samples_per_pixel);

// YCbCr (TIFF 6.0 section 21) without JPEG compression: data units of h x v luma samples and
// one Cb and one Cr, `units_across` units a unit row, into `rows` rows of 8-bit RGB pixels,
// `width` pixels a row, rows `dst_row` bytes apart. The file's coefficients (LumaRed, LumaGreen,
// LumaBlue) and ReferenceBlackWhite (Y, Cb, Cr low and high) as TIFF 6.0 defines the mapping.
struct YCbCr {
    int h = 2, v = 2;
    double luma[3] = {0.299, 0.587, 0.114};
    double reference[6] = {0, 255, 128, 255, 128, 255};
};
void ycbcr_to_rgb(unsigned char* dst, std::size_t dst_row, const unsigned char* src, std::size_t rows,
                  std::size_t width, const YCbCr& y);
// Bytes of the data units that hold `rows` rows of `width` pixels.
std::size_t ycbcr_bytes(const YCbCr& y, uint64_t rows, uint64_t width);

} // namespace vemora::nsp_TiffSamples

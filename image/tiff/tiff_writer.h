#pragma once
// Writer of 8-bit RGB TIFF files (baseline TIFF 6.0, chunky strips) with an embedded ICC profile
// (tag 34675): uncompressed, LZW or Deflate, the compressed ones with the horizontal predictor.
// The strips are compressed on several threads and written in order.
#include "image/ordered_chunks.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vemora {

// The first three bytes of every pixel of the rows (an RGB page with its filler byte, or plain
// RGB) to `file`, from its current position at 0. `compression` is one of
// nsp_TiffCodecs::kCompressionNone, kCompressionLZW, kCompressionDeflate. False with `error`
// set when a write fails or the file would pass the 4 GB of a classic TIFF.
bool write_tiff_rgb8(std::FILE* file, const RowSource& image, const std::vector<unsigned char>& profile,
                     int compression, unsigned threads, std::string* error);

} // namespace vemora

#pragma once
// Writer of 8-bit RGB PNG files with an embedded ICC profile (iCCP). The rows are Paeth-filtered
// and deflated in pieces on several threads, joined into one zlib stream; the file does not
// depend on the number of threads.
#include "image/ordered_chunks.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vemora {

// The first three bytes of every pixel of the rows (an RGB page with its filler byte) to `file`,
// carrying `profile` named after `profileName` (made a valid PNG profile name). False with
// `error` set when encoding or a write fails. A profile the PNG format does not take (libpng
// checks, for one, that its PCS illuminant is D50) is left out: the image is still written, and
// `warning` says why.
bool write_png_rgb8(std::FILE* file, const RowSource& image, const std::vector<unsigned char>& profile,
                    const std::string& profileName, unsigned threads, std::string* error,
                    std::string* warning = nullptr);

} // namespace vemora

#pragma once
// Stored rows into the image's rows, inside the TIFF reader: which rows are copied as they are
// and which planes are interleaved in one pass.
#include "image/tiff/tiff.h"

#include <cstddef>

namespace vemora::nsp_TiffRows {

// Whether a chunky row is stored as the image holds it (convert_row would copy it as it is).
bool row_is_copy(const dxTIFF::ScanLineInfo& info);

// The interleaving of whole planes into the image's pixels when the samples are kept as they
// are and the layout is a common one; null for the others, which convert_row puts together
// plane by plane.
using Interleave = void (*)(unsigned char*, const unsigned char* const*, std::size_t);
Interleave interleave_for(const dxTIFF::ScanLineInfo& info);

} // namespace vemora::nsp_TiffRows

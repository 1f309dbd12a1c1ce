#pragma once
// The proof tool's output files: a page's rows as a PNG or TIFF that appears under its name
// complete or not at all.
#include "image/ordered_chunks.h"
#include "render/proof_rows.h"

#include <cstdint>

#include <string>
#include <vector>

namespace vemoraVeriglow {

using vemora::RowFailure;

// Writes the RGBx rows (4 bytes a pixel; rows_of(page) for a page) as an 8-bit RGB PNG carrying
// `profile` (the display profile's bytes) in its iCCP chunk, on `threads` threads (0: one per
// core). The file appears under `path` complete or not at all: it is written under a temporary
// name in the same folder and renamed; not when `failure` is set by the end. False with `error`
// set on failure; `warning` says why a profile the PNG format does not take was left out.
bool write_png(const std::string& path, const vemora::RowSource& page, const std::vector<unsigned char>& profile,
               const std::string& profileName, std::string* error, std::string* warning = nullptr,
               unsigned threads = 0, const RowFailure* failure = nullptr);

// Drops the cached pages of the file at `path` that a proof is about to replace, when it is a
// regular file of one name and not the proof's `image`; the file itself is untouched. Meant for
// a spare core while the proof starts up: the rename would otherwise drop them at the very end.
void forget_replaced_pages(const std::string& path, const std::string& image);

// Writes the rows as an 8-bit RGB TIFF carrying `profile` (tag 34675), its strips
// compressed by `compression` (nsp_TiffCodecs::kCompressionNone, kCompressionLZW or
// kCompressionDeflate) on `threads` threads; atomically as write_png.
bool write_tiff(const std::string& path, const vemora::RowSource& page, const std::vector<unsigned char>& profile,
                int compression, std::string* error, unsigned threads = 0, const RowFailure* failure = nullptr);

// The columns of the divider's grey between the two proofs of a side-by-side file.
constexpr int32_t kSideBySideGap = 8;
// `left` and `right` (pages of one size) in one page: left, kSideBySideGap columns of `gap`,
// then right.
void side_by_side(vemora::GenericImage* page, const vemora::GenericImage& left, const vemora::GenericImage& right,
                  const uint8_t gap[3]);

} // namespace vemoraVeriglow

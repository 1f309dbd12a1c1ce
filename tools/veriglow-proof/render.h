#pragma once
// The soft proof of a whole image as one RGB page, and that page as a PNG or TIFF file.
#include "documents/manager.h"
#include "engine/color_space.h"
#include "image/generic_image.h"
#include "image/ordered_chunks.h"
#include "view/page_overlay.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace vemoraVeriglow {

// What went wrong while rows were made on demand (a damaged strip found halfway through a
// file); set from any thread, read once the writing ends.
class RowFailure {
public:
    void set(const std::string& message);
    bool failed() const { return failed_; }
    std::string message() const;

private:
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    std::string message_;
};

// The page a proof window shows at 100 %: every pixel through the link into 8-bit RGBx, or,
// without a link (native display), the image's own RGB bytes. Bands of rows are converted on
// `threads` threads (0: one per core); the link is only read.
void render_page(vemora::GenericImage* page, const vemora::GenericImage& image,
                 const vemora::cms::vemICC::nsp_VCE::ColorSpace* link, unsigned threads,
                 const vemora::PageOverlay* overlay = nullptr); // drawn as the window draws it

// The same page as rows made on demand: each band the writer asks for is converted then, on the
// writer's thread, so conversion and compression share the cores and no page is held.
vemora::RowSource proof_rows(const vemora::GenericImage& image, const vemora::cms::vemICC::nsp_VCE::ColorSpace* link);

// The same page of an image the manager reads band by band: each band of the file is decoded
// once, into buffers that are used again for later bands (there are never more than `threads`
// + 2 of them), and converted as the writer asks for its rows. Rows of a band that does not
// decode come out black, and `failure` says why; the writers then leave no file.
vemora::RowSource proof_rows(ImageRows& image, const vemora::cms::vemICC::nsp_VCE::ColorSpace* link,
                             unsigned threads, RowFailure* failure);

// Writes the RGBx rows (4 bytes a pixel; rows_of(page) for a page) as an 8-bit RGB PNG carrying `profile` (the display profile's bytes) in
// its iCCP chunk. The rows are Paeth-filtered and deflated in pieces on `threads` threads (0: one
// per core), joined into one zlib stream; the file does not depend on the number of threads. The file appears under `path` complete or not at all: it is written under a
// temporary name in the same folder and renamed; not when `failure` is set by the end. False with `error` set on failure. A profile
// the PNG format does not take (libpng checks, for one, that its PCS illuminant is D50) is left
// out: the proof is still written, and `warning` says why.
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

} // namespace vemoraVeriglow

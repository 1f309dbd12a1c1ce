#pragma once
// The soft proof of a whole image as one RGB page, at once or as rows made on demand for a
// writer: the proof tool's output, converted exactly as the proof window converts its tiles.
#include "engine/color_space.h"
#include "image/generic_image.h"
#include "image/ordered_chunks.h"
#include "render/image_rows.h"
#include "render/page_overlay.h"

#include <atomic>
#include <mutex>
#include <string>

namespace vemora {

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
// `threads` threads of the shared pool (0: one per core); the link is only read. What a band's
// conversion throws reaches the caller, with the page left empty.
void render_page(GenericImage* page, const GenericImage& image,
                 const cms::vemICC::nsp_VCE::ColorSpace* link, unsigned threads,
                 const PageOverlay* overlay = nullptr); // drawn as the window draws it

// The same page as rows made on demand: each band the writer asks for is converted then, on the
// writer's thread, so conversion and compression share the cores and no page is held.
RowSource proof_rows(const GenericImage& image, const cms::vemICC::nsp_VCE::ColorSpace* link);

// The same page of an image the manager reads band by band: each band of the file is decoded
// once (of a JPEG or PNG, in order), into buffers that are used again for later bands (there
// are never more than `threads` + 2 of them), and converted as the writer asks for its rows.
// Rows of a band that does not decode come out black, and `failure` says why; the writers then
// leave no file.
RowSource proof_rows(ImageRows& image, const cms::vemICC::nsp_VCE::ColorSpace* link,
                             unsigned threads, RowFailure* failure);

} // namespace vemora

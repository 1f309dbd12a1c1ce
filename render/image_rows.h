#pragma once
// An image read band by band instead of decoded whole: the proof tool's rows of a plain proof
// come from it, so the tool never holds the decoded image, and the window's image decodes
// through it in the background.
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/jpeg/jpeg.h"
#include "image/png/png.h"
#include "image/tiff/tiff.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vemora {

// How an image is made ready for a chain: TIFF Lab is re-encoded with a and b offset (where
// `tiffLabAllowed`); grey stays as decoded (0 is black, the TIFF reader has inverted
// WhiteIsZero). False for a mode no chain can start from.
bool prepare_image(GenericImage* image, bool tiffLabAllowed);
// The format `stored` has once prepare_image has run over it; false as prepare_image.
bool prepared_format(BitmapFormat* out, const BitmapFormat& stored);

// The pixels of a TIFF, JPEG or PNG left undecoded: rows decoded band by band when asked for,
// each band exactly as the same rows of the whole decoded (and prepared) image. TIFF bands of
// different rows may be decoded on several threads at once, each with its own buffers; a JPEG
// or PNG decodes from its top only (`sequential`): its bands are asked for in order, and one
// asked for out of order costs a decode from the top again.
class ImageRows {
public:
    struct Buffers {
        std::vector<unsigned char> pixels;
        dxTIFF::RowScratch scratch;
    };
    ImageRows(const ImageRows&) = delete;
    ImageRows& operator=(const ImageRows&) = delete;
    // Takes the file `opened` has open through a stream of its own on that same open file,
    // which it keeps reading for as long as it lives, and picks the reader by content. A TIFF's
    // header and IFDs are parsed here (throwing as dxTIFF::Read does), and `tiff()` is then the
    // file's reader; a JPEG or PNG is read from `begin` on. Throws for any other file.
    explicit ImageRows(const dxStream& opened);
    ~ImageRows();
    // The format's reader, null for the other formats. JPEG and PNG have read their header
    // (and embedded profile) once `begin` answered true.
    dxTIFF* tiff() { return tiff_.get(); }
    dxJPEG* jpeg() { return jpeg_.get(); }
    dxPNG* png() { return png_.get(); }
    // Starts the (first) image band by band. False when its layout is refused or does not
    // stream (an interlaced PNG), or the header does not read: its whole decode says why.
    bool begin(const DecodeOptions& options);
    // The format as the whole stored image decodes (before the preparation).
    const BitmapFormat& stored_format() const { return stored; }
    // Bands starting on multiples of this many rows decode nothing twice.
    int32_t band_rows() const { return band_rows_; }
    // Whether bands decode only in order, one at a time (JPEG, PNG).
    bool sequential() const { return !tiff_; }
    // Rows [y0, y1) as an image of their own in `band`, its pixels in `buffers`. False when the
    // file is damaged there (nothing is thrown).
    bool decode(GenericImage* band, int32_t y0, int32_t y1, Buffers* buffers);
    // The same rows, prepared, into `dst`, rows stored_format().row_bytes apart.
    bool decode_rows(unsigned char* dst, int32_t y0, int32_t y1, Buffers* buffers);
    // How often a sequential reader went back to its top for rows behind it.
    unsigned restarts() const { return restarts_; }

private:
    // Rows [y0, y1) of a sequential reader, decoded from its top again when y0 is behind it.
    bool decode_in_order(unsigned char* dst, int32_t y0, int32_t y1, Buffers* buffers);
    bool begin_sequential();

    dxStream stream;
    std::unique_ptr<dxTIFF> tiff_;
    std::unique_ptr<dxJPEG> jpeg_;
    std::unique_ptr<dxPNG> png_;
    DecodeOptions options_;
    BitmapFormat stored;
    int32_t band_rows_ = 1;
    unsigned restarts_ = 0; // under order_
    std::mutex order_; // a sequential reader decodes on one thread at a time
};

} // namespace vemora

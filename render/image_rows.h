#pragma once
// A TIFF read band by band instead of decoded whole: the proof tool's rows of a plain proof come
// from it, so the tool never holds the decoded image.
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/tiff/tiff.h"

#include <cstdint>
#include <vector>

namespace vemora {

// How an image is made ready for a chain: TIFF Lab is re-encoded with a and b offset (where
// `tiffLabAllowed`); grey stays as decoded (0 is black, the TIFF reader has inverted
// WhiteIsZero). False for a mode no chain can start from.
bool prepare_image(GenericImage* image, bool tiffLabAllowed);
// The format `stored` has once prepare_image has run over it; false as prepare_image.
bool prepared_format(BitmapFormat* out, const BitmapFormat& stored);

// The pixels of a TIFF left undecoded: rows decoded band by band when asked for, each band
// exactly as the same rows of the whole decoded (and prepared) image. Bands of different rows
// may be decoded on several threads at once, each with its own buffers.
class ImageRows {
public:
    struct Buffers {
        std::vector<unsigned char> pixels;
        dxTIFF::RowScratch scratch;
    };
    ImageRows(const ImageRows&) = delete;
    ImageRows& operator=(const ImageRows&) = delete;
    // Parses the header and IFDs of the file `opened` has open (throwing as dxTIFF::Read does),
    // through a stream of its own on that same open file, which it keeps reading for as long as
    // it lives; `reader` is then the file's reader, and `begin` starts its first image band by
    // band.
    explicit ImageRows(const dxStream& opened);
    ~ImageRows();
    dxTIFF& reader() { return tiff; }
    // False when the first image's layout is refused (its whole decode refuses it too).
    bool begin(const DecodeOptions& options);
    // The format as the whole stored image decodes (before the preparation).
    const BitmapFormat& stored_format() const { return stored; }
    // Bands starting on multiples of this many rows decode nothing twice.
    int32_t band_rows() const { return static_cast<int32_t>(tiff.band_rows()); }
    // Rows [y0, y1) as an image of their own in `band`, its pixels in `buffers`. False when the
    // file is damaged there (nothing is thrown).
    bool decode(GenericImage* band, int32_t y0, int32_t y1, Buffers* buffers);

private:
    dxStream stream;
    dxTIFF tiff;
    BitmapFormat stored;
};

} // namespace vemora

#include "render/image_rows.h"

#include "foundation/exception.h"
#include "image/pixel_ops.h"

namespace vemora {

// TIFF Lab is re-encoded with a and b offset; grey stays as decoded (0 is black, the TIFF reader
// has inverted WhiteIsZero). False for a mode no chain can start from.
bool prepare_image(GenericImage* image, bool tiffLabAllowed)
{
    const BitmapFormat& f = image->get_bitmap_format();
    switch (f.color_mode) {
    case BitmapFormat::modeRGB:
    case BitmapFormat::modeCMYK:
    case BitmapFormat::modeGray:
        return true;
    case BitmapFormat::modeTiffLab:
        return tiffLabAllowed && convert_tifflab_to_pxlab(image);
    default:
        return false;
    }
}

// The format `stored` has once prepare_image has run over it; false as prepare_image.
bool prepared_format(BitmapFormat* out, const BitmapFormat& stored)
{
    GenericImage probe; // no rows: nothing to convert, only the format
    BitmapFormat empty = stored;
    empty.height = 0;
    probe.set_bitmap_format(empty);
    if (!prepare_image(&probe, true))
        return false;
    *out = probe.get_bitmap_format();
    out->height = stored.height;
    return true;
}

ImageRows::ImageRows(const dxStream& opened) : stream(dxStream::sourceFile)
{
    if (!stream.openShared(opened))
        throw ExceptionDebuggErrorID(-1503, "Read TIFF error");
    tiff.Read(stream);
}

ImageRows::~ImageRows()
{
    tiff.end_rows();
}

bool ImageRows::begin(const DecodeOptions& options)
{
    try {
        tiff.begin_rows(0, options, &stored);
        return true;
    } catch (...) {
        return false;
    }
}

bool ImageRows::decode(GenericImage* band, int32_t y0, int32_t y1, Buffers* buffers)
{
    try {
        BitmapFormat f = stored;
        f.height = y1 - y0;
        buffers->pixels.resize(f.byte_size());
        tiff.load_rows(buffers->pixels.data(), static_cast<std::size_t>(f.row_bytes), static_cast<uint32_t>(y0),
                       static_cast<uint32_t>(y1), &buffers->scratch);
        band->set_bitmap_format(f);
        band->set_bitmap(buffers->pixels.data(), static_cast<unsigned long>(buffers->pixels.size()));
        return prepare_image(band, true);
    } catch (...) {
        return false;
    }
}

} // namespace vemora

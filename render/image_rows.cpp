/*
 * Reads an image file's rows band by band and prepares them for a colour chain. The constructor
 * picks JPEG, PNG or TIFF from the stream, and begin must run before any decode. TIFF loads any
 * row range directly. JPEG and PNG decode only forward, so decode_in_order, holding the order_
 * lock, skips ahead through scratch rows or restarts from the top. decode_rows then prepares the
 * rows in place, and decode wraps them in a band with the prepared format.
 */
#include "render/image_rows.h"

#include "foundation/exception.h"
#include "image/pixel_ops.h"

#include <algorithm>

namespace vemora {

// TIFF Lab is re-encoded with a and b offset; grey stays as decoded (0 is black, the TIFF reader
// has inverted WhiteIsZero). False for a mode no chain can start from.
bool prepare_image(GenericImage* image, bool tiffLabAllowed)
{
    const BitmapFormat& f = image->get_bitmap_format();
    // RGB, CMYK and grey pass unchanged; TIFF Lab is converted only when allowed.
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
    // Height 0 gives the probe no rows, so preparing changes only its format; the real height is
    // restored afterwards.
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
    // JPEG and PNG are tested first and anything else is read as TIFF. Only the TIFF header is
    // read here; the others start in begin.
    if (dxJPEG::is_jpeg(stream)) {
        jpeg_ = std::make_unique<dxJPEG>();
    } else if (dxPNG::is_png(stream)) {
        png_ = std::make_unique<dxPNG>();
    } else {
        tiff_ = std::make_unique<dxTIFF>();
        tiff_->Read(stream);
    }
}

ImageRows::~ImageRows()
{
    if (tiff_)
        tiff_->end_rows();
}

bool ImageRows::begin_sequential()
{
    // Used only when there is no TIFF decoder, so if there is no JPEG decoder, the PNG decoder is
    // the one in use.
    if (jpeg_)
        return jpeg_->begin_rows(dxJPEG::get_icc_profile_marker(), stream, options_, &stored);
    return png_->begin_rows(stream, options_, &stored);
}

bool ImageRows::begin(const DecodeOptions& options)
{
    options_ = options;
    try {
        if (tiff_) {
            tiff_->begin_rows(0, options, &stored);
            band_rows_ = static_cast<int32_t>(tiff_->band_rows());
            return true;
        }
        if (!begin_sequential())
            return false;
        // PNG advances one row at a time.
        band_rows_ = jpeg_ ? static_cast<int32_t>(jpeg_->band_rows()) : 1;
        return true;
    } catch (...) {
        return false;
    }
}

bool ImageRows::decode_in_order(unsigned char* dst, int32_t y0, int32_t y1, Buffers* buffers)
{
    std::lock_guard<std::mutex> lock(order_);
    const std::size_t rowBytes = static_cast<std::size_t>(stored.row_bytes);
    uint32_t next = jpeg_ ? jpeg_->next_row() : png_->next_row();
    // Example: the decoder is at row 64 and rows 32–48 are asked for, so decoding starts again at
    // row 0 and then skips 32 rows.
    if (static_cast<uint32_t>(y0) < next) {
        // Behind the decoder: from the top again (the file is the one open file).
        const BitmapFormat before = stored;
        if (!begin_sequential())
            return false;
        // The restart rewrites stored; the format known before it is put back.
        stored = before;
        next = 0;
        ++restarts_;
    }
    if (static_cast<uint32_t>(y0) > next) {
        // Rows skipped on the way, decoded into scratch a band at a time.
        const uint32_t step = static_cast<uint32_t>(std::max(1, band_rows_));
        buffers->pixels.resize(rowBytes * step);
        while (next < static_cast<uint32_t>(y0)) {
            // With bands of 16 rows and y0 = 40 from row 0, this reads 16, 16 and 8 rows, leaving
            // next at 40.
            const uint32_t n = std::min(step, static_cast<uint32_t>(y0) - next);
            if (!(jpeg_ ? jpeg_->read_rows(buffers->pixels.data(), rowBytes, n)
                        : png_->read_rows(buffers->pixels.data(), rowBytes, n)))
                return false;
            next += n;
        }
    }
    const uint32_t count = static_cast<uint32_t>(y1 - y0);
    return jpeg_ ? jpeg_->read_rows(dst, rowBytes, count) : png_->read_rows(dst, rowBytes, count);
}

bool ImageRows::decode_rows(unsigned char* dst, int32_t y0, int32_t y1, Buffers* buffers)
{
    try {
        // An empty range (y0 == y1) passes this check; ranges outside 0 to height are refused.
        if (y0 < 0 || y1 < y0 || y1 > stored.height)
            return false;
        const std::size_t rowBytes = static_cast<std::size_t>(stored.row_bytes);
        if (tiff_)
            tiff_->load_rows(dst, rowBytes, static_cast<uint32_t>(y0), static_cast<uint32_t>(y1), &buffers->scratch);
        else if (!decode_in_order(dst, y0, y1, buffers))
            return false;
        // Prepared where they lie.
        BitmapFormat f = stored;
        f.height = y1 - y0;
        GenericImage rows;
        rows.set_bitmap_format(f);
        rows.set_bitmap(dst, static_cast<unsigned long>(f.byte_size()));
        return prepare_image(&rows, true);
    } catch (...) {
        return false;
    }
}

bool ImageRows::decode(GenericImage* band, int32_t y0, int32_t y1, Buffers* buffers)
{
    try {
        BitmapFormat f = stored;
        f.height = y1 - y0;
        std::vector<unsigned char> pixels;
        // The destination is swapped out of buffers->pixels, so the scratch that decode_in_order
        // resizes for skipped rows cannot overwrite it. Swapping back afterwards leaves the
        // decoded rows in buffers->pixels.
        buffers->pixels.swap(pixels); // the scratch of skipped rows is another buffer
        pixels.resize(f.byte_size());
        const bool ok = decode_rows(pixels.data(), y0, y1, buffers);
        buffers->pixels.swap(pixels);
        if (!ok)
            return false;
        BitmapFormat prepared = f;
        prepared_format(&prepared, f);
        band->set_bitmap_format(prepared);
        // The band is set from the bytes now held in buffers->pixels.
        band->set_bitmap(buffers->pixels.data(), static_cast<unsigned long>(buffers->pixels.size()));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vemora

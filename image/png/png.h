#pragma once
// PNG files decoded by libpng into a GenericImage: every colour type and bit depth, interlaced
// (Adam7) or not. Grey and RGB of 1 to 8 bits come out as 8-bit samples, 16-bit samples in host
// order, palettes as 8-bit RGB; an alpha channel stays a channel after the colours. The iCCP
// profile, the sRGB chunk and the gAMA and cHRM values are kept for the caller. The reader never throws for a bad file:
// read_png answers false and keeps libpng's message; it prints nothing.
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"
#include "image/resolution.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vemora {

class dxPNG {
public:
    dxPNG() = default;
    ~dxPNG();
    dxPNG(const dxPNG&) = delete;
    dxPNG& operator=(const dxPNG&) = delete;

    // Whether the stream starts with the PNG signature; the position is kept.
    static bool is_png(dxStream& stream);

    // Decodes the file the stream has open (false for a buffer) from its first byte, read at
    // offsets of the reader's own (the stream's position is kept). 8-bit RGB comes out padded to
    // four bytes a pixel when `options` ask for it.
    bool read_png(dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // Band by band, without the whole image: begin_rows reads the header (the profile and sRGB
    // chunk with it) and sets the transforms, giving the format read_png would give; read_rows
    // decodes the next `count` rows, in order only, into `dst`, rows `stride` bytes apart;
    // end_rows (or the destructor) releases libpng's reader. begin_rows answers false for an
    // interlaced file too (its rows are whole only after the last pass: read_png it). A failure
    // ends the rows: false, with libpng's message.
    bool begin_rows(const dxStream& stream, const DecodeOptions& options, BitmapFormat* format);
    bool read_rows(unsigned char* dst, std::size_t stride, uint32_t count);
    // The row read_rows decodes next.
    uint32_t next_row() const;
    void end_rows() noexcept;

    // The iCCP chunk's profile (empty without one, or when libpng refused it).
    const std::vector<unsigned char>& icc_profile() const { return profile; }
    // Whether the file has an sRGB chunk: its samples are sRGB.
    bool is_srgb() const { return srgb; }
    // The gAMA chunk's gamma: the power that encoded the samples from linear light (1 / 2.2 for
    // most files); 0 without the chunk.
    double file_gamma() const { return file_gamma_; }
    // The cHRM chunk: white, red, green and blue as x, y pairs, in that order; null without it.
    const double* chromaticities() const { return has_chromaticities ? chromaticities_ : nullptr; }
    // The pHYs chunk's resolution; none without it or when it gives an aspect ratio only.
    const ImageResolution& resolution() const { return resolution_; }
    void set_resolution(const ImageResolution& r) noexcept { resolution_ = r; }
    // libpng's message: why read_png failed, or its last warning.
    const std::string& message() const { return message_; }

    // Implementation hooks for the decoding frame (no C++ object with a destructor lives
    // where libpng may jump).
    bool make_image(const BitmapFormat& format) noexcept;
    unsigned char* image_bitmap() const { return image.isNull() ? nullptr : image->get_bitmap(); }
    bool keep_profile(const unsigned char* data, std::size_t length) noexcept;
    void keep_message(const char* text) noexcept;
    bool pad_rgb() const { return options_.rgb8_padded; }
    void set_srgb() { srgb = true; }
    void set_file_gamma(double gamma) { file_gamma_ = gamma; }
    void set_chromaticities(const double (&xy)[8])
    {
        std::copy(xy, xy + 8, chromaticities_);
        has_chromaticities = true;
    }
    struct Decoding; // libpng's reader and its source, while rows are read

private:
    PointerHolder<GenericImage> image;
    std::vector<unsigned char> profile;
    bool srgb = false;
    double file_gamma_ = 0;
    double chromaticities_[8] = {};
    bool has_chromaticities = false;
    ImageResolution resolution_;
    std::string message_;
    DecodeOptions options_;
    Decoding* decoding_ = nullptr;
};

} // namespace vemora

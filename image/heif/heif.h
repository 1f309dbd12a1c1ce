#pragma once
// HEIF and AVIF files decoded by libheif into a GenericImage: the primary image, as 8-bit RGB
// (padded to four bytes a pixel when the options ask for it) or, for 9 to 16-bit files, 16-bit
// RGB with the samples scaled to the full 16-bit range; grey when the file's ICC profile is a
// grey profile, or when a file without an ICC profile is coded monochrome. An alpha channel is
// dropped, never read as a colour. The image's rows are libheif's decoded image, which the image
// keeps alive (row_bytes is libheif's stride, possibly more than the pixels). The colour of the file is its ICC profile or its nclx
// description (ITU-T H.273 code points, "unspecified" when the file says nothing, as AVIF's
// defaults are sRGB), kept for the caller to make a profile of. The reader never throws for a bad
// file: read_heif answers false and keeps libheif's message; it prints nothing.
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemora {

class dxHEIF {
public:
    // ITU-T H.273's "unspecified" code point.
    static constexpr int kNclxUnspecified = 2;

    // Whether the stream starts with an ISO base media file type box of a HEIF or AVIF brand
    // libheif knows; the position is kept.
    static bool is_heif(dxStream& stream);

    bool read_heif(dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // The ICC profile of the primary image (empty without one).
    const std::vector<unsigned char>& icc_profile() const { return profile; }
    // Whether the samples are sRGB by the file's nclx description, or by default without any.
    bool is_srgb() const { return srgb; }
    // Without an ICC profile: the nclx colour primaries and transfer characteristics (ITU-T
    // H.273; 2, "unspecified", when the file has no nclx description).
    int nclx_primaries() const { return nclx_primaries_; }
    int nclx_transfer() const { return nclx_transfer_; }
    // libheif's message: why read_heif failed.
    const std::string& message() const { return message_; }
    // Images of more pixels than this are refused before they are decoded (the fuzz targets'
    // memory limit); by default only libheif's limit and the machine's memory bound them.
    void set_pixel_limit(uint64_t pixels) { pixel_limit = pixels; }

private:
    bool decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options);

    PointerHolder<GenericImage> image;
    std::vector<unsigned char> profile;
    bool srgb = false;
    int nclx_primaries_ = kNclxUnspecified;
    int nclx_transfer_ = kNclxUnspecified;
    std::string message_;
    uint64_t pixel_limit = UINT64_MAX;
};

} // namespace vemora

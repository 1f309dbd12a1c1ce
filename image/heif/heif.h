#pragma once
// HEIF and AVIF files decoded by libheif into a GenericImage: the primary image, as 8-bit RGB
// (padded to four bytes a pixel when the options ask for it) or, for 9 to 16-bit files, 16-bit
// RGB with the samples scaled to the full 16-bit range; grey when the file's ICC profile is a
// grey profile. An alpha channel is dropped, never read as a colour. The colour of the file is
// its ICC profile or its nclx description: sRGB (also when nothing is said) is reported as such,
// other nclx primaries or transfer functions are named by `unsupported`. The reader never throws
// for a bad file: read_heif answers false and keeps libheif's message; it prints nothing.
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemora {

class dxHEIF {
public:
    // Whether the stream starts with an ISO base media file type box of a HEIF or AVIF brand
    // libheif knows; the position is kept.
    static bool is_heif(dxStream& stream);

    bool read_heif(dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // The ICC profile of the primary image (empty without one).
    const std::vector<unsigned char>& icc_profile() const { return profile; }
    // Whether the samples are sRGB by the file's nclx description, or by default without any.
    bool is_srgb() const { return srgb; }
    // The nclx colour description the reader does not turn into a profile, in words (empty when
    // there is none): "the nclx colour primaries 9 with the transfer function 16", say.
    const std::string& unsupported() const { return unsupported_; }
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
    std::string unsupported_;
    std::string message_;
    uint64_t pixel_limit = UINT64_MAX;
};

} // namespace vemora

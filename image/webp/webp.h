#pragma once
// WebP files decoded by libwebp into a GenericImage: lossy and lossless, as 8-bit RGB (padded to
// four bytes a pixel when the options ask for it). An alpha channel is dropped, never read as a
// colour. The ICCP chunk's profile is kept for the caller (read by libwebpdemux); a file without
// one is sRGB. Animated files are refused. The reader never throws for a bad file: read_webp
// answers false and keeps libwebp's status in words; it prints nothing.
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"

#include <string>
#include <vector>

namespace vemora {

class dxWebP {
public:
    // Whether the stream starts with a RIFF header of form type WEBP; the position is kept.
    static bool is_webp(dxStream& stream);

    bool read_webp(dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // The ICCP chunk's profile (empty without one).
    const std::vector<unsigned char>& icc_profile() const { return profile; }
    // Why read_webp failed.
    const std::string& message() const { return message_; }

private:
    bool decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options);

    PointerHolder<GenericImage> image;
    std::vector<unsigned char> profile;
    std::string message_;
};

} // namespace vemora

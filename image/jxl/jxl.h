#pragma once
// JPEG XL files (bare codestreams and containers) decoded by libjxl into a GenericImage: RGB or
// grey, as 8-bit samples (RGB padded to four bytes a pixel when the options ask for it) for files
// of up to 8 bits, else as 16-bit samples over the full range (floating-point files too). An alpha
// channel is dropped, never read as a colour. The colour profile is the one libjxl gives for the
// decoded samples (the file's ICC profile, or its colour description made into one). The reader
// never throws for a bad file: read_jxl answers false and keeps why; it prints nothing itself
// (Debian's libjxl 0.7 writes notes of its own to standard error for a damaged file).
#include "foundation/holders.h"
#include "foundation/stream.h"
#include "image/generic_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemora {

class dxJXL {
public:
    // Whether the stream starts with a JPEG XL codestream or container signature; the position
    // is kept.
    static bool is_jxl(dxStream& stream);

    bool read_jxl(dxStream& stream, const DecodeOptions& options = {});
    PointerHolder<GenericImage> get_image() const { return image; }
    // The ICC profile of the decoded samples (empty when libjxl gives none).
    const std::vector<unsigned char>& icc_profile() const { return profile; }
    // Why read_jxl failed (libjxl reports a status, no text: the step that failed, in words).
    const std::string& message() const { return message_; }
    // Images of more pixels than this are refused before anything is allocated (the fuzz
    // targets' memory limit); by default only the machine's memory bounds them.
    void set_pixel_limit(uint64_t pixels) { pixel_limit = pixels; }

private:
    bool decode(const std::vector<unsigned char>& bytes, const DecodeOptions& options);

    PointerHolder<GenericImage> image;
    std::vector<unsigned char> profile;
    std::string message_;
    uint64_t pixel_limit = UINT64_MAX;
};

} // namespace vemora

#pragma once
// What a proof shows: the opened profiles, the opened image and the chain of profiles (with
// intents and black point compensation) the image goes through before the display profile.
// Plain value records: copies share the engine profiles and images inside them.
#include "engine/base_profile.h"
#include "foundation/holders.h"
#include "foundation/location.h"
#include "foundation/unistring.h"
#include "icc/header.h"
#include "image/generic_image.h"
#include "image/resolution.h"

#include <memory>
#include <vector>

namespace vemora {
class ImageRows; // render/image_rows.h
class ImageArrival; // render/image_arrival.h
}

namespace vemoraVeriglow {

using vemora::ImageRows;

using vemora::cms::vemICC::Intent;
using vemora::cms::vemICC::ProfileClass;

// What a proof simulates of its last proof device.
enum SimulateMode : int32_t {
    kSimulateNone = 0,
    kSimulateBlackInk = 1,   // the display profile without black point compensation
    kSimulatePaperWhite = 2, // paper white and black ink: the last profile rendered absolute
};

struct ProfilePack {
    vemora::UniString description;
    vemora::FileLocation location; // the profile's own file; empty for a profile embedded in an image
    // The bytes of a profile embedded in an image (null for a profile file): what tells two
    // embedded profiles apart, so that images with the same one can share a link.
    std::shared_ptr<const std::vector<unsigned char>> embedded_bytes;
    vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::BaseProfile> profile;
    ProfileClass profile_class = 0;
    Intent default_intent = 0;
};

struct ImagePack {
    // The decoded image; when the file is read band by band (`rows`), an image of the decoded
    // format without pixels.
    vemora::PointerHolder<vemora::GenericImage> image;
    std::shared_ptr<ImageRows> rows;
    // While the window's image still decodes in the background: which rows are there. Null when
    // the image was whole at open.
    std::shared_ptr<vemora::ImageArrival> arrival;
    int32_t type = 0; // 1 TIFF, 2 JPEG, 3 PNG
    int32_t page_count = 1; // images in the file; the first is the one shown
    bool has_embed = false;
    ProfilePack embed_profile;
    // What the file says one pixel prints at; none for formats that do not tell it.
    vemora::ImageResolution resolution;
};

struct PNodeSetting {
    bool is_lab = false;
    ProfilePack pack;
    Intent intent_in = 0;
    Intent intent_out = 0;
    bool bpc = false;
};

// Whether black point compensation into a node's profile may be chosen: not when the node is
// entered at absolute colorimetric, a rendering that exists to show the medium's own black.
inline bool compensation_allowed(const PNodeSetting& node)
{
    return node.intent_in != vemora::cms::vemICC::kIntentAbsolute;
}

class ProfileSetting {
public:
    long get_node_count() const { return static_cast<long>(nodes.size()); }
    bool is_first_lab() const { return !nodes.empty() && nodes[0].is_lab; }
    void set_embed_profile(const ProfilePack& pack);
    void add_profile(const ProfilePack& pack);
    void set_profile(const ProfilePack& pack, long index);
    void set_none_profile(long index);
    void set_first_lab();
    void update_consistency_intent();

    vemora::ColorMode color_mode = vemora::colorModeRGB;
    bool native_rgb_allowed = false;
    bool native_rgb_on = false;
    bool intent_consistency = true;
    bool has_embedded = false;
    bool use_embedded = false;
    PNodeSetting embedded_node;
    std::vector<PNodeSetting> nodes;
    int32_t simulate = kSimulateNone;
};

} // namespace vemoraVeriglow

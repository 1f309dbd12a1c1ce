#pragma once
// One open proof: an image, the chain it is shown through, the display it stands on, and the
// colour link its view renders with. update_link is where the soft-proofing rules live.
#include "documents/profile_setting.h"
#include "engine/chain_analysis.h"
#include "engine/color_space.h"
#include "engine/proof_comparison.h"
#include "foundation/location.h"
#include "render/page_overlay.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vemora::nsp_Carbon {
class VGImageScrollWindowC1; // the proof window, on the toolkit
}

namespace vemoraVeriglow {

using vemora::nsp_Carbon::VGImageScrollWindowC1;

class Proof {
public:
    // Rebuilds `sequence` and `link` from the chain, the simulation mode and the display
    // profile. A link handed out is never changed: a new one replaces it.
    void update_link();

    VGImageScrollWindowC1* window = nullptr;
    vemora::FileLocation image_location;
    // Among the windows on the same file: 1 for the first, so that their titles differ.
    int window_number = 1;
    ImagePack image;
    std::pair<vemora::FileLocation, ProfilePack> display;
    uint32_t display_id = 0;
    ProfileSetting setting;
    vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace> link;
    vemora::cms::vemICC::nsp_VCE::ColorSpace::Chain sequence;

    // What the window shows besides the plain proof: one analysis overlay at a time, the proof
    // turned off (the source straight to the display), and the split comparison (the divider
    // as a fraction of the image's width; negative: none). None of them changes the link.
    vemora::PageOverlay::Kind overlay = vemora::PageOverlay::kNone;
    bool proof_off = false;
    double split = -1;
    vemora::PageOverlay::Settings overlay_settings;

    // The link the window renders with: the proof's, or the original's while the proof is off.
    const vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace>& screen_link() const;
    // The source straight to the display (the chain without its proof profiles), built when first
    // asked for and dropped by update_link.
    const vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace>& original_link() const;
    // The analysis of the chain's uses (those of the link without the display step) and of the
    // display step's gamut, likewise.
    const vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ChainAnalysis>& chain_analysis() const;

    // The proof against a second proof of the same image (while `comparing`): the second chain
    // (the image's source with other proof profiles and simulation) shown left of the split's
    // divider or in the left pane side by side, and the "proof difference" overlay between them.
    enum class CompareLayout : int32_t { split = 0, sideBySide = 1 };
    bool comparing = false;
    ProfileSetting compare_setting;
    CompareLayout compare_layout = CompareLayout::split;
    // Compares with `setting` (or stops comparing for null); the second chain's link and the
    // comparison are made anew when next asked for.
    void set_compare(const ProfileSetting* setting);
    // The second chain to the display, built by the same rules as `link`; null while not comparing.
    const vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace>& compare_link() const;
    // The second chain's uses (without the display), as sample_chain has the proof's.
    vemora::cms::vemICC::nsp_VCE::ColorSpace::Chain compare_chain() const;
    // The ΔE00 between the two proofs over the image's colour space; null while not comparing.
    const vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ProofComparison>& proof_comparison() const;
    // The overlay the window draws over the tiles; null when nothing is on.
    vemora::PointerHolder<vemora::PageOverlay> page_overlay() const;

private:
    // Caches of what the chain gives, made on the main thread when first asked for.
    mutable vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace> original_;
    mutable vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ChainAnalysis> analysis_;
    mutable vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace> compare_;
    mutable vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ProofComparison> comparison_;
    // The last overlay's cells, kept while its kind, thresholds and analysis stay.
    mutable vemora::PageOverlay cells_;
};

// The grid bits of a link (and of its analysis) for an input colour space: 2^bits + 1 points.
long link_grid_bits(vemora::ColorMode mode);

// What a proof window is titled: the file's name, then the proof profiles of the chain, then the
// simulation, so the user can always tell what the window simulates. chain_title is the part
// after the file's name (empty for a chain without proof profiles or simulation). Windows on
// one file are told apart by their number among them: the first has the plain name, the second
// "name (2)", and so on (`windowNumber`, from 1). A file of several images (`pageCount`) shows
// its first, and the title says so: "name (page 1 of 3)".
constexpr const char* kTitleSeparator = " \u2014 ";
vemora::UniString proof_title(const vemora::UniString& fileName, const ProfileSetting& setting, int windowNumber = 1,
                              int pageCount = 1);
std::string chain_title(const ProfileSetting& setting);
// The title of a pane of the comparison: "Compared: " (`second`) or "Proof: " and the chain's
// title, or "no proof profile" for a chain without one.
std::string compare_pane_title(const ProfileSetting& setting, bool second);

// The surround of the proof viewing mode, as the preferences keep it (viewing_surround).
enum class Surround : int32_t { midGrey = 0, darkGrey = 1, paper = 2 };
// The CIE lightness of the neutral surrounds: mid grey L* 50 (the ISO 12646 surround) and dark grey.
constexpr double kMidGreyLightness = 50, kDarkGreyLightness = 20;

struct DisplayRgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const DisplayRgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// A neutral of CIE lightness L* (a* = b* = 0) as the proof's display shows it: a Lab pixel
// through the display profile at relative colorimetric, on the page road of the image's pixels.
// Without a display profile (native RGB) the sRGB value of that lightness.
DisplayRgb display_neutral(const Proof& proof, double lightness);
// The image's unprinted paper as the window shows it: the white of the image's colour mode
// through the link the window renders with; in paper-white simulation the simulated paper.
DisplayRgb display_paper(const Proof& proof);
// What the window paints around the image: in the window, mid grey; in the viewing mode, the
// chosen surround. In paper-white simulation both are the paper, so the monitor's own white
// never stands beside the proof.
DisplayRgb margin_color(const Proof& proof);
DisplayRgb surround_color(const Proof& proof, Surround surround);

// The zoom that shows an image at its printed size: the image's resolution (kDefaultPrintPpi
// across when the file gave none) on a display of `devicePixelsPerMm` device pixels a millimetre.
double print_size_scale(const vemora::ImageResolution& resolution, double devicePixelsPerMm);

// Turns the proof's image by 90 degrees into a new image; the decoded image the manager keeps
// for the file, and the link, stay as they are.
void rotate_proof_image(Proof* proof, bool right);

} // namespace vemoraVeriglow

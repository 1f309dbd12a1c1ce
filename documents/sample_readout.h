#pragma once
// What the colour sampler shows for one pixel of a proof: the position, the image's own value
// averaged over a square, the colour after every profile use of the chain and the names of the
// chain's profiles, as texts. The sample panel and the command-line tools print the same texts.
#include "documents/proof.h"
#include "engine/chain_analysis.h"
#include "engine/vce_color.h"
#include "image/generic_image.h"

#include <string>
#include <vector>

namespace vemoraVeriglow {

struct SampleReadout {
    std::string position;            // "H: %d V: %d"
    bool lab_image = false;          // an engine-Lab image: the value takes the second line
    std::string value;               // the image value
    std::vector<std::string> stages; // one per profile use, at most as many as the panel shows
    std::string display;             // the RGB the screen shows for the sampled value
    // The proof analysis of the sampled value: ΔE00 source against proof ("1.8"), the gamut of the
    // last proof device ("inside"/"outside" text with the round trip's ΔE00; empty without a
    // proof device) and the total ink of the last CMYK step ("265 %", the sum of that step's
    // printed percentages; empty without one).
    std::string delta_e, gamut, total_ink;
    bool out_of_gamut = false;
    std::string names[4];            // chain nodes 0 … 3; empty past the chain
    // Whether the monitor shows the proof colour exactly: its round trip through the display
    // profile within the gamut threshold ("shows it exactly" or "cannot show it exactly" with the
    // round trip's ΔE00; empty without a display to judge by).
    std::string monitor;
    bool outside_display = false;
    // The proof compared with a second one (empty while not): the second chain's last step and
    // what the screen shows for it ("C: 20 M: 80 Y: 90 K: 5 / R: 250 G: 104 B: 20"), and the
    // ΔE00 between the colours the two proofs reproduce ("2.4").
    std::string compare_value, proof_delta_e;
};

// The stage lines the panel has room for: seven, less one for a Lab image.
constexpr std::size_t kSampleLines = 8;

// False when the square misses the image, reaches rows the image has not decoded yet (while it
// decodes in the background) or the image has samples wider than 2 bytes: the panel blanks itself. The steps are those of the proof's link (so with paper white simulated the
// last proof profile is read out absolutely, as on screen); the display value is the sampled
// value converted as the window's tiles are, the page pixel itself for a sample size of 1.
bool read_sample(SampleReadout* out, const Proof& proof, const vemora::GenericImage& image, long x, long y, long size,
                 double gamutThreshold = vemora::cms::vemICC::nsp_VCE::kDefaultGamutThreshold);

// One colour as the panel prints it: "R: %d G: %d B: %d" (0 … 255, to the nearest, as a page
// pixel), "C: %d M: %d Y: %d K: %d" (percent), "L: %d a: %d b: %d", else "Unknown".
std::string sample_color_text(const vemora::cms::vemICC::nsp_VCE::VCEColor& color);

// A stage colour made printable: a device colour takes the colour space of the profile that
// produced it, an XYZ colour becomes Lab.
// The profile uses the sampler reads out: those of the link without its display step, or the
// proof's sequence when the link was not built from it.
vemora::cms::vemICC::nsp_VCE::ColorSpace::Chain sample_chain(const Proof& proof);
// The display step of the proof's link (a null profile when the link was not built from the
// proof's sequence and a display).
vemora::cms::vemICC::nsp_VCE::ColorSpace::Element sample_display(const Proof& proof);

vemora::cms::vemICC::nsp_VCE::VCEColor sample_stage_color(const vemora::cms::vemICC::nsp_VCE::VCEColor& color,
                                                          const vemora::cms::vemICC::nsp_VCE::BaseProfile* profile);

} // namespace vemoraVeriglow

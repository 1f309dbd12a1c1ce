#pragma once
// The user's settings kept from one run to the next: the interface language, the default RGB,
// CMYK and grey source profiles, and the profiles the user chose for displays in place of the ones
// detected. A small big-endian file in the preference folder.
#include "foundation/location.h"
#include "foundation/stream.h"
#include "engine/chain_analysis.h"

#include <map>
#include <string>

namespace vemoraVeriglow {

// The ranges of the print-size and viewing settings: the factor a monitor's reported size is
// corrected by, the surrounds, the border in window units.
constexpr double kMinSizeCorrection = 0.5, kMaxSizeCorrection = 1.5;
constexpr int32_t kViewingSurroundCount = 3;
constexpr int32_t kDefaultViewingBorder = 48, kMaxViewingBorder = 400;

class VG_Preference {
public:
    // Reads the file; a missing, short or stale one is replaced by the defaults (which only a
    // reader that owns the file, the application, writes back).
    bool read(bool writeDefaults = true);
    // The first-start settings: region 1 and the bundle's generic profiles.
    bool set_defaults();
    bool write();
    bool read_pref_data(vemora::dxStream& stream);
    bool write_pref_data(vemora::dxStream& stream);
    bool build_default_pref_data(vemora::dxStream& stream);

    vemora::FileLocation get_default_rgb_profile() const { return rgb_profile; }
    vemora::FileLocation get_default_cmyk_profile() const { return cmyk_profile; }
    vemora::FileLocation get_default_gray_profile() const { return gray_profile; }

    bool flag = true;
    int32_t region = 1;
    vemora::FileLocation rgb_profile;
    vemora::FileLocation cmyk_profile;
    // Kept in a block after the display block; files without it read the bundle's grey profile.
    vemora::FileLocation gray_profile;
    // Display name (as the platform names the screen) to the path of the profile the user chose
    // for it, in UTF-8.
    std::map<std::string, std::string> display_overrides;
    // The proof analysis: the gamut threshold, the ink limit and the gamut warning's colours
    // (the rest of the settings keep their defaults). Kept in a block after the grey block;
    // files without it, or with values out of range, read the defaults.
    vemora::cms::vemICC::nsp_VCE::AnalysisSettings analysis;
    // Print size and the proof viewing mode, kept in a block after the analysis block; files
    // without it, or with values out of range, read the defaults. Per display name the factor
    // the user measured its size with (the ruler of the preference dialog); the viewing mode's
    // surround (0 mid grey, 1 dark grey, 2 the paper) and its border in window units.
    std::map<std::string, double> size_corrections;
    int32_t viewing_surround = 0;
    int32_t viewing_border = kDefaultViewingBorder;
};


// The ranges the analysis settings may take.
constexpr double kMinGamutThreshold = 0.5, kMaxGamutThreshold = 20;
constexpr double kMinInkLimit = 100, kMaxInkLimit = 400;

bool open_pref_file(bool writeDefaults = true);
void close_pref_file();
VG_Preference* get_preference();

} // namespace vemoraVeriglow

#include "shell/preferences.h"

#include "shell/folders.h"
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"
#include "foundation/carbon_file.h"
#include "foundation/singleton.h"

#include <cmath>
#include <cstring>

namespace vemoraVeriglow {

using namespace vemora;
using cms::vemICC::nsp_VCE::AnalysisSettings;

namespace {

using PreferenceSingleton = dxSingleton<VG_Preference, 1, false>;

// After the fixed record: 'VGFP', then the POSIX paths of the two profiles' folders as UTF-16
// strings. Folder ids mean nothing in the next run; the paths rebuild the locations there.
constexpr unsigned long kPathBlock = 0x56474650; // 'VGFP'
// After the path block: 'VGDO', a count, then per display its name and the POSIX path of the
// profile chosen for it, as UTF-16 strings. Readers that know only the blocks before it stop
// before it.
constexpr unsigned long kDisplayBlock = 0x5647444F; // 'VGDO'
// A display entry takes at least its two string lengths.
constexpr unsigned long kMinDisplayEntryBytes = 8;
// After the display block: 'VGGY', the default grey profile as a location, then the POSIX path
// of its folder as a UTF-16 string. Files without it (older ones) take the bundle's grey profile.
constexpr unsigned long kGrayBlock = 0x56474759; // 'VGGY'

UniString folderPath(const FileLocation& loc)
{
    FSRef ref;
    dxString path;
    if (loc.getDir().getFSRef(&ref) && nsp_MacCarbonFile::getPosixPathByFSRef(&path, ref))
        return UniString::fromUTF8(path.str());
    return UniString();
}

void writePathBlock(dxStream& s, const FileLocation& rgb, const FileLocation& cmyk)
{
    s.write_Uint4(kPathBlock);
    folderPath(rgb).write(s);
    folderPath(cmyk).write(s);
}

// A location in the folder named by path, when that folder exists; else the location as read.
FileLocation relocate(const FileLocation& loc, const UniString& path)
{
    FSRef ref;
    DirLocation dir;
    if (path.empty() || !nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path.toUTF8()) || !dir.assign(ref))
        return loc;
    return FileLocation(dir, loc.getFileName(), loc.getFileType());
}

void writeDisplayBlock(dxStream& s, const std::map<std::string, std::string>& overrides)
{
    s.write_Uint4(kDisplayBlock);
    s.write_Uint4(overrides.size());
    for (const auto& [display, profile] : overrides) {
        UniString::fromUTF8(display).write(s);
        UniString::fromUTF8(profile).write(s);
    }
}

// The overrides of a display block, when one follows; a damaged block reads as none, and never
// costs the settings before it.
std::map<std::string, std::string> readDisplayBlock(dxStream& s)
{
    std::map<std::string, std::string> out;
    try {
        unsigned long magic = 0, count = 0;
        s.read_Uint4(magic);
        if (magic != kDisplayBlock)
            return out;
        s.read_Uint4(count);
        const unsigned long long left = s.getSize() - static_cast<unsigned long long>(s.getPos());
        if (static_cast<unsigned long long>(count) * kMinDisplayEntryBytes > left)
            return out;
        for (unsigned long i = 0; i < count; ++i) {
            UniString display, profile;
            display.read(s);
            profile.read(s);
            if (!display.empty() && !profile.empty())
                out[display.toUTF8()] = profile.toUTF8();
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

void writeGrayBlock(dxStream& s, const FileLocation& gray)
{
    s.write_Uint4(kGrayBlock);
    gray.write(s);
    folderPath(gray).write(s);
}

// The bundle's grey profile; an empty location when even that is missing.
FileLocation genericGray()
{
    FileLocation generic;
    return get_generic_gray_profile(&generic) ? generic : FileLocation();
}

// The grey profile of a grey block, when one follows and names an ICC profile.
bool readGrayBlock(dxStream& s, FileLocation* out)
{
    try {
        unsigned long magic = 0;
        s.read_Uint4(magic);
        if (magic != kGrayBlock)
            return false;
        FileLocation gray;
        UniString folder;
        gray.read(s);
        folder.read(s);
        gray = relocate(gray, folder);
        if (!is_icc_profile_by_loc(gray))
            return false;
        *out = gray;
        return true;
    } catch (...) {
        return false;
    }
}

// After the grey block: 'VGAN', the gamut threshold and the ink limit in hundredths, then the
// gamut warning's two colours (R, G, B each).
constexpr unsigned long kAnalysisBlock = 0x5647414E; // 'VGAN'

void writeAnalysisBlock(dxStream& s, const AnalysisSettings& a)
{
    s.write_Uint4(kAnalysisBlock);
    s.write_Uint4(static_cast<unsigned long>(std::lround(a.gamut_threshold * 100)));
    s.write_Uint4(static_cast<unsigned long>(std::lround(a.ink_limit * 100)));
    s.write_byte(a.gamut_color, 3);
    s.write_byte(a.gamut_color2, 3);
}

// The settings of an analysis block, when one follows with values in range; else the defaults.
// `present`: the block was there, so a block after it may follow.
AnalysisSettings readAnalysisBlock(dxStream& s, bool* present)
{
    AnalysisSettings a;
    *present = false;
    try {
        unsigned long magic = 0, threshold = 0, ink = 0;
        s.read_Uint4(magic);
        if (magic != kAnalysisBlock)
            return a;
        s.read_Uint4(threshold);
        s.read_Uint4(ink);
        unsigned char colors[6];
        s.read_byte(colors, 6);
        *present = true;
        const double t = threshold / 100.0, i = ink / 100.0;
        if (t < kMinGamutThreshold || t > kMaxGamutThreshold || i < kMinInkLimit || i > kMaxInkLimit)
            return a;
        a.gamut_threshold = t;
        a.ink_limit = i;
        std::memcpy(a.gamut_color, colors, 3);
        std::memcpy(a.gamut_color2, colors + 3, 3);
    } catch (...) {
        return AnalysisSettings();
    }
    return a;
}

// After the analysis block: 'VGVC', the viewing mode's surround and border, a count, then per
// display its name as a UTF-16 string and its size correction in ten-thousandths.
constexpr unsigned long kViewingBlock = 0x56475643; // 'VGVC'
// A correction entry takes at least its string's length and its factor.
constexpr unsigned long kMinCorrectionEntryBytes = 8;

struct ViewingSettings {
    std::map<std::string, double> corrections;
    int32_t surround = 0;
    int32_t border = kDefaultViewingBorder;
};

void writeViewingBlock(dxStream& s, const VG_Preference& p)
{
    s.write_Uint4(kViewingBlock);
    s.write_Uint4(static_cast<unsigned long>(p.viewing_surround));
    s.write_Uint4(static_cast<unsigned long>(p.viewing_border));
    s.write_Uint4(p.size_corrections.size());
    for (const auto& [display, factor] : p.size_corrections) {
        UniString::fromUTF8(display).write(s);
        s.write_Uint4(static_cast<unsigned long>(std::lround(factor * 10000)));
    }
}

// The settings of a viewing block, when one follows; a value out of range reads as its default,
// a damaged block as no block.
ViewingSettings readViewingBlock(dxStream& s)
{
    ViewingSettings v;
    try {
        unsigned long magic = 0, surround = 0, border = 0, count = 0;
        s.read_Uint4(magic);
        if (magic != kViewingBlock)
            return v;
        s.read_Uint4(surround);
        s.read_Uint4(border);
        s.read_Uint4(count);
        const unsigned long long left = s.getSize() - static_cast<unsigned long long>(s.getPos());
        if (static_cast<unsigned long long>(count) * kMinCorrectionEntryBytes > left)
            return v;
        for (unsigned long i = 0; i < count; ++i) {
            UniString display;
            unsigned long factor = 0;
            display.read(s);
            s.read_Uint4(factor);
            const double f = factor / 10000.0;
            if (!display.empty() && f >= kMinSizeCorrection && f <= kMaxSizeCorrection)
                v.corrections[display.toUTF8()] = f;
        }
        if (surround < static_cast<unsigned long>(kViewingSurroundCount))
            v.surround = static_cast<int32_t>(surround);
        if (border <= static_cast<unsigned long>(kMaxViewingBorder))
            v.border = static_cast<int32_t>(border);
    } catch (...) {
        return ViewingSettings();
    }
    return v;
}

UniString fileName() { return get_param_string_by_id(1000); }

} // namespace

bool VG_Preference::read_pref_data(dxStream& s)
{
    try {
        s.gotoBOF();
        bool f = true;
        long r = 0;
        FileLocation rgb, cmyk;
        s.read_bool(f);
        s.read_Sint4(r);
        rgb.read(s);
        cmyk.read(s);
        // The blocks after the record are optional: files without them still read.
        std::map<std::string, std::string> overrides;
        FileLocation gray;
        bool grayRead = false;
        AnalysisSettings analysisRead;
        ViewingSettings viewingRead;
        try {
            unsigned long magic = 0;
            s.read_Uint4(magic);
            if (magic == kPathBlock) {
                UniString rgbFolder, cmykFolder;
                rgbFolder.read(s);
                cmykFolder.read(s);
                rgb = relocate(rgb, rgbFolder);
                cmyk = relocate(cmyk, cmykFolder);
                overrides = readDisplayBlock(s);
                grayRead = readGrayBlock(s, &gray);
                bool analysisPresent = false;
                if (grayRead)
                    analysisRead = readAnalysisBlock(s, &analysisPresent);
                if (analysisPresent)
                    viewingRead = readViewingBlock(s);
            }
        } catch (...) {
        }
        if (!grayRead)
            gray = genericGray();
        if (!is_icc_profile_by_loc(rgb) || !is_icc_profile_by_loc(cmyk))
            return false;
        flag = f;
        region = static_cast<int32_t>(r);
        rgb_profile = rgb;
        cmyk_profile = cmyk;
        gray_profile = gray;
        display_overrides = std::move(overrides);
        analysis = analysisRead;
        size_corrections = std::move(viewingRead.corrections);
        viewing_surround = viewingRead.surround;
        viewing_border = viewingRead.border;
        return true;
    } catch (...) {
        return false;
    }
}

bool VG_Preference::write_pref_data(dxStream& s)
{
    try {
        s.gotoBOF();
        s.write_bool(true);
        s.write_Sint4(region);
        rgb_profile.write(s);
        cmyk_profile.write(s);
        writePathBlock(s, rgb_profile, cmyk_profile);
        writeDisplayBlock(s, display_overrides);
        writeGrayBlock(s, gray_profile);
        writeAnalysisBlock(s, analysis);
        writeViewingBlock(s, *this);
        s.setEOF();
        return true;
    } catch (...) {
        return false;
    }
}

bool VG_Preference::set_defaults()
{
    FileLocation rgb, cmyk;
    if (!get_generic_rgb_profile(&rgb) || !get_generic_cmyk_profile(&cmyk))
        return false;
    flag = true;
    region = 1;
    rgb_profile = rgb;
    cmyk_profile = cmyk;
    // The grey profile is no condition of a start: without it only grey images lack a default.
    gray_profile = genericGray();
    display_overrides.clear();
    analysis = AnalysisSettings();
    size_corrections.clear();
    viewing_surround = 0;
    viewing_border = kDefaultViewingBorder;
    return true;
}

bool VG_Preference::build_default_pref_data(dxStream& s)
{
    try {
        // No file is made when the generic profiles are missing.
        if (!set_defaults())
            return false;
        if (!s.isOpened() && !open_preference_file(s, fileName(), dxStream::writePermission, true))
            return false;
        return write_pref_data(s);
    } catch (...) {
        return false;
    }
}

bool VG_Preference::read(bool writeDefaults)
{
    {
        dxStream s(dxStream::sourceFile);
        if (open_preference_file(s, fileName(), dxStream::readPermission, false) && read_pref_data(s))
            return true;
    }
    if (!writeDefaults)
        return set_defaults();
    dxStream w(dxStream::sourceFile);
    return build_default_pref_data(w);
}

bool VG_Preference::write()
{
    dxStream s(dxStream::sourceFile);
    return open_preference_file(s, fileName(), dxStream::writePermission, true) && write_pref_data(s);
}

bool open_pref_file(bool writeDefaults)
{
    PreferenceSingleton::destory();
    PreferenceSingleton guard;
    if (PreferenceSingleton::ref().read(writeDefaults))
        return true;
    PreferenceSingleton::destory();
    return false;
}

void close_pref_file() { PreferenceSingleton::destory(); }

VG_Preference* get_preference() { return PreferenceSingleton::ptr(); }

} // namespace vemoraVeriglow

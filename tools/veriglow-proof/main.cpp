// veriglow-proof: the soft proof of an image as a file. The image goes through the same document
// manager, default chain and proof link as a proof window, so the file shows what the window
// shows at 100 %.
#include "batch.h"
#include "output_files.h"
#include "render/proof_rows.h"

#include "shell/alert.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "documents/chain_edit.h"
#include "documents/manager.h"
#include "shell/profile_catalogue.h"
#include "documents/proof_setups.h"
#include "documents/sample_readout.h"
#include "render/page_overlay.h"
#include "engine/color_space.h"
#include "engine/vce_color.h"
#include "foundation/carbon_file.h"
#include "foundation/console.h"
#include "icc/profile.h"
#include "foundation/stream.h"
#include "image/tiff/codecs.h"
#include "foundation/thread_pool.h"

#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemoraVeriglow;

namespace {

const char* const kUsage = R"(Usage: veriglow-proof IMAGE -o OUT.png|OUT.tif [options]
       veriglow-proof IMAGE... -o DIR/ [--jobs N] [options]
       veriglow-proof --from FILE|- -o DIR/ [--report json] [options]
       veriglow-proof IMAGE --sample X,Y[,SIZE] [options]
       veriglow-proof --list-profiles [CLASS]

Renders the soft proof of a TIFF, JPEG, PNG, WebP, HEIF, AVIF or JPEG XL image exactly as a
proof window shows it at 100 %: the image's chain of ICC profiles (by default its embedded
profile, the Lab source of a Lab image, or the preferred default RGB, CMYK or grey profile), up
to three proof profiles, then the display profile. The result is an 8-bit RGB PNG or TIFF with the display profile embedded.

Options:
  -o, --output FILE      write the proofed page to FILE: a TIFF when FILE ends in .tif or
                         .tiff, else a PNG; the file appears complete or not at all
  -o, --output DIR/      (with the final slash) write each image's proof into the folder
                         DIR (made when missing), named after the image with the suffix
                         of --format (.png unless tiff); needed for more than one image
  --from FILE            also proof the images listed in FILE, one path a line; - reads
                         the list from standard input
  --jobs N               proof N images at once, each on its share of the threads (default:
                         one image a core); the links are built once per source profile
  --quiet                no progress line (shown on standard error when it is a terminal
                         and there is more than one image)
  --format png|tiff      the file format whatever FILE's name
  --compression none|lzw|deflate
                         the TIFF's compression (default lzw: every TIFF reader takes it)
  --source PROFILE       source profile instead of the default one (also instead of an
                         embedded profile); must be of the image's colour space
  --proof PROFILE[:IN[:OUT]][:bpc]
                         add a proof profile (a printer or press: RGB, CMYK or grey);
                         up to three, in conversion order. IN and OUT are the rendering
                         intents into and out of it: P perceptual, R relative
                         colorimetric, S saturation, A absolute colorimetric (default:
                         the profile's own intent). ":bpc" applies
                         black point compensation on the conversion into it. With intent
                         consistency (the default) each profile's OUT follows the next
                         profile's IN, so OUT can be given for the last one only.
  --no-consistency       let every OUT intent stand on its own
  --display PROFILE      the monitor profile (default: the bundled sRGB profile)
  --simulate MODE        none (default); ink: simulate black ink (no black point
                         compensation into the display); paper: simulate paper white and
                         black ink (the last profile rendered absolute colorimetric)
  --native               show the image's own RGB values without any conversion (8-bit RGB
                         images only)
  --rotate left|right    turn the image by 90 degrees first
  --sample X,Y[,SIZE]    print what the sample panel shows for pixel (X, Y) of the (turned)
                         image, averaged over SIZE x SIZE pixels: 1, 3, 5, 10 or 20 (default 1)
  --threads N            decode, convert and compress on N threads (default, and at most:
                         one per core)
  --setup NAME           the proof profiles, intents, compensation and simulation of a saved
                         proof setup (instead of --proof)
  --overlay gamut|delta-e|ink[:LIMIT]|display-gamut|proof-difference
                         draw an analysis over the proof: out-of-gamut pixels in the
                         gamut warning of the preferences (a two-grey pattern unless
                         changed), the colour difference from source to proof on a
                         six-step scale, pixels above LIMIT % total ink (default: the
                         preferences' ink limit, 300 unless changed) green, or pixels the
                         display profile cannot show (a two-blue pattern); the gamut
                         threshold is the preferences' too (2.5 ΔE00 unless changed)
  --compare              the original (no proof profile) left of the middle, the proof right
  --compare-with SETUP|PROOF
                         compare the proof with a second one: the proof profiles,
                         intents, compensation and simulation of the saved setup SETUP,
                         or a proof profile as --proof takes it (give --compare-with up
                         to three times for a chain of several; the second chain takes
                         the image's source and --simulate). The file holds both proofs:
                         side by side (the second left, the proof right, 8 grey pixels
                         between) or, with --compare-layout split, the second left of the
                         middle and the proof right of it; --report adds the ΔE00
                         between the two proofs (mean, 95th percentile, maximum) and
                         --overlay proof-difference draws it per pixel on the
                         colour-difference scale
  --compare-layout side-by-side|split
                         how --compare-with shows the two proofs (default side-by-side)
  --report [text|json]   print, for the whole image, the share of pixels out of gamut,
                         above the ink limit and outside the display (--display) and the
                         ΔE00 mean, 95th percentile and maximum, then the same as one
                         tab-separated line; json: one JSON
                         object a line for each image and a last summary (docs/batch.md)
  --report-only          the report alone, no image written (a preflight)
  --list-profiles [CLASS]
                         print the profile catalogue group by group: description, colour
                         space, class, file. CLASS: input, display, output, colorspace,
                         abstract, link, named, or a four-letter class signature (prtr, ...)
  -h, --help             this text

A PROFILE is a file path or the exact description of a catalogued profile (see
--list-profiles). Errors are reported on standard error, each with its image; an image that
fails leaves no file and the others go on. The exit status is 0 when every image succeeded,
1 when one or more could not be proofed and 2 for a wrong command line.
)";

struct ProofArg {
    std::string profile;
    std::optional<Intent> in, out;
    bool bpc = false;
};

enum class Report { none, text, json };

constexpr long kMostThreads = 256; // of --threads and of --jobs

struct Options {
    std::vector<std::string> images;
    std::string output, source, display;
    std::vector<ProofArg> proofs;
    int32_t simulate = kSimulateNone;
    bool native = false, consistency = true, list = false;
    int rotate = 0; // -1 left, 1 right
    bool sample = false;
    long sx = 0, sy = 0, ssize = 1;
    unsigned threads = 0;
    std::string listClass;
    bool tiff = false;
    int compression = -1; // a TIFF compression code; -1: the default
    std::string setup;
    PageOverlay::Kind overlay = PageOverlay::kNone;
    double inkLimit = 0; // 0: the preferences' limit
    bool compare = false;
    // The second proof: a saved setup's name or proof profiles (--compare-with), and its layout.
    std::vector<std::string> compareWith;
    bool compareSideBySide = true;
    Report report = Report::none;
    bool reportOnly = false;
    bool toFolder = false; // -o names a folder
    bool batch = false;    // a folder, a manifest or more than one image: messages name the image
    unsigned jobs = 0;     // 0: one image a core
    bool quiet = false;
    bool fromList = false; // --from: an empty list is no work, not a wrong command line
};

// A failure of the image at hand (or, before any image, of the whole run).
struct Failure {
    std::string message;
};

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "veriglow-proof: %s\nTry 'veriglow-proof --help'.\n", message.c_str());
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message)
{
    throw Failure{message};
}

std::string text(long id) { return get_string_by_id(id).toUTF8(); }

std::optional<Intent> intentByLetter(const std::string& s)
{
    return s.size() == 1 ? intent_by_letter(s[0]) : std::nullopt;
}

// PROFILE[:IN[:OUT]][:bpc], read from the right so that a path may hold colons.
ProofArg parseProof(std::string s)
{
    ProofArg a;
    auto lastField = [&s]() { const auto c = s.rfind(':'); return c == std::string::npos ? std::string() : s.substr(c + 1); };
    if (lastField() == "bpc") {
        a.bpc = true;
        s.erase(s.rfind(':'));
    }
    std::vector<Intent> intents;
    for (int k = 0; k < 2; ++k) {
        const auto i = intentByLetter(lastField());
        if (!i)
            break;
        intents.insert(intents.begin(), *i);
        s.erase(s.rfind(':'));
    }
    if (intents.size() >= 1)
        a.in = intents[0];
    if (intents.size() == 2)
        a.out = intents[1];
    if (s.empty())
        usageError("--proof needs a profile");
    a.profile = s;
    return a;
}

bool parseLong(const std::string& s, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno)
        return false;
    *out = v;
    return true;
}

const std::vector<std::pair<const char*, ProfileClass>>& classNames()
{
    static const std::vector<std::pair<const char*, ProfileClass>> names = {
        {"input", kInputClass},       {"display", kDisplayClass}, {"output", kOutputClass},
        {"colorspace", kColorSpaceClass}, {"abstract", kAbstractClass}, {"link", kDeviceLinkClass},
        {"named", kNamedColorClass}};
    return names;
}

std::optional<ProfileClass> classByName(const std::string& s)
{
    for (const auto& n : classNames())
        if (s == n.first)
            return n.second;
    if (s.size() == 4) {
        const char code[5] = {s[0], s[1], s[2], s[3], '\0'};
        return static_cast<ProfileClass>(sig(code));
    }
    return std::nullopt;
}

bool endsWith(std::string s, const char* tail)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.size() >= std::strlen(tail) && s.compare(s.size() - std::strlen(tail), std::string::npos, tail) == 0;
}

Options parse(int argc, char** argv)
{
    Options o;
    std::string format;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            usageError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnd) {
            o.images.push_back(a);
        } else if (a == "--") {
            optionsEnd = true; // every argument after it is an image, also one named like an option
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "-o" || a == "--output") {
            o.output = value(i);
        } else if (a == "--source") {
            o.source = value(i);
        } else if (a == "--proof") {
            if (o.proofs.size() == 3)
                usageError("at most three --proof profiles");
            o.proofs.push_back(parseProof(value(i)));
        } else if (a == "--no-consistency") {
            o.consistency = false;
        } else if (a == "--display") {
            o.display = value(i);
        } else if (a == "--simulate") {
            const std::string m = value(i);
            if (m == "none")
                o.simulate = kSimulateNone;
            else if (m == "ink")
                o.simulate = kSimulateBlackInk;
            else if (m == "paper")
                o.simulate = kSimulatePaperWhite;
            else
                usageError("--simulate takes none, ink or paper");
        } else if (a == "--native") {
            o.native = true;
        } else if (a == "--rotate") {
            const std::string r = value(i);
            if (r != "left" && r != "right")
                usageError("--rotate takes left or right");
            o.rotate = r == "left" ? -1 : 1;
        } else if (a == "--sample") {
            const std::string s = value(i);
            std::vector<std::string> parts;
            for (std::size_t p = 0;;) {
                const std::size_t c = s.find(',', p);
                parts.push_back(s.substr(p, c == std::string::npos ? std::string::npos : c - p));
                if (c == std::string::npos)
                    break;
                p = c + 1;
            }
            if (parts.size() < 2 || parts.size() > 3 || !parseLong(parts[0], &o.sx) || !parseLong(parts[1], &o.sy) ||
                (parts.size() == 3 && !parseLong(parts[2], &o.ssize)))
                usageError("--sample takes X,Y or X,Y,SIZE");
            if (o.ssize != 1 && o.ssize != 3 && o.ssize != 5 && o.ssize != 10 && o.ssize != 20)
                usageError("the sample size is 1, 3, 5, 10 or 20");
            o.sample = true;
        } else if (a == "--threads" || a == "--jobs") {
            long n = 0;
            if (!parseLong(value(i), &n) || n < 1 || n > kMostThreads)
                usageError(a + " takes a number from 1 to " + std::to_string(kMostThreads));
            (a == "--jobs" ? o.jobs : o.threads) = static_cast<unsigned>(n);
        } else if (a == "--format") {
            if ((format = value(i)) != "png" && format != "tiff")
                usageError("--format takes png or tiff");
        } else if (a == "--compression") {
            using namespace nsp_TiffCodecs;
            const std::string v = value(i);
            o.compression = v == "none" ? kCompressionNone : v == "lzw" ? kCompressionLZW : v == "deflate" ? kCompressionDeflate : -1;
            if (o.compression < 0)
                usageError("--compression takes none, lzw or deflate");
        } else if (a == "--setup") {
            o.setup = value(i);
        } else if (a == "--overlay") {
            const std::string v = value(i);
            const std::string kind = v.substr(0, v.find(':'));
            long limit = 0;
            if (kind == "ink" && v.size() > 4 && (!parseLong(v.substr(4), &limit) || limit < 1 || limit > 400))
                usageError("--overlay ink:LIMIT takes a total ink from 1 to 400 %");
            if (limit)
                o.inkLimit = double(limit);
            o.overlay = kind == "gamut" ? PageOverlay::kGamut : kind == "delta-e" ? PageOverlay::kDeltaE
                        : kind == "ink"  ? PageOverlay::kInk
                        : kind == "display-gamut" ? PageOverlay::kDisplayGamut
                        : kind == "proof-difference" ? PageOverlay::kProofDifference
                                         : PageOverlay::kNone;
            if (o.overlay == PageOverlay::kNone || (kind != "ink" && kind != v))
                usageError("--overlay takes gamut, delta-e, ink[:LIMIT], display-gamut or proof-difference");
        } else if (a == "--compare") {
            o.compare = true;
        } else if (a == "--compare-with") {
            o.compareWith.push_back(value(i));
        } else if (a == "--compare-layout") {
            const std::string layout = value(i);
            if (layout != "side-by-side" && layout != "split")
                usageError("--compare-layout takes side-by-side or split");
            o.compareSideBySide = layout == "side-by-side";
        } else if (a == "--report" || a == "--report=text" || a == "--report=json") {
            std::string kind = a.size() > 9 ? a.substr(9) : "text";
            if (a == "--report" && i + 1 < argc && (std::strcmp(argv[i + 1], "json") == 0 || std::strcmp(argv[i + 1], "text") == 0))
                kind = argv[++i];
            o.report = kind == "json" ? Report::json : Report::text;
        } else if (a == "--report-only") {
            o.reportOnly = true;
        } else if (a == "--from") {
            const std::string from = value(i);
            std::ifstream file;
            if (from != "-") {
                file.open(from);
                if (!file)
                    usageError("--from " + from + ": the list cannot be read");
            }
            for (std::string& path : read_manifest(from == "-" ? std::cin : file))
                o.images.push_back(std::move(path));
            o.batch = o.fromList = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--list-profiles") {
            o.list = true;
            if (i + 1 < argc && classByName(argv[i + 1]))
                o.listClass = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            usageError("unknown option " + a);
        } else {
            o.images.push_back(a);
        }
    }
    if (o.reportOnly && o.report == Report::none)
        o.report = Report::text;
    o.toFolder = is_output_folder(o.output);
    o.batch = o.batch || o.toFolder || o.images.size() > 1;
    if (!o.list) {
        if (o.images.empty() && !o.fromList)
            usageError("no image given");
        if (o.output.empty() && !o.sample && o.report == Report::none)
            usageError("nothing to do: give -o OUT.png, -o DIR/, --sample X,Y or --report");
        if (o.reportOnly && !o.output.empty())
            usageError("--report-only writes no image: no -o with it");
        if (o.images.size() > 1 && !o.output.empty() && !o.toFolder)
            usageError("more than one image needs an output folder: -o DIR/ (" + o.images[1] + ")");
        if (o.images.size() > 1 && o.sample)
            usageError("--sample is for one image (" + o.images[1] + ")");
        if (!o.setup.empty() && !o.proofs.empty())
            usageError("--setup gives the proof profiles: no --proof with it");
        if (o.compare && !o.compareWith.empty())
            usageError("--compare shows the original beside the proof: no --compare-with with it");
        if (o.overlay == PageOverlay::kProofDifference && o.compareWith.empty())
            usageError("--overlay proof-difference needs a second proof: --compare-with SETUP|PROOF");
        // Two images of one name would overwrite each other's proof.
        std::map<std::string, std::string> named;
        for (const std::string& image : o.images) {
            const auto [first, fresh] = named.emplace(std::filesystem::path(image).stem().string(), image);
            if (o.toFolder && !fresh)
                usageError(first->second + " and " + image + " would both be written to " +
                           output_in_folder(o.output, image, ""));
        }
        for (std::size_t k = 0; k + 1 < o.proofs.size(); ++k)
            if (o.consistency && o.proofs[k].out)
                usageError("--proof " + o.proofs[k].profile + ": with intent consistency only the last proof profile takes an OUT intent (see --no-consistency)");
    }
    o.tiff = format.empty() ? !o.toFolder && (endsWith(o.output, ".tif") || endsWith(o.output, ".tiff")) : format == "tiff";
    if (o.compression >= 0 && !o.tiff)
        usageError("--compression is for TIFF output (-o OUT.tif or --format tiff)");
    if (o.compression < 0)
        o.compression = nsp_TiffCodecs::kCompressionLZW;
    return o;
}

bool locationByPath(const std::string& path, FileLocation* out)
{
    FSRef ref;
    return nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path) && out->assign(ref) && out->isExist();
}

std::string colorName(ColorMode c)
{
    switch (c) {
    case colorModeRGB:
        return "RGB";
    case colorModeCMYK:
        return "CMYK";
    case colorModeGray:
        return "Gray";
    case colorModeLab:
        return "Lab";
    case colorModeXYZ:
        return "XYZ";
    default:
        return "other";
    }
}

std::string signature(uint32_t s)
{
    std::string t;
    for (int k = 3; k >= 0; --k) {
        const char c = static_cast<char>(s >> (8 * k));
        t += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return t;
}

// The catalogue as the panels offer it: the generic profiles first, then a group per folder.
ProfileGroups catalogue(unsigned short lang)
{
    ProfileGroups groups;
    build_profile_catalogue(&groups, lang);
    return groups;
}

int listProfiles(const Options& o, unsigned short lang)
{
    ProfileGroups groups = catalogue(lang), shown;
    if (o.listClass.empty())
        shown = groups;
    else
        trait_profile_list_group_by_class(&shown, groups, {*classByName(o.listClass)});
    for (std::size_t g = 0; g < shown.size(); ++g) {
        if (g)
            std::printf("\n");
        const std::string first = posix_path(shown[g].front().location);
        std::printf("Group %zu: %s\n", g + 1, first.substr(0, first.rfind('/')).c_str());
        for (const ProfileItem& item : shown[g])
            std::printf("  %s\t%s\t%s\t%s\n", item.description.toUTF8().c_str(), colorName(item.color).c_str(),
                        signature(item.profile_class).c_str(), posix_path(item.location).c_str());
    }
    return 0;
}

// Why the file at `loc` is no profile a chain can use: said of that file, not of the preferences.
std::string profileProblem(const FileLocation& loc)
{
    try {
        dxStream s(dxStream::sourceFile);
        if (!loc.isExist() || !s.open(loc, dxStream::readPermission, false))
            return "the file cannot be opened for reading";
        if (!isICCProfile(s, 0))
            return "not an ICC profile (its header has no 'acsp' signature)";
        ICCProfile profile(0);
        try {
            profile.read(s);
        } catch (const ExceptionDebuggErrorID& e) {
            return "a damaged ICC profile: " + e.getMessage();
        }
        if (nsp_VCE::getProcessProfile(profile).isNull())
            return "an ICC profile Veriglow cannot convert with (a device link, named colour or abstract profile, "
                   "or one without the tags of its class)";
        std::vector<ICCProfileDescriptionPack> descriptions;
        if (!getProfileDescription(&descriptions, s, 0) || descriptions.empty())
            return "an ICC profile without a description";
    } catch (...) {
        return "the file cannot be read";
    }
    return "an ICC profile that cannot be used here";
}

// What every image of a run shares; `lock` guards all of it. The images are opened and their
// chains made one at a time (the manager's maps and the alerts are not made for threads); the
// conversion and the writing, which take the time, run in parallel.
struct Shared {
    std::mutex lock;
    VG_Manager manager;
    VG_Manager::DisplayPair display;
    std::vector<unsigned char> displayBytes;
    std::map<std::string, ProfileItem> found; // profiles by what the command line says
    std::unique_ptr<ProofSetups> setups;      // read once
    std::map<std::string, Proof> proofs;      // proofs without image, by linkKey: their links are shared
    unsigned imageThreads = 0;                // the threads each image is made on
};

// What is said on this thread while an AlertCapture lives belongs to its image: its alerts.
struct AlertCapture;
thread_local AlertCapture* capturing = nullptr;

struct AlertCapture {
    std::vector<std::string> lines;
    AlertCapture() { capturing = this; }
    ~AlertCapture() { capturing = nullptr; }
    AlertCapture(const AlertCapture&) = delete;
    AlertCapture& operator=(const AlertCapture&) = delete;
};

// A profile given by path or by its catalogue description, checked against what the slot takes
// as the load dialog checks it; the alert id of the dialog when it does not fit.
FileLocation resolveProfile(Shared& sh, const std::string& what, const std::string& arg,
                            const std::vector<ColorMode>& colours, const std::vector<ProfileClass>& classes)
{
    const std::string key = what + '\n' + arg;
    auto known = sh.found.find(key);
    if (known == sh.found.end()) {
        FileLocation loc;
        ProfileItem item;
        if (locationByPath(arg, &loc)) {
            if (!make_profile_item_by_file(&item, loc))
                fail(what + " " + arg + ": " + profileProblem(loc));
        } else if (!find_profile_item_by_description(catalogue(sh.manager.get_language()), UniString::fromUTF8(arg), &item)) {
            fail(what + " " + arg + ": no such file and no catalogued profile of that description");
        }
        known = sh.found.emplace(key, item).first;
    }
    const ProfileItem& item = known->second;
    // The load dialog's alerts: RGB (or a proof profile), CMYK, grey.
    enum : long { kNotRGBOrProof = 3008, kNotCMYK = 3009, kNotGray = 3013 };
    if (!is_valid_profile_color(item.color, colours) || !is_valid_profile_class(item.profile_class, classes))
        fail(what + " " + arg + ": " +
             text(colours.front() == colorModeRGB ? kNotRGBOrProof : colours.front() == colorModeGray ? kNotGray : kNotCMYK));
    return item.location;
}

ProfilePack openPack(VG_Manager& manager, const std::string& what, const FileLocation& loc)
{
    ProfilePack pack;
    try {
        if (manager.get_profile_pack_by_location(&pack, loc, 0)) {
            // A profile named twice (the display as the source, say) is opened once.
            manager.profiles.insert(std::make_pair(loc, pack));
            return pack;
        }
    } catch (...) {
    }
    fail(what + " " + posix_path(loc) + ": " + profileProblem(loc));
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Proof profiles of the command line appended to the chain (`what` names the option).
void addProofs(ProfileSetting* s, Shared& sh, const std::string& what, const std::vector<ProofArg>& proofs)
{
    for (const ProofArg& p : proofs) {
        const long slot = s->get_node_count(); // the next free slot
        if (slot >= kSlotCount)
            fail(what + " " + p.profile + ": the chain holds three proof profiles at most");
        const FileLocation loc = resolveProfile(sh, what, p.profile, slot_colour_spaces(*s, slot),
                                                slot_profile_classes(slot));
        set_slot_profile(s, openPack(sh.manager, what, loc), slot);
        s->nodes.back().bpc = p.bpc;
        if (p.in)
            set_slot_intent_in(s, slot, *p.in);
        if (p.out)
            set_slot_intent_out(s, slot, *p.out);
    }
}

// The saved setup of a name (null: none), the setups read once for the run (never written: a
// tool does not touch the user's files).
const ProofSetup* findSetup(Shared& sh, const std::string& name)
{
    if (!sh.setups) {
        auto setups = std::make_unique<ProofSetups>();
        if (setups->load(proof_setups_path()) == ProofSetups::State::damaged)
            fail(setups->path() + " " + setups->problem());
        sh.setups = std::move(setups);
    }
    return sh.setups->find(name);
}

const ProofSetup& savedSetup(Shared& sh, const std::string& what, const std::string& name)
{
    const ProofSetup* setup = findSetup(sh, name);
    if (!setup)
        fail(what + " " + name + ": no saved proof setup of that name");
    return *setup;
}

// The second chain of --compare-with: the image's source with a saved setup's proof profiles
// (one argument naming a saved setup), or with the proof profiles given.
void compareChain(Proof* proof, Shared& sh, const Options& o)
{
    if (o.compareWith.empty())
        return;
    ProfileSetting second;
    const ProofSetup* setup = o.compareWith.size() == 1 ? findSetup(sh, o.compareWith[0]) : nullptr;
    if (setup) {
        std::string error;
        if (!setting_of_setup(proof->setting, sh.manager, *setup, &second, &error))
            fail("--compare-with " + o.compareWith[0] + ": " + error);
    } else {
        second = proof->setting;
        drop_slot(&second, 1); // the source alone
        std::vector<ProofArg> proofs;
        for (const std::string& p : o.compareWith)
            proofs.push_back(parseProof(p));
        addProofs(&second, sh, "--compare-with", proofs);
        second.update_consistency_intent();
        second.simulate = o.simulate;
    }
    second.native_rgb_on = false;
    proof->set_compare(&second);
    proof->compare_layout = o.compareSideBySide ? Proof::CompareLayout::sideBySide : Proof::CompareLayout::split;
}

// The chain of the command line over the image's default chain; the link is left to shareLink.
void applyChain(Proof* proof, Shared& sh, const Options& o)
{
    VG_Manager& manager = sh.manager;
    ProfileSetting& s = proof->setting;
    s.intent_consistency = o.consistency;
    if (!o.source.empty()) {
        if (s.color_mode == colorModeLab)
            fail("--source " + o.source + ": a Lab image has no source profile");
        const FileLocation loc = resolveProfile(sh, "--source", o.source, slot_colour_spaces(s, kSourceSlot),
                                                slot_profile_classes(kSourceSlot));
        s.use_embedded = false;
        // Replacing a node keeps its intents; a source given here converts at its own intent
        // (until consistency hands it the first proof profile's IN intent), not the one of the
        // profile it replaces.
        const ProfilePack pack = openPack(manager, "--source", loc);
        set_slot_profile(&s, pack, kSourceSlot);
        s.nodes[0].intent_in = s.nodes[0].intent_out = pack.default_intent;
    }
    addProofs(&s, sh, "--proof", o.proofs);
    s.simulate = o.simulate;
    if (!o.setup.empty()) {
        std::string error;
        if (!apply_setup(proof, manager, savedSetup(sh, "--setup", o.setup), &error))
            fail("--setup " + o.setup + ": " + error);
    }
    if (o.native) {
        if (!s.native_rgb_allowed)
            fail("--native: only 8-bit RGB images can be shown without conversion");
        s.native_rgb_on = true;
    }
}

// What tells apart the links of one run: everything else in the chain (proof profiles,
// intents, simulation, display) comes from the command line and is the same for every image.
// Empty when the source cannot be told apart from others: that image builds its own link.
std::string linkKey(const ProfileSetting& s)
{
    if (s.nodes.empty())
        return std::string();
    const std::string key = std::to_string(int(s.color_mode)) + (s.native_rgb_on ? "n" : "c");
    const PNodeSetting& source = s.use_embedded ? s.embedded_node : s.nodes[0];
    if (source.is_lab)
        return key + "lab";
    if (const std::string file = posix_path(source.pack.location); !file.empty())
        return key + "file:" + file;
    if (const auto& bytes = source.pack.embedded_bytes)
        return key + "icc:" + std::string(bytes->begin(), bytes->end());
    return std::string();
}

// Builds the proof's link, or takes the one an earlier image of the same source built; what
// the copies only read (the chain's analysis, the overlay's cells) is made before it is shared.
void shareLink(Proof* proof, Shared& sh, const Options& o)
{
    const std::string key = linkKey(proof->setting);
    if (auto known = key.empty() ? sh.proofs.end() : sh.proofs.find(key); known != sh.proofs.end()) {
        const ImagePack image = proof->image;
        const FileLocation location = proof->image_location;
        *proof = known->second;
        proof->image = image;
        proof->image_location = location;
        return;
    }
    proof->update_link();
    if (!proof->setting.native_rgb_on && !proof->link.isNull() && proof->link->isReady()) {
        if (o.report != Report::none)
            proof->chain_analysis();
        if (proof->comparing) {
            proof->compare_link();
            if (o.report != Report::none)
                proof->proof_comparison();
        }
        proof->page_overlay();
    }
    if (!key.empty()) {
        Proof kept = *proof;
        kept.image = ImagePack(); // the run must not keep the first image's pixels
        kept.image_location = FileLocation();
        sh.proofs.emplace(key, kept);
    }
}

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out->append(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1));
}

std::string sampleText(const Proof& proof, const Options& o)
{
    SampleReadout r;
    if (!read_sample(&r, proof, *proof.image.image, o.sx, o.sy, o.ssize))
        fail("--sample: the square around that pixel lies outside the image");
    std::string t;
    appendf(&t, "Position: %s\n", r.position.c_str());
    appendf(&t, "Sample size: %ld px\n", o.ssize);
    appendf(&t, "Image: %s\n", r.value.c_str());
    for (std::size_t i = 0; i < r.stages.size(); ++i)
        appendf(&t, "Step %zu: %s\n", i + 1, r.stages[i].c_str());
    if (!r.display.empty())
        appendf(&t, "Display: %s\n", r.display.c_str());
    if (!r.delta_e.empty())
        appendf(&t, "Delta E00: %s\n", r.delta_e.c_str());
    if (!r.gamut.empty())
        appendf(&t, "Gamut: %s\n", r.gamut.c_str());
    if (!r.total_ink.empty())
        appendf(&t, "Total ink: %s\n", r.total_ink.c_str());
    if (!r.monitor.empty())
        appendf(&t, "Monitor: %s\n", r.monitor.c_str());
    for (int i = 0; i < 4; ++i)
        if (!r.names[i].empty())
            appendf(&t, "Profile %d: %s\n", i, r.names[i].c_str());
    if (!r.compare_value.empty())
        appendf(&t, "Second proof: %s\nDelta E00 between the proofs: %s\n", r.compare_value.c_str(), r.proof_delta_e.c_str());
    return t;
}

std::string reportText(const AnalysisSummary& r, double limit, const std::string& image)
{
    auto share = [](bool has, double v) {
        char text[32] = "-";
        if (has)
            std::snprintf(text, sizeof text, "%.2f %%", v * 100);
        return std::string(text);
    };
    std::string t;
    appendf(&t, "Pixels: %ld\n", r.pixels);
    appendf(&t, "Out of gamut: %s\n", share(r.has_gamut, r.out_of_gamut).c_str());
    appendf(&t, "Above %g %% ink: %s\n", limit, share(r.has_ink, r.above_ink).c_str());
    appendf(&t, "Outside the display: %s\n", share(r.has_display, r.outside_display).c_str());
    appendf(&t, "Delta E00: mean %.2f, 95th percentile %.2f, maximum %.2f\n", r.mean, r.p95, r.max);
    t += "report\t" + image;
    appendf(&t, "\tpixels=%ld\tgamut=%.6f\tink=%.6f\tink_limit=%g\tde_mean=%.2f\tde_p95=%.2f\tde_max=%.2f", r.pixels,
            r.has_gamut ? r.out_of_gamut : 0.0, r.has_ink ? r.above_ink : 0.0, limit, r.mean, r.p95, r.max);
    appendf(&t, "\toutside_display=%.6f\n", r.has_display ? r.outside_display : 0.0);
    return t;
}

// The ΔE00 between the two proofs of --compare-with, then the same as one tab-separated line.
std::string comparisonText(const AnalysisSummary& c, const Proof& proof, const std::string& image)
{
    std::string t;
    appendf(&t, "Compared with: %s\n", chain_title(proof.compare_setting).c_str());
    appendf(&t, "Delta E00 between the proofs: mean %.2f, 95th percentile %.2f, maximum %.2f\n", c.mean, c.p95, c.max);
    t += "compare\t" + image;
    appendf(&t, "\tpixels=%ld\tde_mean=%.2f\tde_p95=%.2f\tde_max=%.2f\n", c.pixels, c.mean, c.p95, c.max);
    return t;
}

using Json = nlohmann::ordered_json;

// A figure of the JSON report: rounded to `decimals` places so that the lines stay short and
// compare equal across runs that computed the same value. Divided by a power of ten (not
// multiplied by a step, which is inexact) the result prints as the short decimal it is.
double rounded(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

const char* simulateName(int32_t s)
{
    return s == kSimulatePaperWhite ? "paper" : s == kSimulateBlackInk ? "ink" : "none";
}

std::string intentName(Intent i)
{
    const char letter = intent_letter(i);
    return letter ? std::string(1, letter) : std::string("?");
}

// The chain as the JSON report names it: the source, the proof profiles with their intents.
void describeChain(Json* j, const Proof& proof)
{
    const ProfileSetting& s = proof.setting;
    const BitmapFormat& f = proof.image.image->get_bitmap_format();
    (*j)["width"] = f.width;
    (*j)["height"] = f.height;
    (*j)["colour"] = colorName(s.color_mode);
    const PNodeSetting* source = s.nodes.empty() ? nullptr : s.use_embedded ? &s.embedded_node : &s.nodes[0];
    (*j)["source"] = !source ? Json() : source->is_lab ? Json("Lab") : Json(source->pack.description.toUTF8());
    (*j)["embedded"] = s.use_embedded;
    Json chain = Json::array();
    for (std::size_t i = 1; i < s.nodes.size(); ++i) {
        const PNodeSetting& n = s.nodes[i];
        chain.push_back({{"profile", n.pack.description.toUTF8()},
                         {"in", intentName(n.intent_in)},
                         {"out", intentName(n.intent_out)},
                         {"bpc", n.bpc}});
    }
    (*j)["chain"] = chain;
    (*j)["simulate"] = simulateName(s.simulate);
    (*j)["native"] = s.native_rgb_on;
    (*j)["display"] = proof.display.second.description.toUTF8();
}

// The second proof of --compare-with and the ΔE00 between the two proofs.
void describeComparison(Json* j, const AnalysisSummary& c, const Proof& proof)
{
    (*j)["compare_chain"] = chain_title(proof.compare_setting);
    (*j)["compare_layout"] = proof.compare_layout == Proof::CompareLayout::sideBySide ? "side-by-side" : "split";
    (*j)["compare_de_mean"] = rounded(c.mean, 4);
    (*j)["compare_de_p95"] = rounded(c.p95, 4);
    (*j)["compare_de_max"] = rounded(c.max, 4);
}

void describeAnalysis(Json* j, const AnalysisSummary& r, double limit)
{
    (*j)["gamut"] = r.has_gamut ? Json(rounded(r.out_of_gamut, 6)) : Json();
    (*j)["ink"] = r.has_ink ? Json(rounded(r.above_ink, 6)) : Json();
    (*j)["ink_limit"] = limit;
    (*j)["de_mean"] = rounded(r.mean, 4);
    (*j)["de_p95"] = rounded(r.p95, 4);
    (*j)["de_max"] = rounded(r.max, 4);
    (*j)["outside_display"] = r.has_display ? Json(rounded(r.outside_display, 6)) : Json();
}

// What one image gave: its lines for standard output and standard error, its JSON object.
struct ImageResult {
    bool ok = false;
    std::vector<std::string> errors; // why it failed: the alerts, then the tool's message
    std::vector<std::string> notes;  // alerts and warnings of an image that was made
    std::string out;                 // its sample and text report
    Json json;
};

// The whole road of one image: opened, chained, analysed, written. Throws Failure.
void proofImage(Shared& sh, const Options& o, const std::string& input, const std::string& output, bool plain,
                ImageResult* result, std::vector<std::string>* alerts)
{
    Proof proof;
    {
        std::lock_guard<std::mutex> guard(sh.lock);
        VG_Manager& manager = sh.manager;
        manager.set_stream_pixels(plain);
        // A whole image decodes here, one at a time: on every thread it is given.
        manager.set_decode_threads(plain ? sh.imageThreads : o.threads);
        FileLocation imageLoc;
        if (!locationByPath(input, &imageLoc))
            fail(input + ": " + text(3002));
        auto entry = manager.find_or_open_image(imageLoc);
        if (entry == manager.images.end())
            fail(std::string()); // the alerts say why
        // Each image is opened anew and forgotten here: the proof holds what it needs of it.
        struct Forget {
            VG_Manager& manager;
            VG_Manager::ImageMap::iterator entry;
            ~Forget() { manager.images.erase(entry); }
        } forget{manager, entry};
        // applyChain changes the chain, shareLink gives the one link.
        if (!manager.build_proof_by_image(&proof, entry, sh.display, 0, false))
            fail(input + ": " + text(3007));
        // The default profile of the preferences is read once for the run, not once an image.
        if (const ProfilePack& source = proof.setting.nodes.empty() ? ProfilePack() : proof.setting.nodes[0].pack;
            !source.profile.isNull() && !posix_path(source.location).empty())
            manager.profiles.insert(std::make_pair(source.location, source));
        applyChain(&proof, sh, o);
        proof.overlay = o.overlay;
        // The analysis settings of the preferences, the ink limit of --overlay ink:LIMIT over them.
        if (const VG_Preference* preference = get_preference())
            proof.overlay_settings = preference->analysis;
        if (o.inkLimit > 0)
            proof.overlay_settings.ink_limit = o.inkLimit;
        compareChain(&proof, sh, o);
        proof.split = o.compare || (proof.comparing && !o.compareSideBySide) ? 0.5 : -1;
        shareLink(&proof, sh, o);
    }
    if (o.rotate)
        rotate_proof_image(&proof, o.rotate > 0);
    describeChain(&result->json, proof);

    const bool native = proof.setting.native_rgb_on;
    if (!native && (proof.link.isNull() || !proof.link->isReady()))
        fail(input + ": the profiles of the chain do not connect (each profile must take the colour space the one before gives)");

    if (o.sample)
        result->out += sampleText(proof, o);
    if (o.report != Report::none) {
        const PointerHolder<cms::vemICC::nsp_VCE::ChainAnalysis>& analysis = proof.chain_analysis();
        if (analysis.isNull() || !analysis->isReady())
            fail(input + ": the chain cannot be analysed");
        const AnalysisSummary r = summarize_analysis(*proof.image.image, *analysis, proof.overlay_settings);
        if (o.report == Report::text)
            result->out += reportText(r, proof.overlay_settings.ink_limit, input);
        describeAnalysis(&result->json, r, proof.overlay_settings.ink_limit);
        if (proof.comparing) {
            const PointerHolder<nsp_VCE::ProofComparison>& comparison = proof.proof_comparison();
            if (comparison.isNull() || !comparison->isReady())
                fail(input + ": the two proofs cannot be compared");
            const AnalysisSummary c = summarize_comparison(*proof.image.image, *comparison);
            if (o.report == Report::text)
                result->out += comparisonText(c, proof, input);
            describeComparison(&result->json, c, proof);
        }
    }

    if (!output.empty()) {
        const unsigned threads = sh.imageThreads;
        // The analysis and the comparison are drawn over the page as the proof window draws
        // them, so the page is made whole first; a plain proof streams its rows to the writer.
        GenericImage page;
        RowSource rows;
        RowFailure failure;
        const nsp_VCE::ColorSpace* link = native ? nullptr : proof.link.get();
        if (proof.image.rows) {
            rows = proof_rows(*proof.image.rows, link, threads, &failure);
        } else if (proof.comparing && proof.compare_layout == Proof::CompareLayout::sideBySide) {
            // The second proof left, the proof (with its overlay) right.
            const PointerHolder<PageOverlay> overlay = proof.page_overlay();
            GenericImage left, right;
            render_page(&left, *proof.image.image, proof.compare_link().get(), threads);
            render_page(&right, *proof.image.image, link, threads, overlay.get());
            side_by_side(&page, left, right, PageOverlay().divider_color);
            rows = rows_of(page);
        } else if (PointerHolder<PageOverlay> overlay = proof.page_overlay(); !native && !overlay.isNull()) {
            render_page(&page, *proof.image.image, proof.link.get(), threads, overlay.get());
            rows = rows_of(page);
        } else {
            rows = proof_rows(*proof.image.image, link);
        }
        std::string error, warning;
        const bool written =
            o.tiff ? write_tiff(output, rows, sh.displayBytes, o.compression, &error, threads, &failure)
                   : write_png(output, rows, sh.displayBytes, sh.display.second.description.toUTF8(), &error, &warning,
                               threads, &failure);
        if (failure.failed()) {
            // A strip found damaged on the way: the alert the whole decode gives.
            std::lock_guard<std::mutex> guard(sh.lock);
            VG_Manager::alert_cannot_decode();
            fail(std::string());
        }
        if (!written)
            fail(error);
        if (!warning.empty())
            alerts->push_back("warning: " + warning);
    }
    result->ok = true;
}

ImageResult proofOne(Shared& sh, const Options& o, const std::string& input, const std::string& output, bool plain)
{
    const auto start = std::chrono::steady_clock::now();
    ImageResult r;
    // Every key in every line, null where the image did not get that far.
    for (const char* key : {"type", "input", "output", "status", "error", "seconds", "width", "height", "colour",
                            "source", "embedded", "chain", "simulate", "native", "display", "gamut", "ink",
                            "ink_limit", "de_mean", "de_p95", "de_max", "outside_display", "compare_chain",
                            "compare_layout", "compare_de_mean", "compare_de_p95", "compare_de_max"})
        r.json[key] = nullptr;
    r.json["type"] = "image";
    r.json["input"] = input;
    r.json["output"] = output.empty() ? Json() : Json(output);
    AlertCapture capture;
    std::string message;
    try {
        proofImage(sh, o, input, output, plain, &r, &capture.lines);
    } catch (const Failure& f) {
        message = f.message;
    } catch (const std::exception& e) {
        message = input + ": " + e.what();
    } catch (...) {
        message = input + ": " + text(3007);
    }
    std::vector<std::string>& lines = r.ok ? r.notes : r.errors;
    lines = capture.lines;
    if (!r.ok && !message.empty())
        lines.push_back(message);
    if (!r.ok && lines.empty())
        lines.push_back(input + ": " + text(3007));
    r.json["seconds"] = rounded(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
    r.json["status"] = r.ok ? "ok" : "failed";
    std::string error;
    for (const std::string& e : r.errors)
        error += (error.empty() ? "" : "; ") + e;
    r.json["error"] = r.ok ? Json() : Json(error);
    return r;
}

// One JSON Lines record; text that is not UTF-8 (a file name in another encoding) is replaced.
void printJson(const Json& j)
{
    const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    // One write a line, after what is buffered: processes that share one standard output
    // (xargs -P, parallel without -k) cannot cut into each other's lines.
    std::fflush(stdout);
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
}

// A message line of an image: it names the image, so that every failure is one line with its file.
std::string messageLine(const std::string& input, const std::string& line)
{
    const bool named = line.compare(0, input.size() + 1, input + ":") == 0;
    return std::string("veriglow-proof: ") + (named ? "" : input + ": ") + line;
}

int run(const Options& o)
{
    // With a second thread allowed, the pages of the file the proof replaces are dropped on it
    // while the profiles are read (see forget_replaced_pages).
    struct Joined {
        std::thread thread;
        ~Joined()
        {
            if (thread.joinable())
                thread.join();
        }
    } forget;
    const bool single = !o.batch;
    if (single && thread_count(o.threads) > 1 && !o.output.empty())
        forget.thread = std::thread(forget_replaced_pages, o.output, o.images.front());
    const bool resources = open_parambase_file("param.txt");
    if (resources) {
        open_stringbase_file(get_param_string_by_id(100));
        // The user's settings are read, never written: a tool does not make first-start files.
        open_pref_file(false);
        read_string_by_region_code(get_preference() ? get_preference()->region : 1);
    }
    if (!resources)
        fail("the resource folder of the installation is missing (param.txt)");

    Shared sh;
    if (o.list)
        return listProfiles(o, sh.manager.get_language());

    VG_Manager::DisplayPair& display = sh.display;
    if (o.display.empty()) {
        if (!get_generic_rgb_profile(&display.first))
            fail(text(3005));
    } else {
        display.first = resolveProfile(sh, "--display", o.display, {colorModeRGB}, {kDisplayClass, kColorSpaceClass, kOutputClass});
    }
    display.second = openPack(sh.manager, "--display", display.first);
    sh.displayBytes = fileBytes(posix_path(display.first));

    const std::size_t n = o.images.size();
    std::vector<std::string> outputs(n);
    if (!o.output.empty()) {
        if (o.toFolder) {
            std::error_code ec;
            std::filesystem::create_directories(o.output, ec);
            if (ec)
                fail(o.output + ": the output folder cannot be made (" + ec.message() + ")");
            for (std::size_t k = 0; k < n; ++k)
                outputs[k] = output_in_folder(o.output, o.images[k], o.tiff ? ".tif" : ".png");
        } else {
            outputs[0] = o.output;
        }
    }
    // A plain proof of the whole image needs each band of the file once, in order: it is
    // decoded band by band as the writer goes. Turning, sampling, analysing and drawing over
    // the page need the whole image.
    const bool plain = !o.output.empty() && !o.rotate && !o.sample && o.report == Report::none &&
                       o.overlay == PageOverlay::kNone && !o.compare && o.compareWith.empty();
    const unsigned cores = thread_count(0);
    const unsigned jobs = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(o.jobs ? o.jobs : cores, n)));
    sh.imageThreads = o.threads ? o.threads : std::max(1u, cores / jobs);
    if (forget.thread.joinable())
        forget.thread.join();

    const auto start = std::chrono::steady_clock::now();
    Progress progress(n, o.batch && !o.quiet && isatty(STDERR_FILENO));
    // Results go to standard output in the order of the inputs, each as soon as those before it are.
    std::vector<std::unique_ptr<ImageResult>> results(n);
    std::size_t printed = 0, failed = 0;
    std::mutex printing;
    auto finished = [&](std::size_t k, ImageResult r) {
        for (const std::string& line : r.ok ? r.notes : r.errors)
            progress.message(messageLine(o.images[k], line));
        const bool ok = r.ok;
        {
            std::lock_guard<std::mutex> guard(printing);
            failed += ok ? 0 : 1;
            results[k] = std::make_unique<ImageResult>(std::move(r));
            for (; printed < n && results[printed]; ++printed) {
                ImageResult& done = *results[printed];
                std::fputs(done.out.c_str(), stdout);
                if (o.report == Report::json)
                    printJson(done.json);
                done = ImageResult(); // keep only the mark that it is printed
            }
            std::fflush(stdout);
        }
        progress.done(!ok);
    };
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t k; (k = next++) < n;)
            finished(k, proofOne(sh, o, o.images[k], outputs[k], plain));
    };
    {
        std::vector<std::thread> helpers;
        for (unsigned j = 1; j < jobs; ++j)
            helpers.emplace_back(worker);
        worker();
        for (std::thread& t : helpers)
            t.join();
    }
    progress.finish();
    if (o.report == Report::json) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Json summary;
        summary["type"] = "summary";
        summary["images"] = n;
        summary["ok"] = n - failed;
        summary["failed"] = failed;
        summary["seconds"] = rounded(seconds, 3);
        summary["images_per_second"] = seconds > 0 ? rounded(double(n) / seconds, 3) : 0.0;
        summary["jobs"] = jobs;
        printJson(summary);
    }
    close_pref_file();
    close_stringbase_file();
    close_parambase_file();
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    // Buffers freed by one thread of the writer are soon wanted again by another: kept in the
    // process instead of handed back to the system, they need no fresh zeroed pages (which this
    // tool would otherwise spend a third of its time on). The peak is what is used at once.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    // Standard output holds the answer, standard error one line a failure (its alert, naming the
    // file): the system's console lines (error records as they are made, decoder notes) are
    // dropped, as the application drops them.
    set_console_sink([](const std::string&) {});
    // An alert raised for an image is kept with it (and printed with its name); others are printed.
    setAlertPresenter([](const AlertRequest& r) {
        if (capturing)
            capturing->lines.push_back(r.message.toUTF8());
        else
            std::fprintf(stderr, "veriglow-proof: %s\n", r.message.toUTF8().c_str());
        return r.defaultButton;
    });
    try {
        return run(o);
    } catch (const Failure& f) {
        std::fprintf(stderr, "veriglow-proof: %s\n", f.message.c_str());
        return 1;
    }
}

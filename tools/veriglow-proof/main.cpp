// veriglow-proof: the soft proof of an image as a file. The image goes through the same document
// manager, default chain and proof link as a proof window, so the file shows what the window
// shows at 100 %.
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

#include <malloc.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vemora;
using namespace vemora::cms::vemICC;
using namespace vemoraVeriglow;

namespace {

const char* const kUsage = R"(Usage: veriglow-proof IMAGE -o OUT.png|OUT.tif [options]
       veriglow-proof IMAGE --sample X,Y[,SIZE] [options]
       veriglow-proof --list-profiles [CLASS]

Renders the soft proof of a TIFF, JPEG, PNG, WebP, HEIF, AVIF or JPEG XL image exactly as a
proof window shows it at 100 %: the image's chain of ICC profiles (by default its embedded
profile, the Lab source of a Lab image, or the preferred default RGB, CMYK or grey profile), up
to three proof profiles, then the display profile. The result is an 8-bit RGB PNG or TIFF with the display profile embedded.

Options:
  -o, --output FILE      write the proofed page to FILE: a TIFF when FILE ends in .tif or
                         .tiff, else a PNG; the file appears complete or not at all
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
  --overlay gamut|delta-e|ink[:LIMIT]
                         draw an analysis over the proof: out-of-gamut pixels in the
                         gamut warning of the preferences (a two-grey pattern unless
                         changed), the colour difference from source to proof on a
                         six-step scale, or pixels above LIMIT % total ink (default: the
                         preferences' ink limit, 300 unless changed) green; the gamut
                         threshold is the preferences' too (2.5 ΔE00 unless changed)
  --compare              the original (no proof profile) left of the middle, the proof right
  --report               print, for the whole image, the share of pixels out of gamut and
                         above the ink limit and the ΔE00 mean, 95th percentile and
                         maximum, then the same as one tab-separated line
  --list-profiles [CLASS]
                         print the profile catalogue group by group: description, colour
                         space, class, file. CLASS: input, display, output, colorspace,
                         abstract, link, named, or a four-letter class signature (prtr, ...)
  -h, --help             this text

A PROFILE is a file path or the exact description of a catalogued profile (see
--list-profiles). Errors are reported on standard error; the exit status is 0 on success,
1 when the proof cannot be made and 2 for a wrong command line.
)";

struct ProofArg {
    std::string profile;
    std::optional<Intent> in, out;
    bool bpc = false;
};

struct Options {
    std::string image, output, source, display;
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
    bool compare = false, report = false;
};

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "veriglow-proof: %s\nTry 'veriglow-proof --help'.\n", message.c_str());
    std::exit(2);
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "veriglow-proof: %s\n", message.c_str());
    std::exit(1);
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
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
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
        } else if (a == "--threads") {
            long n = 0;
            if (!parseLong(value(i), &n) || n < 1 || n > 256)
                usageError("--threads takes a number from 1 to 256");
            o.threads = static_cast<unsigned>(n);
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
                                         : PageOverlay::kNone;
            if (o.overlay == PageOverlay::kNone || (kind != "ink" && kind != v))
                usageError("--overlay takes gamut, delta-e or ink[:LIMIT]");
        } else if (a == "--compare") {
            o.compare = true;
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--list-profiles") {
            o.list = true;
            if (i + 1 < argc && classByName(argv[i + 1]))
                o.listClass = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            usageError("unknown option " + a);
        } else if (o.image.empty()) {
            o.image = a;
        } else {
            usageError("one image at a time (" + a + ")");
        }
    }
    if (!o.list) {
        if (o.image.empty())
            usageError("no image given");
        if (o.output.empty() && !o.sample && !o.report)
            usageError("nothing to do: give -o OUT.png, --sample X,Y or --report");
        if (!o.setup.empty() && !o.proofs.empty())
            usageError("--setup gives the proof profiles: no --proof with it");
    }
    o.tiff = format.empty() ? endsWith(o.output, ".tif") || endsWith(o.output, ".tiff") : format == "tiff";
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

// A profile given by path or by its catalogue description, checked against what the slot takes
// as the load dialog checks it; the alert id of the dialog when it does not fit.
FileLocation resolveProfile(const std::string& what, const std::string& arg, const std::vector<ColorMode>& colours,
                            const std::vector<ProfileClass>& classes, unsigned short lang)
{
    FileLocation loc;
    ProfileItem item;
    if (locationByPath(arg, &loc)) {
        if (!make_profile_item_by_file(&item, loc))
            fail(what + " " + arg + ": " + profileProblem(loc));
    } else if (!find_profile_item_by_description(catalogue(lang), UniString::fromUTF8(arg), &item)) {
        fail(what + " " + arg + ": no such file and no catalogued profile of that description");
    }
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

void applyChain(Proof* proof, VG_Manager& manager, const Options& o)
{
    ProfileSetting& s = proof->setting;
    s.intent_consistency = o.consistency;
    if (!o.source.empty()) {
        if (s.color_mode == colorModeLab)
            fail("--source " + o.source + ": a Lab image has no source profile");
        const FileLocation loc = resolveProfile("--source", o.source, slot_colour_spaces(s, kSourceSlot),
                                                slot_profile_classes(kSourceSlot), manager.get_language());
        s.use_embedded = false;
        // Replacing a node keeps its intents; a source given here converts at its own intent
        // (until consistency hands it the first proof profile's IN intent), not the one of the
        // profile it replaces.
        const ProfilePack pack = openPack(manager, "--source", loc);
        set_slot_profile(&s, pack, kSourceSlot);
        s.nodes[0].intent_in = s.nodes[0].intent_out = pack.default_intent;
    }
    for (std::size_t k = 0; k < o.proofs.size(); ++k) {
        const ProofArg& p = o.proofs[k];
        const long slot = s.get_node_count(); // the next free slot
        if (slot >= kSlotCount)
            fail("--proof " + p.profile + ": the chain holds three proof profiles at most");
        const FileLocation loc = resolveProfile("--proof", p.profile, slot_colour_spaces(s, slot),
                                                slot_profile_classes(slot), manager.get_language());
        set_slot_profile(&s, openPack(manager, "--proof", loc), slot);
        s.nodes.back().bpc = p.bpc;
        if (p.in)
            set_slot_intent_in(&s, slot, *p.in);
        if (p.out) {
            if (s.intent_consistency && k + 1 < o.proofs.size())
                usageError("--proof " + p.profile + ": with intent consistency only the last proof profile takes an OUT intent (see --no-consistency)");
            set_slot_intent_out(&s, slot, *p.out);
        }
    }
    s.simulate = o.simulate;
    if (!o.setup.empty()) {
        // Setups are read, never written: a tool does not touch the user's files.
        ProofSetups setups;
        if (setups.load(proof_setups_path()) == ProofSetups::State::damaged)
            fail(setups.path() + " " + setups.problem());
        const ProofSetup* setup = setups.find(o.setup);
        if (!setup)
            fail("--setup " + o.setup + ": no saved proof setup of that name");
        std::string error;
        if (!apply_setup(proof, manager, *setup, &error))
            fail("--setup " + o.setup + ": " + error);
    }
    if (o.native) {
        if (!s.native_rgb_allowed)
            fail("--native: only 8-bit RGB images can be shown without conversion");
        s.native_rgb_on = true;
    }
    proof->update_link();
}

void printSample(const Proof& proof, const Options& o)
{
    SampleReadout r;
    if (!read_sample(&r, proof, *proof.image.image, o.sx, o.sy, o.ssize))
        fail("--sample: the square around that pixel lies outside the image");
    std::printf("Position: %s\n", r.position.c_str());
    std::printf("Sample size: %ld px\n", o.ssize);
    std::printf("Image: %s\n", r.value.c_str());
    for (std::size_t i = 0; i < r.stages.size(); ++i)
        std::printf("Step %zu: %s\n", i + 1, r.stages[i].c_str());
    if (!r.display.empty())
        std::printf("Display: %s\n", r.display.c_str());
    if (!r.delta_e.empty())
        std::printf("Delta E00: %s\n", r.delta_e.c_str());
    if (!r.gamut.empty())
        std::printf("Gamut: %s\n", r.gamut.c_str());
    if (!r.total_ink.empty())
        std::printf("Total ink: %s\n", r.total_ink.c_str());
    for (int i = 0; i < 4; ++i)
        if (!r.names[i].empty())
            std::printf("Profile %d: %s\n", i, r.names[i].c_str());
}

void printReport(Proof& proof, const Options& o)
{
    const PointerHolder<cms::vemICC::nsp_VCE::ChainAnalysis>& analysis = proof.chain_analysis();
    if (analysis.isNull() || !analysis->isReady())
        fail(o.image + ": the chain cannot be analysed");
    const AnalysisSummary r = summarize_analysis(*proof.image.image, *analysis, proof.overlay_settings);
    const double limit = proof.overlay_settings.ink_limit;
    auto share = [](bool has, double v) {
        char text[32] = "-";
        if (has)
            std::snprintf(text, sizeof text, "%.2f %%", v * 100);
        return std::string(text);
    };
    std::printf("Pixels: %ld\n", r.pixels);
    std::printf("Out of gamut: %s\n", share(r.has_gamut, r.out_of_gamut).c_str());
    std::printf("Above %g %% ink: %s\n", limit, share(r.has_ink, r.above_ink).c_str());
    std::printf("Delta E00: mean %.2f, 95th percentile %.2f, maximum %.2f\n", r.mean, r.p95, r.max);
    std::printf("report\t%s\tpixels=%ld\tgamut=%.6f\tink=%.6f\tink_limit=%g\tde_mean=%.2f\tde_p95=%.2f\tde_max=%.2f\n",
                o.image.c_str(), r.pixels, r.has_gamut ? r.out_of_gamut : 0.0, r.has_ink ? r.above_ink : 0.0, limit,
                r.mean, r.p95, r.max);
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
    // An alert while the image is opened or decoded is about that file: its line names it.
    static std::string alertSubject;
    setAlertPresenter([](const AlertRequest& r) {
        const std::string subject = alertSubject.empty() ? std::string() : alertSubject + ": ";
        std::fprintf(stderr, "veriglow-proof: %s%s\n", subject.c_str(), r.message.toUTF8().c_str());
        return r.defaultButton;
    });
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
    if (thread_count(o.threads) > 1 && !o.output.empty())
        forget.thread = std::thread(forget_replaced_pages, o.output, o.image);
    const bool resources = open_parambase_file("param.txt");
    if (resources) {
        open_stringbase_file(get_param_string_by_id(100));
        // The user's settings are read, never written: a tool does not make first-start files.
        open_pref_file(false);
        read_string_by_region_code(get_preference() ? get_preference()->region : 1);
    }
    if (!resources)
        fail("the resource folder of the installation is missing (param.txt)");

    VG_Manager manager;
    if (o.list)
        return listProfiles(o, manager.get_language());

    manager.set_decode_threads(o.threads);
    // A plain proof of the whole image needs each band of the file once, in order: it is
    // decoded band by band as the writer goes. Turning, sampling, analysing and drawing over
    // the page need the whole image.
    const bool plain = !o.output.empty() && !o.rotate && !o.sample && !o.report &&
                       o.overlay == PageOverlay::kNone && !o.compare;
    manager.set_stream_pixels(plain);
    FileLocation imageLoc;
    if (!locationByPath(o.image, &imageLoc))
        fail(o.image + ": " + text(3002));
    alertSubject = o.image;
    auto entry = manager.find_or_open_image(imageLoc);
    if (entry == manager.images.end())
        return 1;
    alertSubject.clear();

    VG_Manager::DisplayPair display;
    if (o.display.empty()) {
        if (!get_generic_rgb_profile(&display.first))
            fail(text(3005));
    } else {
        display.first = resolveProfile("--display", o.display, {colorModeRGB}, {kDisplayClass, kColorSpaceClass, kOutputClass},
                                       manager.get_language());
    }
    display.second = openPack(manager, "--display", display.first);

    Proof proof;
    // applyChain changes the chain and builds the one link.
    if (!manager.build_proof_by_image(&proof, entry, display, 0, false))
        fail(o.image + ": " + text(3007));
    applyChain(&proof, manager, o);
    if (o.rotate)
        rotate_proof_image(&proof, o.rotate > 0);

    const bool native = proof.setting.native_rgb_on;
    if (!native && (proof.link.isNull() || !proof.link->isReady()))
        fail(o.image + ": the profiles of the chain do not connect (each profile must take the colour space the one before gives)");

    if (o.sample)
        printSample(proof, o);

    proof.overlay = o.overlay;
    // The analysis settings of the preferences, the ink limit of --overlay ink:LIMIT over them.
    if (const VG_Preference* preference = get_preference())
        proof.overlay_settings = preference->analysis;
    if (o.inkLimit > 0)
        proof.overlay_settings.ink_limit = o.inkLimit;
    proof.split = o.compare ? 0.5 : -1;
    if (o.report)
        printReport(proof, o);

    if (!o.output.empty()) {
        // The analysis and the comparison are drawn over the page as the proof window draws
        // them, so the page is made whole first; a plain proof streams its rows to the writer.
        GenericImage page;
        RowSource rows;
        RowFailure failure;
        const nsp_VCE::ColorSpace* link = native ? nullptr : proof.link.get();
        if (proof.image.rows) {
            rows = proof_rows(*proof.image.rows, link, o.threads, &failure);
        } else if (PointerHolder<PageOverlay> overlay = proof.page_overlay(); !native && !overlay.isNull()) {
            render_page(&page, *proof.image.image, proof.link.get(), o.threads, overlay.get());
            rows = rows_of(page);
        } else {
            rows = proof_rows(*proof.image.image, link);
        }
        std::string error, warning;
        if (forget.thread.joinable())
            forget.thread.join();
        const std::vector<unsigned char> profile = fileBytes(posix_path(display.first));
        const bool written =
            o.tiff ? write_tiff(o.output, rows, profile, o.compression, &error, o.threads, &failure)
                   : write_png(o.output, rows, profile, display.second.description.toUTF8(), &error, &warning,
                               o.threads, &failure);
        if (failure.failed()) {
            // A strip found damaged on the way: the alert the whole decode gives.
            alertSubject = o.image;
            VG_Manager::alert_cannot_decode();
            return 1;
        }
        if (!written)
            fail(error);
        if (!warning.empty())
            std::fprintf(stderr, "veriglow-proof: warning: %s\n", warning.c_str());
    }
    close_pref_file();
    close_stringbase_file();
    close_parambase_file();
    return 0;
}

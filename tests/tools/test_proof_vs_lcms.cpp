// veriglow-proof end to end against LittleCMS: each case renders a file with the tool, and
// LittleCMS converts the same file (decoded here with libtiff or libjpeg) through the same chain
// of profiles with the same intents and black point compensation. Both results are read as Lab
// through the display profile and compared pixel by pixel in CIEDE2000; mean and maximum are
// printed for every case.
//
// How a proof chain reads in LittleCMS terms (cmsCreateExtendedTransform, one intent and one
// compensation flag per profile, a profile converting out of the PCS when the colour before it
// is PCS and into it otherwise):
//  - the source, then every proof profile twice (into it at its IN intent with its compensation,
//    out of it at the next IN intent), then the display;
//  - no simulation: the last use relative colorimetric, the display relative with compensation;
//    black ink: the display without compensation; paper: the last use absolute colorimetric.
//    LittleCMS scales absolutely only on the way into the next output profile, against that
//    profile's white, so the paper case ends in a D50 Lab profile at absolute intent and goes
//    from there to the display, relative and uncompensated.
#include "proof_tool.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

using namespace vgtest;

namespace {

const std::string kGsCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const std::string kChart = kSourceDir + "/resources/samples/veriglow-chart.tif";

const std::string kGray = kSourceDir + "/resources/profiles/Veriglow Gray Gamma 2.2.icc";

enum class Space { RGB, CMYK, Lab, Gray };

// An image decoded for LittleCMS: samples as doubles in the ranges of TYPE_RGB_DBL (0 … 1),
// TYPE_CMYK_DBL (0 … 100 % ink), TYPE_Lab_DBL and TYPE_GRAY_DBL (0 … 1, 0 black: WhiteIsZero
// samples are inverted, as for any grey profile's curve).
struct Decoded {
    unsigned width = 0, height = 0;
    Space space = Space::RGB;
    std::vector<double> samples;
    std::vector<unsigned char> icc;
};

bool decodeTiff(const std::string& path, Decoded* d)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        d->icc.assign(static_cast<unsigned char*>(icc), static_cast<unsigned char*>(icc) + iccSize);
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int n = photometric == PHOTOMETRIC_SEPARATED ? 4 : gray ? 1 : 3;
    const bool known = (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED ||
                        photometric == PHOTOMETRIC_CIELAB || gray) &&
                       spp == n && (bps == 8 || bps == 16) && planar == PLANARCONFIG_CONTIG;
    if (!known) {
        TIFFClose(t);
        return false;
    }
    d->width = w;
    d->height = h;
    d->space = photometric == PHOTOMETRIC_RGB         ? Space::RGB
               : photometric == PHOTOMETRIC_SEPARATED ? Space::CMYK
               : gray                                 ? Space::Gray
                                                      : Space::Lab;
    d->samples.assign(static_cast<std::size_t>(w) * h * n, 0);
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    const double top = bps == 8 ? 255.0 : 65535.0;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) {
            TIFFClose(t);
            return false;
        }
        for (uint32_t i = 0; i < w * static_cast<uint32_t>(n); ++i) {
            const int k = static_cast<int>(i % static_cast<uint32_t>(n));
            uint16_t u = 0;
            if (bps == 8)
                u = row[i];
            else
                std::memcpy(&u, row.data() + 2 * i, 2); // libtiff hands samples in host order
            double v = 0;
            if (d->space == Space::Lab) {
                // TIFF CIELab: L* unsigned over 0 … 100; a*, b* signed, in units of 1/256 at 16 bits.
                if (k == 0)
                    v = u * 100.0 / top;
                else
                    v = bps == 8 ? static_cast<int8_t>(u) : static_cast<int16_t>(u) / 256.0;
            } else if (photometric == PHOTOMETRIC_MINISWHITE) {
                v = 1 - u / top;
            } else {
                v = u / top * (d->space == Space::CMYK ? 100.0 : 1.0);
            }
            d->samples[static_cast<std::size_t>(y) * w * n + i] = v;
        }
    }
    TIFFClose(t);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

// libjpeg's default decoding, as the application's reader uses it; nothing here has a
// destructor because errors leave by longjmp.
bool decodeJpegRaw(std::FILE* f, jpeg_decompress_struct* c, JpegError* err, std::vector<unsigned char>* pixels,
                   int* components, bool* adobe, JOCTET** icc, unsigned* iccSize)
{
    c->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = onJpegError;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(c);
        return false;
    }
    jpeg_create_decompress(c);
    jpeg_stdio_src(c, f);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(c, TRUE);
    jpeg_read_icc_profile(c, icc, iccSize);
    jpeg_start_decompress(c);
    *components = c->output_components;
    *adobe = c->saw_Adobe_marker;
    const std::size_t stride = static_cast<std::size_t>(c->output_width) * static_cast<std::size_t>(c->output_components);
    pixels->resize(stride * c->output_height);
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = pixels->data() + stride * c->output_scanline;
        jpeg_read_scanlines(c, &row, 1);
    }
    jpeg_finish_decompress(c);
    jpeg_destroy_decompress(c);
    return true;
}

bool decodeJpeg(const std::string& path, Decoded* d)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c{};
    JpegError err{};
    std::vector<unsigned char> pixels;
    int n = 0;
    bool adobe = false;
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    const bool ok = decodeJpegRaw(f, &c, &err, &pixels, &n, &adobe, &icc, &iccSize);
    std::fclose(f);
    if (icc) {
        d->icc.assign(icc, icc + iccSize);
        std::free(icc);
    }
    if (!ok || (n != 1 && n != 3 && n != 4))
        return false;
    d->width = c.output_width;
    d->height = c.output_height;
    d->space = n == 1 ? Space::Gray : n == 3 ? Space::RGB : Space::CMYK;
    d->samples.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        // Adobe's CMYK JPEGs hold 255 for no ink.
        d->samples[i] = n != 4 ? pixels[i] / 255.0 : (adobe ? 255 - pixels[i] : pixels[i]) / 2.55;
    return true;
}

bool decodeImage(const std::string& path, Decoded* d)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0 ? decodeJpeg(path, d) : decodeTiff(path, d);
}

using ProfileHandle = std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)>;
using TransformHandle = std::unique_ptr<void, void (*)(cmsHTRANSFORM)>;

ProfileHandle openProfile(const std::string& path) { return ProfileHandle(cmsOpenProfileFromFile(path.c_str(), "r"), cmsCloseProfile); }
ProfileHandle labD50() { return ProfileHandle(cmsCreateLab4Profile(nullptr), cmsCloseProfile); }

// A version 2 RGB printer profile whose tables differ by intent, so that a chain picking the
// wrong table shows: device values are the sRGB profile's, and the perceptual and saturation
// tables render into the device with less chroma (and lighter, for saturation) and read out of
// it with one of a or b a little reduced. Its paper is a warm white. Written once per test run
// by LittleCMS; both engines read the same file.
const double kPaper[3] = {0.93, 0.95, 0.76};

struct Rendering {
    double chromaIn, lightIn, aOut, bOut;
};
const Rendering kRenderings[3] = {{0.7, 0, 1, 0.9}, {1, 0, 1, 1}, {0.85, 6, 0.9, 1}}; // P, R, S

struct SamplerCargo {
    cmsHTRANSFORM transform;
    Rendering r;
};

int sampleA2B(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const SamplerCargo*>(cargo);
    const double rgb[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
    cmsCIELab lab;
    cmsDoTransform(c->transform, rgb, &lab, 1);
    lab.a *= c->r.aOut;
    lab.b *= c->r.bOut;
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

int sampleB2A(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const SamplerCargo*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    lab.L = c->r.lightIn + lab.L * (100 - c->r.lightIn) / 100;
    lab.a *= c->r.chromaIn;
    lab.b *= c->r.chromaIn;
    double rgb[3];
    cmsDoTransform(c->transform, &lab, rgb, 1);
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<cmsUInt16Number>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 65535));
    return TRUE;
}

bool writeTestPrinter(const std::string& path)
{
    ProfileHandle srgb = openProfile(kSRGB), lab = labD50();
    if (!srgb || !lab)
        return false;
    TransformHandle toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
                          cmsDeleteTransform);
    TransformHandle toRgb(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
                          cmsDeleteTransform);
    ProfileHandle h(cmsCreateProfilePlaceholder(nullptr), cmsCloseProfile);
    if (!toLab || !toRgb || !h)
        return false;
    cmsSetProfileVersion(h.get(), 2.1);
    cmsSetDeviceClass(h.get(), cmsSigOutputClass);
    cmsSetColorSpace(h.get(), cmsSigRgbData);
    cmsSetPCS(h.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(h.get(), INTENT_SATURATION);
    const cmsCIEXYZ white = {kPaper[0], kPaper[1], kPaper[2]};
    bool ok = cmsWriteTag(h.get(), cmsSigMediaWhitePointTag, &white);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Test RGB printer");
    ok = ok && cmsWriteTag(h.get(), cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    const cmsTagSignature a2b[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
    const cmsTagSignature b2a[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
    for (int i = 0; i < 3 && ok; ++i) {
        for (int direction = 0; direction < 2 && ok; ++direction) {
            SamplerCargo cargo{direction == 0 ? toLab.get() : toRgb.get(), kRenderings[i]};
            cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
            cmsStage* clut = cmsStageAllocCLut16bit(nullptr, direction == 0 ? 17 : 33, 3, 3, nullptr);
            ok = lut && clut && cmsStageSampleCLut16bit(clut, direction == 0 ? sampleA2B : sampleB2A, &cargo, 0) &&
                 cmsPipelineInsertStage(lut, cmsAT_END, clut);
            if (!ok && clut)
                cmsStageFree(clut);
            ok = ok && cmsWriteTag(h.get(), direction == 0 ? a2b[i] : b2a[i], lut);
            if (lut)
                cmsPipelineFree(lut);
        }
    }
    return ok && cmsSaveProfileToFile(h.get(), path.c_str());
}

// A newspaper's black-and-white press as a grey output profile: grey paper as the media white, a
// black of 8 % of it, dot gain as a gamma of 1.8; written by LittleCMS as a 'kTRC' table.
bool writeTestNewsprint(const std::string& path)
{
    std::vector<cmsUInt16Number> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<cmsUInt16Number>(std::lround(65535 * (0.08 + 0.92 * std::pow(i / 255.0, 1.8))));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 256, ramp.data());
    ProfileHandle h(curve ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : nullptr, cmsCloseProfile);
    if (curve)
        cmsFreeToneCurve(curve);
    if (!h)
        return false;
    cmsSetProfileVersion(h.get(), 2.1);
    cmsSetDeviceClass(h.get(), cmsSigOutputClass);
    const cmsCIEXYZ paper = {0.80, 0.83, 0.66};
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Test newsprint");
    const bool ok = cmsWriteTag(h.get(), cmsSigMediaWhitePointTag, &paper) &&
                    cmsWriteTag(h.get(), cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    return ok && cmsSaveProfileToFile(h.get(), path.c_str());
}

// A test profile's file, written on first use into a folder that lives as long as the test.
std::string madeProfile(const char* name, bool (*write)(const std::string&))
{
    static TempDir dir;
    const std::string p = (dir / name).string();
    return write(p) ? p : std::string();
}

const std::string& testPrinter()
{
    static const std::string path = madeProfile("Test RGB printer.icc", writeTestPrinter);
    return path;
}

const std::string& testNewsprint()
{
    static const std::string path = madeProfile("Test newsprint.icc", writeTestNewsprint);
    return path;
}

const std::string kTestPrinter = "@test-printer";
const std::string kFograV4 = kSourceDir + "/tests/icc/profiles/fogra39-v4.icc";
const std::string kTestNewsprint = "@test-newsprint";
std::string profilePath(const std::string& p)
{
    return p == kTestPrinter ? testPrinter() : p == kTestNewsprint ? testNewsprint() : p;
}

// A proof profile as the tool's --proof takes it; an intent letter of 0 leaves the profile's
// own intent.
struct ProofArg {
    std::string profile;
    char in = 0, out = 0;
    bool bpc = false;
};

struct Case {
    std::string name, image, source; // source: a --source profile, or empty for the image's default
    std::vector<ProofArg> proofs;
    std::string simulate = "none";
    double meanBound = 0, maxBound = 0;
    bool consistency = true;
};

cmsUInt32Number intentOf(char letter, cmsHPROFILE profile)
{
    switch (letter) {
    case 'P':
        return INTENT_PERCEPTUAL;
    case 'R':
        return INTENT_RELATIVE_COLORIMETRIC;
    case 'S':
        return INTENT_SATURATION;
    case 'A':
        return INTENT_ABSOLUTE_COLORIMETRIC;
    default:
        return cmsGetHeaderRenderingIntent(profile);
    }
}

cmsUInt32Number inputFormat(Space s)
{
    return s == Space::RGB ? TYPE_RGB_DBL : s == Space::CMYK ? TYPE_CMYK_DBL : s == Space::Gray ? TYPE_GRAY_DBL : TYPE_Lab_DBL;
}

struct Chain {
    std::vector<cmsHPROFILE> profiles;
    std::vector<cmsUInt32Number> intents;
    std::vector<cmsBool> bpc;
    void add(cmsHPROFILE p, cmsUInt32Number intent, bool compensate = false)
    {
        profiles.push_back(p);
        intents.push_back(intent);
        bpc.push_back(compensate);
    }
    TransformHandle make(cmsUInt32Number in, cmsUInt32Number out)
    {
        std::vector<cmsFloat64Number> adaptation(profiles.size(), 1.0);
        return TransformHandle(cmsCreateExtendedTransform(nullptr, static_cast<cmsUInt32Number>(profiles.size()),
                                                          profiles.data(), bpc.data(), intents.data(), adaptation.data(),
                                                          nullptr, 0, in, out, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
                               cmsDeleteTransform);
    }
};

// The profiles of a case opened in LittleCMS: the source (a D50 Lab profile for a Lab image),
// then the proof profiles.
bool openChain(const Decoded& image, const Case& c, std::vector<ProfileHandle>* held, std::string* error)
{
    if (image.space == Space::Lab)
        held->push_back(labD50());
    else if (!c.source.empty())
        held->push_back(openProfile(profilePath(c.source)));
    else if (!image.icc.empty())
        held->push_back(ProfileHandle(cmsOpenProfileFromMem(image.icc.data(), static_cast<cmsUInt32Number>(image.icc.size())),
                                      cmsCloseProfile));
    else
        held->push_back(openProfile(image.space == Space::RGB ? kSRGB : image.space == Space::Gray ? kGray : kFogra));
    for (const ProofArg& p : c.proofs)
        held->push_back(openProfile(profilePath(p.profile)));
    for (const ProfileHandle& h : *held)
        if (!h) {
            *error = "a profile does not open in LittleCMS";
            return false;
        }
    return true;
}

// The uses of the chain without the display, in LittleCMS terms.
Chain proofUses(const Case& c, const std::vector<ProfileHandle>& held)
{
    const bool paper = c.simulate == "paper";
    Chain chain;
    // With intent consistency every use converting out of a profile takes the IN intent of the
    // profile after it, else its own OUT intent (the profile's intent when none is given); the
    // last one is fixed by the simulation.
    const cmsUInt32Number last = paper ? INTENT_ABSOLUTE_COLORIMETRIC : INTENT_RELATIVE_COLORIMETRIC;
    auto outOf = [&](std::size_t k) { // k = 0: the source, else proof k - 1
        if (k == c.proofs.size())
            return last;
        if (c.consistency)
            return intentOf(c.proofs[k].in, held[k + 1].get());
        return k == 0 ? cmsGetHeaderRenderingIntent(held[0].get()) : intentOf(c.proofs[k - 1].out, held[k].get());
    };
    chain.add(held[0].get(), outOf(0));
    for (std::size_t k = 0; k < c.proofs.size(); ++k) {
        cmsHPROFILE p = held[k + 1].get();
        chain.add(p, intentOf(c.proofs[k].in, p), c.proofs[k].bpc);
        chain.add(p, outOf(k + 1));
    }
    return chain;
}

// The proof of `image` through `c`'s chain, 8-bit RGB as the tool should write it.
std::vector<unsigned char> referenceProof(const Decoded& image, const Case& c, cmsHPROFILE display, std::string* error)
{
    std::vector<ProfileHandle> held;
    if (!openChain(image, c, &held, error))
        return {};
    const bool paper = c.simulate == "paper";
    Chain chain = proofUses(c, held);

    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    std::vector<double> rgb(pixels * 3);
    if (paper) {
        ProfileHandle lab = labD50();
        chain.add(lab.get(), INTENT_ABSOLUTE_COLORIMETRIC);
        TransformHandle toLab = chain.make(inputFormat(image.space), TYPE_Lab_DBL);
        Chain view;
        view.add(lab.get(), INTENT_RELATIVE_COLORIMETRIC);
        view.add(display, INTENT_RELATIVE_COLORIMETRIC);
        TransformHandle toDisplay = view.make(TYPE_Lab_DBL, TYPE_RGB_DBL);
        if (!toLab || !toDisplay) {
            *error = "LittleCMS makes no transform of the chain";
            return {};
        }
        std::vector<double> labs(pixels * 3);
        cmsDoTransform(toLab.get(), image.samples.data(), labs.data(), static_cast<cmsUInt32Number>(pixels));
        cmsDoTransform(toDisplay.get(), labs.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels));
    } else {
        chain.add(display, INTENT_RELATIVE_COLORIMETRIC, c.simulate == "none");
        TransformHandle t = chain.make(inputFormat(image.space), TYPE_RGB_DBL);
        if (!t) {
            *error = "LittleCMS makes no transform of the chain";
            return {};
        }
        cmsDoTransform(t.get(), image.samples.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels));
    }
    std::vector<unsigned char> out(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        out[i] = static_cast<unsigned char>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
    return out;
}

std::vector<cmsCIELab> displayLab(const std::vector<unsigned char>& rgb, cmsHPROFILE display)
{
    ProfileHandle lab = labD50();
    TransformHandle t(cmsCreateTransform(display, TYPE_RGB_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE),
                      cmsDeleteTransform);
    std::vector<cmsCIELab> out(rgb.size() / 3);
    if (t)
        cmsDoTransform(t.get(), rgb.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
    return out;
}

std::vector<std::string> toolArgs(const Case& c, const std::string& out)
{
    std::vector<std::string> a = {c.image, "-o", out, "--simulate", c.simulate};
    if (!c.source.empty()) {
        a.push_back("--source");
        a.push_back(profilePath(c.source));
    }
    if (!c.consistency)
        a.push_back("--no-consistency");
    for (const ProofArg& p : c.proofs) {
        std::string s = profilePath(p.profile);
        if (p.in)
            s += std::string(":") + p.in;
        if (p.out)
            s += std::string(":") + p.out;
        if (p.bpc)
            s += ":bpc";
        a.push_back("--proof");
        a.push_back(s);
    }
    return a;
}

ProofArg fogra(char in, bool bpc = false, char out = 0) { return {kFogra, in, out, bpc}; }
ProofArg gsCmyk(char in, bool bpc = false, char out = 0) { return {kGsCmyk, in, out, bpc}; }
ProofArg adobeRgb(char in, bool bpc = false) { return {kAdobeRgb, in, 0, bpc}; }
ProofArg printer(char in, bool bpc = false, char out = 0) { return {kTestPrinter, in, out, bpc}; }
ProofArg newsprint(char in, bool bpc = false) { return {kTestNewsprint, in, 0, bpc}; }

// The chains an image goes through: `set` 0 the short list (the source alone, a press with and
// without compensation, each simulation, two printers), 1 only its first two, 2 everything:
// every intent on a printer profile whose tables differ by intent (the bundled press profile
// and the installed one have the same tables at every intent), OUT intents with and without
// consistency, up to three proof profiles.
void addChains(std::vector<Case>* cases, const std::string& tag, const std::string& image, const std::string& source,
               int set)
{
    std::vector<Case> chains = {
        {"none", image, source, {}, "none"},
        {"fogra_P_bpc", image, source, {fogra('P', true)}, "none"},
        {"fogra_R_ink", image, source, {fogra('R')}, "ink"},
        {"fogra_R_paper", image, source, {fogra('R')}, "paper"},
        {"fogra_R_gs_P_bpc", image, source, {fogra('R'), gsCmyk('P', true)}, "none"},
    };
    if (set == 1)
        chains.resize(2);
    if (set == 2) {
        const std::vector<Case> more = {
            {"fogra_R_bpc", image, source, {fogra('R', true)}, "none"},
            {"gs_P_bpc", image, source, {gsCmyk('P', true)}, "none"},
            {"printer_P", image, source, {printer('P')}, "none"},
            {"printer_R", image, source, {printer('R')}, "none"},
            {"printer_S", image, source, {printer('S')}, "none"},
            {"printer_default_intent", image, source, {printer(0)}, "none"},
            {"printer_P_out_S", image, source, {printer('P', false, 'S')}, "none"},
            {"printer_P_bpc_ink", image, source, {printer('P', true)}, "ink"},
            {"printer_S_paper", image, source, {printer('S')}, "paper"},
            {"fogra_P_bpc_paper", image, source, {fogra('P', true)}, "paper"},
            {"printer_S_printer_P", image, source, {printer('S'), printer('P')}, "none"},
            {"gs_P_fogra_R_bpc", image, source, {gsCmyk('P'), fogra('R', true)}, "none"},
            {"no_consistency_printer_P_out_S_printer_R", image, source, {printer('P', false, 'S'), printer('R')}, "none",
             0, 0, false},
            {"no_consistency_printer_R_printer_P", image, source, {printer('R'), printer('P')}, "none", 0, 0, false},
            {"fogra_P_bpc_adobe_R_ink", image, source, {fogra('P', true), adobeRgb('R')}, "ink"},
            {"printer_P_fogra_R_printer_S_bpc", image, source, {printer('P'), fogra('R'), printer('S', true)}, "none"},
        };
        chains.insert(chains.end(), more.begin(), more.end());
    }
    for (Case& c : chains) {
        c.name = tag + "_" + c.name;
        cases->push_back(c);
    }
}

// Mean and maximum ΔE00 allowed, a little above what was measured (sanitizer build, LittleCMS
// 2.14): a 17-point table (33 for Lab) against exact evaluation, and black points estimated
// each in its own way.
struct Bounds {
    double mean, max;
};

const std::map<std::string, Bounds>& bounds()
{
    static const std::map<std::string, Bounds> b = {
#include "proof_vs_lcms_bounds.inc"
    };
    return b;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    addChains(&cases, "rgb8_default", corpus("rgb8-none-mm.tif"), "", 2);
    addChains(&cases, "cmyk8", corpus("cmyk8-none.tif"), "", 2);
    addChains(&cases, "lab8", corpus("lab8.tif"), "", 0);
    addChains(&cases, "lab16", corpus("lab16-lzw.tif"), "", 0);
    addChains(&cases, "rgb8_icc", corpus("rgb8-icc.tif"), "", 1);
    addChains(&cases, "rgb16", corpus("rgb16-lzw-ii.tif"), kSRGB, 1);
    addChains(&cases, "cmyk16", corpus("cmyk16-lzw-mm.tif"), kFogra, 1);
    addChains(&cases, "jpeg_icc", corpus("ycbcr-icc.jpg"), "", 1);
    addChains(&cases, "jpeg_cmyk_adobe", corpus("cmyk-adobe.jpg"), "", 1);
    cases.push_back({"rgb16_fogra_R_gs_P_bpc_paper", corpus("rgb16-lzw-ii.tif"), kSRGB, {fogra('R'), gsCmyk('P', true)}, "paper"});
    cases.push_back({"cmyk16_printer_P_ink", corpus("cmyk16-lzw-mm.tif"), kFogra, {printer('P')}, "ink"});
    cases.push_back({"lab8_printer_P_bpc", corpus("lab8.tif"), "", {printer('P', true)}, "none"});
    cases.push_back({"lab16_printer_S_paper", corpus("lab16-lzw.tif"), "", {printer('S')}, "paper"});
    // A source profile of its own intent (saturation) chosen in place of the default one.
    cases.push_back({"rgb8_source_printer_fogra_R", corpus("rgb8-none-mm.tif"), kTestPrinter, {fogra('R')}, "none"});
    cases.push_back({"rgb8_source_printer_no_consistency_fogra_R", corpus("rgb8-none-mm.tif"), kTestPrinter,
                     {fogra('R')}, "none", 0, 0, false});
    // Absolute colorimetric into and out of printers, from a printer source: both sides scale
    // by the printers' own paper whites.
    cases.push_back({"cmyk8_gs_A", corpus("cmyk8-none.tif"), "", {gsCmyk('A')}, "none"});
    cases.push_back({"cmyk8_printer_A", corpus("cmyk8-none.tif"), "", {printer('A')}, "none"});
    cases.push_back({"cmyk8_printer_A_fogra_A_paper", corpus("cmyk8-none.tif"), "", {printer('A'), fogra('A')}, "paper"});
    // Paper white simulated with no proof profile: the last profile is the source (or, for Lab,
    // the display), a version 2 display profile that names D65 as its media white; both engines
    // render it relative to D50, so the picture does not change.
    cases.push_back({"rgb8_default_paper_alone", corpus("rgb8-none-mm.tif"), "", {}, "paper"});
    cases.push_back({"lab8_paper_alone", corpus("lab8.tif"), "", {}, "paper"});
    // Black point compensation only where it belongs: never at absolute colorimetric (the box
    // left on), always into a version 4 table at perceptual or saturation (whose rendering
    // already ends on the reference black, so compensation must not lift it twice).
    cases.push_back({"rgb8_default_gs_A_bpc", corpus("rgb8-none-mm.tif"), "", {gsCmyk('A', true)}, "none"});
    cases.push_back({"cmyk8_fogra_A_bpc_paper", corpus("cmyk8-none.tif"), "", {fogra('A', true)}, "paper"});
    cases.push_back({"rgb8_default_fogra_v4_P_bpc", corpus("rgb8-none-mm.tif"), "", {{kFograV4, 'P', 0, true}}, "none"});
    cases.push_back({"rgb8_default_fogra_v4_S", corpus("rgb8-none-mm.tif"), "", {{kFograV4, 'S', 0, false}}, "none"});
    cases.push_back({"cmyk8_fogra_v4_P_gs_P_bpc", corpus("cmyk8-none.tif"), "", {{kFograV4, 'P', 0, true}, gsCmyk('P', true)},
                     "none"});
    cases.push_back({"chart_none", kChart, "", {}, "none"});
    cases.push_back({"chart_fogra_P_bpc", kChart, "", {fogra('P', true)}, "none"});
    // Grey images (both polarities, both depths, TIFF and JPEG, with and without their own
    // profile) through the default grey profile and proofs; RGB and grey images proofed on a
    // grey press (black-and-white newspaper printing).
    addChains(&cases, "gray8", corpus("gray8-minisblack.tif"), "", 0);
    addChains(&cases, "gray8_white", corpus("gray8-miniswhite.tif"), "", 1);
    addChains(&cases, "gray16_white", corpus("gray16-miniswhite-deflate.tif"), "", 1);
    addChains(&cases, "gray8_icc", corpus("gray8-icc.tif"), "", 1);
    addChains(&cases, "jpeg_gray", corpus("gray-cjpeg.jpg"), "", 1);
    addChains(&cases, "jpeg_gray_icc", corpus("gray-icc.jpg"), "", 1);
    cases.push_back({"rgb8_default_newsprint_R", corpus("rgb8-none-mm.tif"), "", {newsprint('R')}, "none"});
    cases.push_back({"rgb8_default_newsprint_P_bpc", corpus("rgb8-none-mm.tif"), "", {newsprint('P', true)}, "none"});
    cases.push_back({"rgb8_default_newsprint_R_ink", corpus("rgb8-none-mm.tif"), "", {newsprint('R')}, "ink"});
    cases.push_back({"rgb8_default_newsprint_R_paper", corpus("rgb8-none-mm.tif"), "", {newsprint('R')}, "paper"});
    cases.push_back({"cmyk8_newsprint_R_bpc", corpus("cmyk8-none.tif"), "", {newsprint('R', true)}, "none"});
    cases.push_back({"gray8_newsprint_R_paper", corpus("gray8-minisblack.tif"), "", {newsprint('R')}, "paper"});
    cases.push_back({"gray16_white_newsprint_P_bpc_fogra_R", corpus("gray16-miniswhite.tif"), "",
                     {newsprint('P', true), fogra('R')}, "none"});
    for (Case& c : cases) {
        const auto b = bounds().find(c.name);
        if (b != bounds().end()) {
            c.meanBound = b->second.mean;
            c.maxBound = b->second.max;
        }
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProofVsLcms : public ::testing::TestWithParam<Case> {};

TEST_P(ProofVsLcms, MatchesLittleCMS)
{
    const Case& c = GetParam();
    if (!std::filesystem::exists(c.image))
        GTEST_SKIP() << c.image << " is not there";
    for (const ProofArg& p : c.proofs)
        if (!std::filesystem::exists(profilePath(p.profile)))
            GTEST_SKIP() << p.profile << " is not installed";

    TempDir dir;
    const std::string out = (dir / "proof.png").string();
    const RunResult run = runTool(toolArgs(c, out), dir);
    ASSERT_EQ(run.status, 0) << run.err;

    Png png;
    ASSERT_TRUE(readPng(out, &png));
    ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(png.bitDepth, 8);
    Decoded image;
    ASSERT_TRUE(decodeImage(c.image, &image)) << c.image;
    ASSERT_EQ(png.width, image.width);
    ASSERT_EQ(png.height, image.height);
    ASSERT_TRUE(png.hasIccp);
    EXPECT_TRUE(png.iccp == readFile(kSRGB)) << "the iCCP chunk is not the display profile";

    ProfileHandle display = openProfile(kSRGB);
    ASSERT_TRUE(display);
    std::string error;
    const std::vector<unsigned char> reference = referenceProof(image, c, display.get(), &error);
    ASSERT_FALSE(reference.empty()) << error;

    const std::vector<cmsCIELab> ours = displayLab(png.rgb, display.get()), theirs = displayLab(reference, display.get());
    ASSERT_EQ(ours.size(), theirs.size());
    double sum = 0, worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const double e = cmsCIE2000DeltaE(&ours[i], &theirs[i], 1, 1, 1);
        sum += e;
        if (e > worst) {
            worst = e;
            at = i;
        }
    }
    const double mean = sum / static_cast<double>(ours.size());
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(3);
    line << "dE00 " << c.name << ": mean " << mean << " max " << worst << " at (" << at % image.width << ", "
         << at / image.width << ") ours " << int(png.rgb[3 * at]) << "," << int(png.rgb[3 * at + 1]) << ","
         << int(png.rgb[3 * at + 2]) << " lcms " << int(reference[3 * at]) << "," << int(reference[3 * at + 1]) << ","
         << int(reference[3 * at + 2]);
    std::cout << line.str() << std::endl;
    RecordProperty("dE00_mean", std::to_string(mean));
    RecordProperty("dE00_max", std::to_string(worst));
    ASSERT_GT(c.meanBound, 0) << "no bounds for " << c.name;
    EXPECT_LE(mean, c.meanBound);
    EXPECT_LE(worst, c.maxBound);
}

INSTANTIATE_TEST_SUITE_P(Chains, ProofVsLcms, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// ---- The sampler, step by step ----

// The whole numbers of a printed read-out ("L: 52 a: -3 b: 7" gives 52, -3, 7).
std::vector<long> printedNumbers(const std::string& s)
{
    std::vector<long> n;
    for (std::size_t i = 0; i < s.size();) {
        const bool sign = s[i] == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
        if (std::isdigit(static_cast<unsigned char>(s[i])) || sign) {
            std::size_t used = 0;
            n.push_back(std::stol(s.substr(i), &used));
            i += used;
        } else {
            ++i;
        }
    }
    return n;
}

// LittleCMS's value after `count` uses of the chain for one pixel, on the printed scale of the
// read-out: Lab when the last use converts out of a profile (a D50 Lab profile added, at
// absolute intent when that use is absolute), else the device values (RGB and grey 0 … 255,
// CMYK in percent).
std::vector<double> lcmsStep(const Chain& uses, std::size_t count, const double* in, Space space)
{
    Chain part;
    for (std::size_t i = 0; i < count; ++i)
        part.add(uses.profiles[i], uses.intents[i], uses.bpc[i] != 0);
    const bool pcs = (count - 1) % 2 == 0; // the source's use is 0, then into and out of each proof
    ProfileHandle lab = labD50();
    cmsUInt32Number out = TYPE_Lab_DBL;
    double scale = 1;
    std::size_t n = 3;
    if (pcs) {
        part.add(lab.get(), uses.intents[count - 1] == INTENT_ABSOLUTE_COLORIMETRIC ? INTENT_ABSOLUTE_COLORIMETRIC
                                                                                     : INTENT_RELATIVE_COLORIMETRIC);
    } else {
        const cmsColorSpaceSignature device = cmsGetColorSpace(uses.profiles[count - 1]);
        out = device == cmsSigCmykData ? TYPE_CMYK_DBL : device == cmsSigGrayData ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
        n = device == cmsSigCmykData ? 4 : device == cmsSigGrayData ? 1 : 3;
        scale = device == cmsSigCmykData ? 1 : 255;
    }
    TransformHandle t = part.make(inputFormat(space), out);
    if (!t)
        return {};
    double v[4] = {};
    cmsDoTransform(t.get(), in, v, 1);
    std::vector<double> r(v, v + n);
    for (double& x : r)
        x *= scale;
    return r;
}

struct SamplerCase {
    std::string name, image, source;
    std::vector<ProofArg> proofs;
    std::string simulate;
    std::vector<std::pair<unsigned, unsigned>> pixels;
    double units = 1; // printed units allowed
};

void PrintTo(const SamplerCase& c, std::ostream* os) { *os << c.name; }

class SamplerVsLcms : public ::testing::TestWithParam<SamplerCase> {};

// Each step the sampler prints is LittleCMS's value of the same uses within one printed unit
// (one case two, below), in every simulation mode (paper white: the last proof profile read out absolutely, as on screen),
// and the value it gives as shown on the display is the pixel the tool writes.
TEST_P(SamplerVsLcms, StepsWithinOnePrintedUnitAndTheDisplayValueIsThePagePixel)
{
    const SamplerCase& sc = GetParam();
    if (!std::filesystem::exists(sc.image))
        GTEST_SKIP() << sc.image << " is not there";
    for (const ProofArg& p : sc.proofs)
        if (!std::filesystem::exists(profilePath(p.profile)))
            GTEST_SKIP() << p.profile << " is not installed";
    Decoded image;
    ASSERT_TRUE(decodeImage(sc.image, &image)) << sc.image;
    Case c;
    c.name = sc.name;
    c.image = sc.image;
    c.source = sc.source;
    c.proofs = sc.proofs;
    c.simulate = sc.simulate;
    std::vector<ProfileHandle> held;
    std::string error;
    ASSERT_TRUE(openChain(image, c, &held, &error)) << error;
    const Chain uses = proofUses(c, held);
    const std::size_t first = image.space == Space::Lab ? 1 : 0; // a Lab image has no source use
    const std::size_t channels = image.space == Space::CMYK ? 4 : image.space == Space::Gray ? 1 : 3;

    TempDir dir;
    const std::string out = (dir / "proof.png").string();
    double worst = 0;
    for (const auto& [x, y] : sc.pixels) {
        ASSERT_LT(x, image.width);
        ASSERT_LT(y, image.height);
        SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
        std::vector<std::string> args = toolArgs(c, out);
        args.push_back("--sample");
        args.push_back(std::to_string(x) + "," + std::to_string(y));
        const RunResult run = runTool(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> steps;
        std::string display;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Step ", 0) == 0)
                steps.push_back(line.substr(line.find(": ") + 2));
            else if (line.rfind("Display: ", 0) == 0)
                display = line.substr(9);
        }
        ASSERT_EQ(steps.size(), uses.profiles.size() - first) << run.out;
        const double* in = &image.samples[(static_cast<std::size_t>(y) * image.width + x) * channels];
        for (std::size_t n = 1; n <= steps.size(); ++n) {
            const std::vector<double> want = lcmsStep(uses, n + first, in, image.space);
            const std::vector<long> got = printedNumbers(steps[n - 1]);
            ASSERT_EQ(got.size(), want.size()) << "step " << n << ": " << steps[n - 1];
            for (std::size_t k = 0; k < got.size(); ++k) {
                const double d = std::abs(static_cast<double>(got[k]) - std::round(want[k]));
                worst = std::max(worst, d);
                EXPECT_LE(d, sc.units) << "step " << n << " \"" << steps[n - 1] << "\" channel " << k << ": LittleCMS "
                                  << want[k];
            }
        }
        Png png;
        ASSERT_TRUE(readPng(out, &png));
        const unsigned char* p = &png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3];
        char pixel[64];
        std::snprintf(pixel, sizeof pixel, "R: %d G: %d B: %d", p[0], p[1], p[2]);
        EXPECT_EQ(display, pixel);
    }
    std::cout << "sampler " << sc.name << ": largest step difference " << worst << " printed units" << std::endl;
}

std::vector<SamplerCase> samplerCases()
{
    const std::string rgb = corpus("rgb8-none-mm.tif"), cmyk = corpus("cmyk8-none.tif"), lab = corpus("lab8.tif");
    const std::string gray = corpus("gray8-minisblack.tif");
    const std::vector<std::pair<unsigned, unsigned>> small = {{0, 0}, {5, 9}, {17, 3}, {11, 14}, {22, 16}};
    const std::vector<std::pair<unsigned, unsigned>> chart = {{60, 60}, {300, 200}, {620, 410}, {900, 700}, {1150, 120}};
    std::vector<SamplerCase> cases;
    for (const char* mode : {"none", "ink", "paper"}) {
        const std::string m = mode;
        cases.push_back({"rgb8_fogra_R_" + m, rgb, "", {fogra('R')}, m, small});
        cases.push_back({"rgb8_fogra_P_bpc_" + m, rgb, "", {fogra('P', true)}, m, small});
        // Black point compensation into Ghostscript's CMYK profile puts full cyan and magenta
        // (FOGRA39) at C 100 where LittleCMS gives 98.5: the compensated XYZ lands outside the
        // table's cyan range in the engine, just inside in LittleCMS. Measured: 2 units.
        cases.push_back({"cmyk8_gs_P_bpc_" + m, cmyk, "", {gsCmyk('P', true)}, m, small, 2});
        cases.push_back({"rgb8_printer_S_fogra_R_" + m, rgb, "", {printer('S'), fogra('R')}, m, small});
        cases.push_back({"lab8_printer_P_bpc_" + m, lab, "", {printer('P', true)}, m, small});
        cases.push_back({"gray8_newsprint_R_" + m, gray, "", {newsprint('R')}, m, small});
        cases.push_back({"chart_fogra_A_" + m, kChart, "", {fogra('A')}, m, chart});
        cases.push_back({"rgb8_alone_" + m, rgb, "", {}, m, small});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplerVsLcms, ::testing::ValuesIn(samplerCases()),
                         [](const ::testing::TestParamInfo<SamplerCase>& i) { return i.param.name; });

} // namespace

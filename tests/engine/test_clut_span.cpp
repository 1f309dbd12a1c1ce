// The vectorised members of the interpolation give the scalar members' integers for every pixel:
// real proof links (RGB, CMYK and Lab sources, a matrix/TRC chain with shaper curves), both
// methods, every source format and destination of the conversion, whole lattices, random pixels,
// odd widths, tails and unaligned rows; and the four-output members (a display link carrying one
// more value a node) on whole lattices of grid positions, tables against unreadable pages. Each
// level the processor runs is held to the scalar one; a level it does not run is skipped with a
// message.
#include "engine/clut_span.h"
#include "engine/image_convert.h"

#include "tests/engine/lcms_chain_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

using namespace lcmschain;
using vemora::cms::CLUTInterpolator;
using vemora::cms::ConversionLevel;

namespace {

struct Profiles {
    Profiles()
    {
        srgb = load("sRGB", source("resources/profiles/Veriglow sRGB.icc"));
        adobe = load("AdobeRGB", "/usr/share/color/icc/colord/AdobeRGB1998.icc");
        fogra = load("FOGRA39 v2", source("resources/profiles/Veriglow Coated FOGRA39.icc"));
        gsDefault = load("gs default_cmyk v2", "/usr/share/color/icc/ghostscript/default_cmyk.icc");
        prophoto = load("ProPhoto", "/usr/share/color/icc/colord/ProPhotoRGB.icc");
        gray = load("Gray 2.2", source("resources/profiles/Veriglow Gray Gamma 2.2.icc"));
    }
    Profile *srgb, *adobe, *fogra, *gsDefault, *prophoto, *gray;
};

Profiles& profiles()
{
    static Profiles* p = new Profiles;
    return *p;
}

enum class Source { rgb, cmyk, lab, shaped };

// Links of two or four profiles straight from the engine (no proof steps): the affine map of
// matrix/TRC and grey sources onto a display, a grey source's one-input table through a press,
// and tables into CMYK (four outputs).
enum class Plain { srgbOnAdobe, prophotoOnSrgb, grayOnSrgb, grayProof, rgbToCmyk, cmykToCmyk };

ColorSpace& plainLink(Plain kind)
{
    static ColorSpace links[6];
    static bool made[6] = {};
    const int i = static_cast<int>(kind);
    if (!made[i]) {
        Profiles& p = profiles();
        auto use = [](Profile* f) {
            ColorSpace::Element e;
            e.first = f->engine;
            e.second.intent = kIntentRelative;
            return e;
        };
        ColorSpace::Chain chain;
        ColorMode mode = colorModeRGB;
        long bits = 4;
        switch (kind) {
        case Plain::srgbOnAdobe: chain = {use(p.srgb), use(p.adobe)}; break;
        case Plain::prophotoOnSrgb: chain = {use(p.prophoto), use(p.srgb)}; break;
        case Plain::grayOnSrgb: chain = {use(p.gray), use(p.srgb)}, mode = colorModeGray; break;
        case Plain::grayProof:
            chain = {use(p.gray), use(p.fogra), use(p.fogra), use(p.srgb)}, mode = colorModeGray, bits = 7;
            break;
        case Plain::rgbToCmyk: chain = {use(p.srgb), use(p.fogra)}; break;
        case Plain::cmykToCmyk: chain = {use(p.fogra), use(p.gsDefault)}, mode = colorModeCMYK; break;
        }
        EXPECT_TRUE(links[i].setup(chain, mode, true, bits));
        made[i] = true;
    }
    return links[i];
}

} // namespace

namespace vemora::cms::vemICC::nsp_VCE {

// The tests here change a link the engine hands out as fixed: its interpolation method, and
// where its table lies (against unreadable pages).
struct ColorSpaceTableAccess {
    static void setMethod(ColorSpace& l, CLUTInterpolator::Method m) { l.interpolator_.method = m; }
    static void placeTable(ColorSpace& l, const unsigned char* table) { l.interpolator_.data = table; }
};

} // namespace vemora::cms::vemICC::nsp_VCE

namespace {

// The proof links a document builds, onto the sRGB display.
const ColorSpace& link(Source s)
{
    static ColorSpace links[4];
    static bool made[4] = {};
    const int i = static_cast<int>(s);
    if (!made[i]) {
        Profiles& p = profiles();
        const ChainCase k = s == Source::rgb    ? ChainCase(p.srgb, kIntentRelative, p.fogra, kIntentRelative, true, 0)
                            : s == Source::cmyk ? ChainCase(p.fogra, kIntentRelative, p.gsDefault, kIntentPerceptual, false, 1)
                            : s == Source::lab  ? ChainCase(nullptr, kIntentRelative, p.fogra, kIntentRelative, true, 0)
                                                : ChainCase(p.adobe, kIntentRelative, p.srgb, kIntentRelative, false, 1);
        proofLink(k, *p.srgb, &links[i]);
        made[i] = true;
    }
    return links[i];
}

struct Format {
    const char* name;
    int mode, channels, bytes, bpp, offset;
};

const Format kRGB8{"8-bit RGB", BitmapFormat::modeRGB, 3, 1, 3, 0};
const Format kRGBx8{"8-bit RGBx", BitmapFormat::modeRGB, 3, 1, 4, 0};
const Format kxRGB8{"8-bit xRGB", BitmapFormat::modeRGB, 3, 1, 4, 1};
const Format kRGB16{"16-bit RGB", BitmapFormat::modeRGB, 3, 2, 6, 0};
const Format kRGBx16{"16-bit RGBx", BitmapFormat::modeRGB, 3, 2, 8, 0};
const Format kCMYK8{"8-bit CMYK", BitmapFormat::modeCMYK, 4, 1, 4, 0};
const Format kCMYK16{"16-bit CMYK", BitmapFormat::modeCMYK, 4, 2, 8, 0};
const Format kTiffLab8{"8-bit TIFF Lab", BitmapFormat::modeTiffLab, 3, 1, 3, 0};
const Format kTiffLab16{"16-bit TIFF Lab", BitmapFormat::modeTiffLab, 3, 2, 6, 0};
const Format kPxLab8{"8-bit Lab", BitmapFormat::modePxLab, 3, 1, 3, 0};
const Format kPxLab16{"16-bit Lab", BitmapFormat::modePxLab, 3, 2, 6, 0};

GenericImage image(const Format& f, int w, int h, int rowPad = 0)
{
    BitmapFormat b;
    b.width = w;
    b.height = h;
    b.color_mode = f.mode;
    b.channel_count = f.channels;
    b.bytes_per_channel = f.bytes;
    b.bytes_per_pixel = f.bpp;
    b.channel_offset = f.offset;
    b.row_bytes = w * f.bpp + rowPad;
    GenericImage g;
    g.create(b);
    return g;
}

void randomise(GenericImage& g, std::mt19937& rng)
{
    for (unsigned long i = 0; i < g.get_bitmap_size(); ++i)
        g.get_bitmap()[i] = static_cast<unsigned char>(rng());
}

// Sample k of pixel p's channel c.
void setSample(GenericImage& g, long p, int c, uint32_t v)
{
    const BitmapFormat& f = g.get_bitmap_format();
    const long x = p % f.width, y = p / f.width;
    unsigned char* at = g.get_bitmap() + y * f.row_bytes + x * f.bytes_per_pixel + f.channel_offset + c * f.bytes_per_channel;
    if (f.bytes_per_channel == 1) {
        *at = static_cast<unsigned char>(v);
    } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(at, &s, 2);
    }
}

// Every combination of the levels over the channels, then random samples for the rest.
GenericImage lattice(const Format& f, const std::vector<uint32_t>& levels, long randomPixels, std::mt19937& rng)
{
    long combos = 1;
    for (int c = 0; c < f.channels; ++c)
        combos *= static_cast<long>(levels.size());
    const long total = combos + randomPixels;
    const int w = 512;
    GenericImage g = image(f, w, static_cast<int>((total + w - 1) / w));
    randomise(g, rng);
    for (long p = 0; p < combos; ++p) {
        long rest = p;
        for (int c = f.channels - 1; c >= 0; --c) {
            setSample(g, p, c, levels[static_cast<std::size_t>(rest % static_cast<long>(levels.size()))]);
            rest /= static_cast<long>(levels.size());
        }
    }
    return g;
}

// 8-bit levels every `step`, with 255.
std::vector<uint32_t> levels8(int step)
{
    std::vector<uint32_t> v;
    for (int i = 0; i < 255; i += step)
        v.push_back(static_cast<uint32_t>(i));
    v.push_back(255);
    return v;
}

// 16-bit levels: the nodes of a grid of `nodes` points, the middle of every cell, and the values
// one either side of each node (where the cell and the fraction change).
std::vector<uint32_t> levels16(int nodes, bool neighbours)
{
    std::vector<uint32_t> v;
    for (int k = 0; k < 2 * (nodes - 1) + 1; ++k) {
        const long n = (65535L * k + (nodes - 1)) / (2 * (nodes - 1));
        v.push_back(static_cast<uint32_t>(n));
        if (neighbours && k % 2 == 0) {
            if (n > 0)
                v.push_back(static_cast<uint32_t>(n - 1));
            if (n < 65535)
                v.push_back(static_cast<uint32_t>(n + 1));
        }
    }
    return v;
}

const Format kPage{"page", BitmapFormat::modeRGB, 3, 1, 4, 0};

struct Destination {
    Format format;
    bool page;
};

const Destination kToPage{kPage, true};
const Destination kToRGB8{kRGB8, false};
const Destination kToRGBx8{kRGBx8, false};
const Destination kToRGB16{kRGB16, false};

std::vector<ConversionLevel> vectorLevels()
{
    std::vector<ConversionLevel> out;
    const auto supported = vemora::cms::supportedConversionLevels();
    for (ConversionLevel l : {ConversionLevel::sse41, ConversionLevel::avx2}) {
        if (std::find(supported.begin(), supported.end(), l) != supported.end())
            out.push_back(l);
        else
            std::printf("skipped: this processor does not run %s\n", vemora::cms::conversionLevelName(l));
    }
    return out;
}

// Restores the default level and method whatever a test leaves.
struct LevelGuard {
    ConversionLevel level = vemora::cms::conversionLevel();
    ~LevelGuard() { vemora::cms::setConversionLevel(level); }
};

// The rectangle of src (x1, y1, x2, y2) into dst at (dx, dy), once at the scalar level and once
// at `level`, from the same destination bytes; the two destinations must be equal byte for byte.
void expectSame(ConversionLevel level, ColorSpace& l, CLUTInterpolator::Method m, const GenericImage& src,
                const Destination& d, long x1, long y1, long x2, long y2, long dx, long dy, int dstW, int dstH,
                int rowPad, const std::string& what)
{
    ColorSpaceTableAccess::setMethod(l, m);
    GenericImage a = image(d.format, dstW, dstH, rowPad), b = image(d.format, dstW, dstH, rowPad);
    std::mt19937 fill(7);
    randomise(a, fill);
    std::memcpy(b.get_bitmap(), a.get_bitmap(), a.get_bitmap_size());
    auto run = [&](GenericImage& dst) {
        if (d.page)
            image_color_convert_to_page(&dst, dx, dy, l, src, x1, y1, x2, y2);
        else
            image_color_convert(&dst, dx, dy, l, src, x1, y1, x2, y2);
    };
    ASSERT_TRUE(vemora::cms::setConversionLevel(ConversionLevel::scalar));
    run(a);
    ASSERT_TRUE(vemora::cms::setConversionLevel(level));
    run(b);
    const BitmapFormat& f = a.get_bitmap_format();
    for (unsigned long i = 0; i < a.get_bitmap_size(); ++i)
        if (a.get_bitmap()[i] != b.get_bitmap()[i]) {
            const long y = static_cast<long>(i / f.row_bytes), x = static_cast<long>(i % f.row_bytes) / f.bytes_per_pixel;
            FAIL() << what << " into " << d.format.name << (d.page ? "" : " image") << ", "
                   << (m == CLUTInterpolator::Method::tetrahedral ? "tetrahedral" : "multilinear") << ", "
                   << vemora::cms::conversionLevelName(level) << ": destination pixel " << x << "," << y << " byte "
                   << i << " is " << int(b.get_bitmap()[i]) << ", the scalar member gives " << int(a.get_bitmap()[i]);
        }
}

// A whole image through the link, every method and level, into each destination.
void expectSameWhole(ColorSpace& l, const GenericImage& src, const std::vector<Destination>& to, const std::string& what)
{
    LevelGuard guard;
    const CLUTInterpolator::Method kept = l.interpolator().method;
    const BitmapFormat& f = src.get_bitmap_format();
    for (ConversionLevel level : vectorLevels())
        for (auto m : {CLUTInterpolator::Method::tetrahedral, CLUTInterpolator::Method::multilinear})
            for (const Destination& d : to)
                expectSame(level, l, m, src, d, 0, 0, f.width, f.height, 0, 0, static_cast<int>(f.width),
                           static_cast<int>(f.height), 0, what);
    ColorSpaceTableAccess::setMethod(l, kept);
}

ColorSpace& mutableLink(Source s) { return const_cast<ColorSpace&>(link(s)); }

TEST(ClutSpan, LevelsAreChosenThroughTheEngine)
{
    LevelGuard guard;
    const auto levels = vemora::cms::supportedConversionLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), ConversionLevel::scalar);
    EXPECT_EQ(guard.level, levels.back()) << "the default is the best level the processor runs";
    for (ConversionLevel l : {ConversionLevel::scalar, ConversionLevel::sse41, ConversionLevel::avx2}) {
        const bool runs = std::find(levels.begin(), levels.end(), l) != levels.end();
        vemora::cms::setConversionLevel(ConversionLevel::scalar);
        EXPECT_EQ(vemora::cms::setConversionLevel(l), runs) << vemora::cms::conversionLevelName(l);
        EXPECT_EQ(vemora::cms::conversionLevel(), runs ? l : ConversionLevel::scalar);
    }
    // The links under test have the shapes the vectorised members serve.
    EXPECT_EQ(link(Source::rgb).interpolator().modeCode, CLUTInterpolator::mode33c2b);
    EXPECT_EQ(link(Source::cmyk).interpolator().modeCode, CLUTInterpolator::mode43c2b);
    EXPECT_EQ(link(Source::lab).interpolator().modeCode, CLUTInterpolator::mode33c2b);
    EXPECT_TRUE(link(Source::shaped).hasShapers() && !link(Source::shaped).matrixLink());
}

// All 2^24 colours of an 8-bit RGBx image into the page, 256 rows of 65536 at a time.
TEST(ClutSpan, EveryEightBitRGBColourIntoThePage)
{
    LevelGuard guard;
    ColorSpace& l = mutableLink(Source::rgb);
    const CLUTInterpolator::Method kept = l.interpolator().method;
    GenericImage src = image(kRGBx8, 256, 256);
    for (ConversionLevel level : vectorLevels())
        for (auto m : {CLUTInterpolator::Method::tetrahedral, CLUTInterpolator::Method::multilinear})
            for (int r = 0; r < 256; ++r) {
                for (long p = 0; p < 65536; ++p) {
                    setSample(src, p, 0, static_cast<uint32_t>(r));
                    setSample(src, p, 1, static_cast<uint32_t>(p >> 8));
                    setSample(src, p, 2, static_cast<uint32_t>(p & 255));
                }
                expectSame(level, l, m, src, kToPage, 0, 0, 256, 256, 0, 0, 256, 256, 0, "red " + std::to_string(r));
                if (HasFailure())
                    return;
            }
    ColorSpaceTableAccess::setMethod(l, kept);
}

TEST(ClutSpan, EightBitSourcesOverDenseLattices)
{
    std::mt19937 rng(11);
    const std::vector<Destination> all{kToPage, kToRGB8, kToRGBx8, kToRGB16};
    for (const Format& f : {kRGB8, kRGBx8, kxRGB8})
        expectSameWhole(mutableLink(Source::rgb), lattice(f, levels8(5), 50000, rng), all, f.name);
    expectSameWhole(mutableLink(Source::cmyk), lattice(kCMYK8, levels8(15), 50000, rng), all, kCMYK8.name);
    for (const Format& f : {kTiffLab8, kPxLab8})
        expectSameWhole(mutableLink(Source::lab), lattice(f, levels8(5), 50000, rng), {kToPage, kToRGB16}, f.name);
    expectSameWhole(mutableLink(Source::shaped), lattice(kRGB8, levels8(3), 20000, rng), {kToPage, kToRGB16},
                    "8-bit RGB through shaper curves");
}

TEST(ClutSpan, SixteenBitSourcesOverDenseLattices)
{
    std::mt19937 rng(12);
    const std::vector<Destination> all{kToPage, kToRGB8, kToRGB16};
    for (const Format& f : {kRGB16, kRGBx16})
        expectSameWhole(mutableLink(Source::rgb), lattice(f, levels16(17, true), 100000, rng), all, f.name);
    expectSameWhole(mutableLink(Source::cmyk), lattice(kCMYK16, levels16(17, false), 200000, rng), all, kCMYK16.name);
    for (const Format& f : {kTiffLab16, kPxLab16})
        expectSameWhole(mutableLink(Source::lab), lattice(f, levels16(33, true), 100000, rng), {kToPage, kToRGB16}, f.name);
    expectSameWhole(mutableLink(Source::shaped), lattice(kRGB16, levels16(17, true), 100000, rng), {kToPage, kToRGB16},
                    "16-bit RGB through shaper curves");
}

// Rectangles of every width from 1 to 70 (shorter than a vector, a span and more), at odd
// offsets, between images whose rows are not a whole number of pixels or vectors apart.
TEST(ClutSpan, OddWidthsTailsAndUnalignedRows)
{
    LevelGuard guard;
    std::mt19937 rng(13);
    struct Case {
        Source link;
        Format format;
    };
    for (const Case& c : {Case{Source::rgb, kRGB8}, Case{Source::rgb, kxRGB8}, Case{Source::rgb, kRGB16}, Case{Source::rgb, kRGBx16},
                          Case{Source::cmyk, kCMYK8}, Case{Source::cmyk, kCMYK16}, Case{Source::lab, kPxLab16}}) {
        GenericImage src = image(c.format, 83, 6, 3);
        randomise(src, rng);
        for (ConversionLevel level : vectorLevels())
            for (auto m : {CLUTInterpolator::Method::tetrahedral, CLUTInterpolator::Method::multilinear})
                for (const Destination& d : {kToPage, kToRGB8, kToRGB16})
                    for (int w = 1; w <= 70; ++w) {
                        const long x1 = w % 13, y1 = w % 3;
                        expectSame(level, mutableLink(c.link), m, src, d, x1, y1, x1 + w, y1 + 3, 5 - w % 5, 1, 77, 5,
                                   d.page ? 0 : 1, std::string(c.format.name) + " width " + std::to_string(w));
                        if (HasFailure())
                            return;
                    }
    }
}

// Bytes with an unreadable page right before and right after them: a load outside them faults.
class GuardedBytes {
public:
    GuardedBytes(std::size_t size, bool againstEnd)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t inner = (size + page - 1) / page * page;
        length = inner + 2 * page;
        void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        base = static_cast<unsigned char*>(m);
        mprotect(base, page, PROT_NONE);
        mprotect(base + page + inner, page, PROT_NONE);
        data = againstEnd ? base + page + inner - size : base + page;
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { munmap(base, length); }
    unsigned char* data;

private:
    unsigned char* base;
    std::size_t length;
};

// The table's first and last nodes, and the last pixel of a source, are read without a load
// passing either end: the table and the source lie against unreadable pages.
TEST(ClutSpan, NoLoadPassesTheTableOrTheSource)
{
    std::mt19937 rng(14);
    struct Case {
        Source link;
        Format format;
    };
    for (const Case& c : {Case{Source::rgb, kRGB8}, Case{Source::rgb, kRGB16}, Case{Source::cmyk, kCMYK16},
                          Case{Source::lab, kTiffLab8}})
        for (bool againstEnd : {false, true}) {
            ColorSpace l = link(c.link);
            GuardedBytes table(l.table().size(), againstEnd);
            std::memcpy(table.data, l.table().data(), l.table().size());
            ColorSpaceTableAccess::placeTable(l, table.data);
            // Black, white and random samples; the image's last byte against the guard page.
            GenericImage made = lattice(c.format, {0, c.format.bytes == 1 ? 255u : 65535u}, 3000, rng);
            GuardedBytes pixels(made.get_bitmap_size(), true);
            std::memcpy(pixels.data, made.get_bitmap(), made.get_bitmap_size());
            GenericImage src;
            src.set_bitmap_format(made.get_bitmap_format());
            src.set_bitmap(pixels.data, made.get_bitmap_size());
            expectSameWhole(l, src, {kToPage, kToRGB16},
                            std::string(c.format.name) + (againstEnd ? ", table against its end" : ", table against its start"));
        }
}

// A link's table with a fourth output a node: its own three, then a value from `fourth`.
struct FourOutputTable {
    FourOutputTable(const ColorSpace& l, const std::function<uint16_t(std::size_t node)>& fourth)
    {
        const auto* v = reinterpret_cast<const uint16_t*>(l.table().data());
        const std::size_t nodes = l.table().size() / 6;
        values.resize(nodes * 4);
        for (std::size_t n = 0; n < nodes; ++n) {
            for (int o = 0; o < 3; ++o)
                values[n * 4 + o] = v[n * 3 + o];
            values[n * 4 + 3] = fourth(n);
        }
        std::vector<long> points(l.gridPoints().begin(), l.gridPoints().end());
        EXPECT_TRUE(interpolator.setup(reinterpret_cast<const unsigned char*>(values.data()), l.inputChannels(), 4, 2,
                                       points.data()));
    }
    std::vector<uint16_t> values;
    CLUTInterpolator interpolator;
};

// Grid positions on every input: each node, one either side of it, the middle of each cell, and
// positions outside 0 … 65536 (clamped).
std::vector<int32_t> positions(int nodes)
{
    std::vector<int32_t> v{-3, 65537, 70000};
    for (uint32_t level : levels16(nodes, true))
        v.push_back(vemora::cms::gridPosition(static_cast<int32_t>(level)));
    v.push_back(65536);
    return v;
}

// Every combination of the positions through the four-output member of each level, against the
// scalar member of the table (both methods); and its first three outputs against the link's own
// scalar member, so that a display link carrying a fourth value shows the same colours.
void expectFourOutputsSame(const ColorSpace& link3, const CLUTInterpolator& table4, const std::vector<int32_t>& at,
                           const std::string& what)
{
    LevelGuard guard;
    const int inputs = table4.inputs;
    long total = 1;
    for (int k = 0; k < inputs; ++k)
        total *= static_cast<long>(at.size());
    for (ConversionLevel level : vectorLevels()) {
        ASSERT_TRUE(vemora::cms::setConversionLevel(level));
        for (auto m : {CLUTInterpolator::Method::tetrahedral, CLUTInterpolator::Method::multilinear}) {
            CLUTInterpolator t4 = table4, t3 = link3.interpolator();
            t4.method = t3.method = m;
            vemora::cms::SpanGrid grid;
            const vemora::cms::SpanKernel kernel = vemora::cms::spanKernel(*vemora::cms::spanKernels(), t4, &grid);
            ASSERT_TRUE(kernel) << what;
            alignas(32) int32_t in[4 * vemora::cms::kSpanPixels], out[4 * vemora::cms::kSpanPixels];
            const int span = vemora::cms::kSpanPixels;
            for (long first = 0; first < total; first += span) {
                const int n = static_cast<int>(std::min<long>(span, total - first));
                for (int i = 0; i < span; ++i) {
                    long rest = first + (i < n ? i : 0);
                    for (int k = inputs - 1; k >= 0; --k, rest /= static_cast<long>(at.size()))
                        in[k * span + i] = at[static_cast<std::size_t>(rest % static_cast<long>(at.size()))];
                }
                kernel(grid, in, out, span);
                for (int i = 0; i < n; ++i) {
                    VCEColor c{}, d{};
                    for (int k = 0; k < inputs; ++k)
                        c.channel[k] = d.channel[k] = in[k * span + i];
                    t4.interpolate(&c, c);
                    t3.interpolate(&d, d);
                    for (int o = 0; o < 4; ++o) {
                        const int32_t want = o < 3 ? d.channel[o] : c.channel[o];
                        if (out[o * span + i] != c.channel[o] || out[o * span + i] != want) {
                            std::string p;
                            for (int k = 0; k < inputs; ++k)
                                p += (k ? "," : "") + std::to_string(in[k * span + i]);
                            FAIL() << what << ", " << vemora::cms::conversionLevelName(level) << ", "
                                   << (m == CLUTInterpolator::Method::tetrahedral ? "tetrahedral" : "multilinear")
                                   << ": output " << o << " at (" << p << ") is " << out[o * span + i]
                                   << ", the four-output scalar member gives " << c.channel[o]
                                   << ", the link's own " << want;
                        }
                    }
                }
            }
        }
    }
}

TEST(ClutSpan, FourOutputMembersOverWholeLattices)
{
    std::mt19937 rng(15);
    auto random = [&](std::size_t) { return static_cast<uint16_t>(rng()); };
    struct Case {
        Source source;
        const char* name;
    };
    for (const Case& c : {Case{Source::rgb, "RGB link"}, Case{Source::cmyk, "CMYK link"}, Case{Source::lab, "Lab link"}}) {
        const ColorSpace& l = link(c.source);
        const int nodes = l.gridPoints().front();
        // Four inputs: the nodes and cell middles only, 33^4 + 3 points an input short of 67^4.
        std::vector<int32_t> at = positions(nodes);
        if (l.inputChannels() == 4) {
            at.clear();
            for (uint32_t level : levels16(nodes, false))
                at.push_back(vemora::cms::gridPosition(static_cast<int32_t>(level)));
            at.push_back(-3);
        }
        // A fourth value of random 16-bit values (the full range, steep between nodes), and one
        // like an analysis (smooth, from the link's own first output).
        const FourOutputTable noisy(l, random);
        expectFourOutputsSame(l, noisy.interpolator, at, std::string(c.name) + ", random fourth value");
        const auto* v = reinterpret_cast<const uint16_t*>(l.table().data());
        const FourOutputTable smooth(l, [&](std::size_t n) { return static_cast<uint16_t>(v[n * 3] / 3); });
        expectFourOutputsSame(l, smooth.interpolator, at, std::string(c.name) + ", smooth fourth value");
        if (HasFailure())
            return;
    }
}

// The first and last nodes of a four-output table read without a load passing either end.
TEST(ClutSpan, FourOutputMembersReadNoFurtherThanTheTable)
{
    std::mt19937 rng(16);
    for (Source s : {Source::rgb, Source::cmyk})
        for (bool againstEnd : {false, true}) {
            const ColorSpace& l = link(s);
            const FourOutputTable made(l, [&](std::size_t) { return static_cast<uint16_t>(rng()); });
            const std::size_t bytes = made.values.size() * 2;
            GuardedBytes table(bytes, againstEnd);
            std::memcpy(table.data, made.values.data(), bytes);
            CLUTInterpolator t = made.interpolator;
            t.data = table.data;
            expectFourOutputsSame(l, t, {0, 1, 65535, 65536, 40000},
                                  std::string(s == Source::rgb ? "RGB" : "CMYK") +
                                      (againstEnd ? ", table against its end" : ", table against its start"));
        }
}

// The marked page writer: every pixel it writes is the page pixel of its first three values, or
// the mark its fourth value's code and its phase pick; random values (the bounds' own and their
// neighbours among them), bounds, block sizes and page positions.
TEST(ClutSpan, MarkedPageWriterPicksEachPixelsMark)
{
    LevelGuard guard;
    std::mt19937 rng(17);
    const int span = vemora::cms::kSpanPixels;
    for (ConversionLevel level : vectorLevels()) {
        ASSERT_TRUE(vemora::cms::setConversionLevel(level));
        const vemora::cms::SpanKernels& set = *vemora::cms::spanKernels();
        for (int round = 0; round < 2000; ++round) {
            vemora::cms::PageMarks m;
            m.count = static_cast<int>(rng() % 8);
            int32_t b = 0;
            for (int k = 0; k < m.count; ++k)
                m.bounds[k] = b = std::min<int32_t>(65535, b + static_cast<int32_t>(rng() % (k == 0 ? 3 : 20000)));
            for (auto& phase : m.pixels)
                for (auto& px : phase)
                    px = static_cast<uint32_t>(rng());
            m.blockShift = static_cast<int>(rng() % 3);
            alignas(32) int32_t out[4 * vemora::cms::kSpanPixels];
            for (int i = 0; i < 4 * span; ++i)
                out[i] = static_cast<int32_t>(rng() % 65536);
            for (int i = 0; i < span && m.count; i += 3)
                out[3 * span + i] = std::clamp(m.bounds[rng() % m.count] + static_cast<int32_t>(rng() % 3) - 1, 0, 65535);
            const int n = 1 + static_cast<int>(rng() % span);
            const long x = static_cast<long>(rng() % 5000), y = static_cast<long>(rng() % 5000);
            std::vector<unsigned char> page(4 * span, 0xEE);
            const int written = set.writePageMarked(out, n, page.data(), m, x, y);
            ASSERT_EQ(written, n / 8 * 8 + (level == ConversionLevel::sse41 && n % 8 >= 4 ? 4 : 0));
            for (int i = 0; i < span; ++i) {
                unsigned char want[4] = {0xEE, 0xEE, 0xEE, 0xEE};
                if (i < written) {
                    for (int k = 0; k < 3; ++k)
                        want[k] = static_cast<unsigned char>((out[k * span + i] + 128) / 257);
                    want[3] = 0xFF;
                    if (const int code = m.code(out[3 * span + i]))
                        std::memcpy(want, &m.pixels[(((x + i) >> m.blockShift) + (y >> m.blockShift)) & 1][code], 4);
                }
                ASSERT_EQ(std::memcmp(&page[4 * static_cast<std::size_t>(i)], want, 4), 0)
                    << vemora::cms::conversionLevelName(level) << ": pixel " << i << " of " << n << ", value "
                    << out[3 * span + i] << ", code " << m.code(out[3 * span + i]);
            }
        }
    }
}

const Format kGray8{"8-bit grey", BitmapFormat::modeGray, 1, 1, 1, 0};
const Format kGray16{"16-bit grey", BitmapFormat::modeGray, 1, 2, 2, 0};
const Format kCMYKx8{"8-bit CMYKx", BitmapFormat::modeCMYK, 4, 1, 5, 0};
const Destination kToCMYK8{kCMYK8, false};
const Destination kToCMYK16{kCMYK16, false};
const Destination kToCMYKx8{kCMYKx8, false};
const Destination kToRGBx16{kRGBx16, false};

TEST(ClutSpan, PlainLinksHaveTheShapesUnderTest)
{
    EXPECT_TRUE(plainLink(Plain::srgbOnAdobe).matrixLink());
    EXPECT_TRUE(plainLink(Plain::prophotoOnSrgb).matrixLink());
    EXPECT_TRUE(plainLink(Plain::grayOnSrgb).matrixLink());
    EXPECT_EQ(plainLink(Plain::grayOnSrgb).inputChannels(), 1);
    EXPECT_EQ(plainLink(Plain::grayProof).interpolator().modeCode, CLUTInterpolator::mode13c2b);
    EXPECT_EQ(plainLink(Plain::rgbToCmyk).interpolator().modeCode, CLUTInterpolator::mode34c2b);
    EXPECT_EQ(plainLink(Plain::cmykToCmyk).interpolator().modeCode, CLUTInterpolator::mode44c2b);
    // ProPhoto's primaries lie far outside sRGB: the map clips at both ends of the display's curve.
    const int64_t* m = plainLink(Plain::prophotoOnSrgb).linkMatrix();
    EXPECT_TRUE(*std::min_element(m, m + 9) < 0 && *std::max_element(m, m + 9) > 65536);
    // Each goes through the vectorised members at every vector level.
    LevelGuard guard;
    for (ConversionLevel level : vectorLevels()) {
        ASSERT_TRUE(vemora::cms::setConversionLevel(level));
        for (Plain k : {Plain::srgbOnAdobe, Plain::prophotoOnSrgb, Plain::grayOnSrgb, Plain::grayProof}) {
            auto f = image(k == Plain::grayOnSrgb || k == Plain::grayProof ? kGray16 : kRGB8, 1, 1).get_bitmap_format();
            EXPECT_TRUE(PageConversion(plainLink(k), f).vectorised()) << static_cast<int>(k);
        }
    }
}

// The affine map, grey links and CMYK destinations over dense lattices and every grey value,
// into every destination they can have (packed and padded pixels, 8 and 16 bits).
TEST(ClutSpan, AffineGreyAndCmykLinksOverDenseLattices)
{
    std::mt19937 rng(18);
    const std::vector<Destination> rgb{kToPage, kToRGB8, kToRGBx8, kToRGB16, kToRGBx16};
    const std::vector<Destination> cmyk{kToCMYK8, kToCMYK16, kToCMYKx8};
    struct Case {
        Plain link;
        Format format;
        std::vector<uint32_t> levels;
        long random;
        std::vector<Destination> to;
    };
    const std::vector<uint32_t> all8 = levels8(1), dense16 = levels16(17, true);
    std::vector<uint32_t> every16(65536);
    for (uint32_t v = 0; v < 65536; ++v)
        every16[v] = v;
    const Case cases[] = {
        {Plain::srgbOnAdobe, kRGBx8, levels8(5), 50000, rgb},
        {Plain::srgbOnAdobe, kRGB8, levels8(5), 50000, rgb},
        {Plain::srgbOnAdobe, kxRGB8, levels8(9), 20000, rgb},
        {Plain::srgbOnAdobe, kRGB16, dense16, 100000, rgb},
        {Plain::prophotoOnSrgb, kRGBx8, levels8(5), 50000, rgb},
        {Plain::prophotoOnSrgb, kRGB8, levels8(5), 50000, rgb},
        {Plain::prophotoOnSrgb, kRGBx16, levels16(9, true), 100000, rgb},
        {Plain::grayOnSrgb, kGray8, all8, 1000, rgb},
        {Plain::grayOnSrgb, kGray16, every16, 1000, rgb},
        {Plain::grayProof, kGray8, all8, 1000, rgb},
        {Plain::grayProof, kGray16, every16, 1000, rgb},
        {Plain::rgbToCmyk, kRGBx8, levels8(5), 50000, cmyk},
        {Plain::rgbToCmyk, kRGB16, levels16(17, true), 100000, cmyk},
        {Plain::cmykToCmyk, kCMYK8, levels8(15), 50000, cmyk},
        {Plain::cmykToCmyk, kCMYK16, levels16(17, false), 100000, cmyk},
    };
    for (const Case& c : cases) {
        expectSameWhole(plainLink(c.link), lattice(c.format, c.levels, c.random, rng), c.to,
                        std::string(c.format.name) + " link " + std::to_string(static_cast<int>(c.link)));
        if (HasFailure())
            return;
    }
}

// The 8-bit affine map (8-bit samples onto 8-bit values) at every 8-bit value of each channel,
// the others on a lattice that reaches both ends, for a map inside the display's gamut and one
// that clips at both ends of its curve.
TEST(ClutSpan, EightBitAffineMapAtEveryValueOfEachChannel)
{
    std::mt19937 rng(21);
    const std::vector<uint32_t> others{0, 1, 2, 17, 64, 128, 200, 253, 254, 255};
    const long sweeps = 3 * 256 * static_cast<long>(others.size() * others.size());
    for (Plain k : {Plain::srgbOnAdobe, Plain::prophotoOnSrgb})
        for (const Format& f : {kRGB8, kRGBx8}) {
            GenericImage g = image(f, 512, static_cast<int>((sweeps + 511) / 512));
            randomise(g, rng);
            long p = 0;
            for (int c = 0; c < 3; ++c)
                for (uint32_t a : others)
                    for (uint32_t b : others)
                        for (uint32_t v = 0; v < 256; ++v, ++p) {
                            setSample(g, p, c, v);
                            setSample(g, p, (c + 1) % 3, a);
                            setSample(g, p, (c + 2) % 3, b);
                        }
            expectSameWhole(plainLink(k), g, {kToPage, kToRGB8, kToRGBx8}, f.name);
            if (HasFailure())
                return;
        }
}

// Every width from 1 to 70 at odd offsets and row lengths, for the same links.
TEST(ClutSpan, AffineGreyAndCmykLinksAtOddWidths)
{
    LevelGuard guard;
    std::mt19937 rng(19);
    struct Case {
        Plain link;
        Format format;
        std::vector<Destination> to;
    };
    const Case cases[] = {
        {Plain::srgbOnAdobe, kRGB8, {kToPage, kToRGB8, kToRGB16}},
        {Plain::prophotoOnSrgb, kRGB16, {kToPage, kToRGB8, kToRGB16}},
        {Plain::prophotoOnSrgb, kRGBx8, {kToPage, kToRGB8, kToRGBx8}},
        {Plain::grayOnSrgb, kGray8, {kToPage, kToRGB8}},
        {Plain::grayProof, kGray16, {kToPage, kToRGB16}},
        {Plain::rgbToCmyk, kRGB8, {kToCMYK8, kToCMYK16}},
        {Plain::cmykToCmyk, kCMYK16, {kToCMYK8, kToCMYK16}},
    };
    for (const Case& c : cases) {
        GenericImage src = image(c.format, 83, 6, 3);
        randomise(src, rng);
        for (ConversionLevel level : vectorLevels())
            for (const Destination& d : c.to)
                for (int w = 1; w <= 70; ++w) {
                    const long x1 = w % 13, y1 = w % 3;
                    expectSame(level, plainLink(c.link), CLUTInterpolator::Method::tetrahedral, src, d, x1, y1,
                               x1 + w, y1 + 3, 5 - w % 5, 1, 77, 5, d.page ? 0 : 1,
                               std::string(c.format.name) + " width " + std::to_string(w));
                    if (HasFailure())
                        return;
                }
    }
}

// Sources against an unreadable page: no load of the vectorised readers passes the image.
TEST(ClutSpan, AffineAndGreyReadersStopAtTheSourcesEnd)
{
    std::mt19937 rng(20);
    struct Case {
        Plain link;
        Format format;
    };
    for (const Case& c : {Case{Plain::srgbOnAdobe, kRGB8}, Case{Plain::prophotoOnSrgb, kRGB16},
                          Case{Plain::grayOnSrgb, kGray8}, Case{Plain::grayProof, kGray16}}) {
        GenericImage made = lattice(c.format, {0, c.format.bytes == 1 ? 255u : 65535u}, 3001, rng);
        GuardedBytes pixels(made.get_bitmap_size(), true);
        std::memcpy(pixels.data, made.get_bitmap(), made.get_bitmap_size());
        GenericImage src;
        src.set_bitmap_format(made.get_bitmap_format());
        src.set_bitmap(pixels.data, made.get_bitmap_size());
        expectSameWhole(plainLink(c.link), src, {kToPage, kToRGB16}, c.format.name);
    }
}

} // namespace


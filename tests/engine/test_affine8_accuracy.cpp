// The 8-bit affine map (8-bit matrix/TRC samples onto 8-bit display values in 32-bit integers)
// against the link's own evaluation of each colour (the same integers: no difference) and against
// LittleCMS's unoptimised floating-point transform: every 8-bit value of each channel with the
// others on a lattice, and a lattice of whole colours, for matrix/TRC pairs that clip at both ends.
#include "engine/clut_span.h"
#include "engine/image_convert.h"

#include "tests/engine/lcms_chain_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace lcmschain;

namespace {

struct Pair {
    const char* name;
    const char* from; // matrix/TRC or grey profiles, relative colorimetric
    const char* to;
    bool grey;
    int maxFromLink;   // largest difference from the link's own evaluation, 8-bit codes
    double shareFromLink; // share of channels that differ from it at all
    int maxFromLcms;   // largest difference from LittleCMS's floating-point transform
};

std::string path(const char* p)
{
    return p[0] == '/' ? std::string(p) : source(p);
}

// The sample values: each channel through every 8-bit value with the others on a lattice of 9
// levels (or every value of a grey source).
std::vector<unsigned char> samples(bool grey)
{
    std::vector<unsigned char> s;
    if (grey) {
        for (int v = 0; v < 256; ++v)
            s.push_back(static_cast<unsigned char>(v));
        return s;
    }
    const int levels[] = {0, 1, 3, 32, 64, 128, 192, 254, 255};
    for (int k = 0; k < 3; ++k)
        for (int a : levels)
            for (int b : levels)
                for (int v = 0; v < 256; ++v) {
                    unsigned char px[3];
                    px[k] = static_cast<unsigned char>(v);
                    px[(k + 1) % 3] = static_cast<unsigned char>(a);
                    px[(k + 2) % 3] = static_cast<unsigned char>(b);
                    s.insert(s.end(), px, px + 3);
                }
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
                s.insert(s.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                   static_cast<unsigned char>(b)});
    return s;
}

TEST(Affine8Accuracy, TheLinksOwnValuesWithinACodeOfLittleCms)
{
    const Pair pairs[] = {
        {"sRGB on Adobe RGB", "resources/profiles/Veriglow sRGB.icc", "/usr/share/color/icc/colord/AdobeRGB1998.icc",
         false, 0, 0.0, 1},
        {"Adobe RGB on sRGB", "/usr/share/color/icc/colord/AdobeRGB1998.icc", "resources/profiles/Veriglow sRGB.icc",
         false, 0, 0.0, 1},
        {"ProPhoto on sRGB", "/usr/share/color/icc/colord/ProPhotoRGB.icc", "resources/profiles/Veriglow sRGB.icc",
         false, 0, 0.0, 1},
        {"grey 2.2 on sRGB", "resources/profiles/Veriglow Gray Gamma 2.2.icc", "resources/profiles/Veriglow sRGB.icc",
         true, 0, 0.0, 1},
    };
    for (const Pair& pr : pairs) {
        const std::unique_ptr<Profile> from(load(pr.name, path(pr.from))), to(load(pr.name, path(pr.to)));
        ColorSpace::Chain chain(2);
        chain[0].first = from->engine;
        chain[1].first = to->engine;
        chain[0].second.intent = chain[1].second.intent = kIntentRelative;
        ColorSpace link;
        ASSERT_TRUE(link.setup(chain, pr.grey ? colorModeGray : colorModeRGB, true, 4));
        ASSERT_TRUE(link.matrixLink()) << pr.name;

        const std::vector<unsigned char> s = samples(pr.grey);
        const int n = static_cast<int>(s.size()) / (pr.grey ? 1 : 3);
        BitmapFormat f;
        f.width = n;
        f.height = 1;
        f.color_mode = pr.grey ? BitmapFormat::modeGray : BitmapFormat::modeRGB;
        f.channel_count = pr.grey ? 1 : 3;
        f.bytes_per_channel = 1;
        f.bytes_per_pixel = pr.grey ? 1 : 3;
        f.row_bytes = f.bytes_per_pixel * n;
        GenericImage src;
        src.create(f);
        std::memcpy(src.get_bitmap(), s.data(), s.size());
        GenericImage page;
        page.create(vemora::page_format(n, 1));
        vemora::image_color_convert_to_page(&page, 0, 0, link, src, 0, 0, n, 1);

        std::vector<float> in(s.begin(), s.end()), lcmsOut(3 * static_cast<std::size_t>(n));
        for (float& v : in)
            v /= 255.0f;
        cmsHTRANSFORM t = cmsCreateTransform(from->lcms, pr.grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, to->lcms,
                                             TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(t, nullptr);
        cmsDoTransform(t, in.data(), lcmsOut.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(t);

        int fromLink = 0, fromLcms = 0, linkFromLcms = 0;
        long differ = 0;
        for (int i = 0; i < n; ++i) {
            VCEColor c{};
            for (int k = 0; k < (pr.grey ? 1 : 3); ++k)
                c.channel[k] = s[static_cast<std::size_t>(i) * (pr.grey ? 1 : 3) + k] * 257;
            link.match(&c);
            for (int k = 0; k < 3; ++k) {
                const int got = page.get_bitmap()[4 * i + k];
                const int own = (c.channel[k] + 128) / 257;
                const float l = std::clamp(lcmsOut[3 * static_cast<std::size_t>(i) + k], 0.0f, 1.0f) * 255.0f;
                const int lcms = static_cast<int>(std::lround(l));
                fromLink = std::max(fromLink, std::abs(got - own));
                differ += got != own;
                fromLcms = std::max(fromLcms, std::abs(got - lcms));
                linkFromLcms = std::max(linkFromLcms, std::abs(own - lcms));
            }
        }
        const double share = static_cast<double>(differ) / (3.0 * n);
        std::printf("%-20s %7d colours: from the link's own evaluation at most %d (%.3f %% of channels), "
                    "from LittleCMS at most %d (the link's own: %d)\n",
                    pr.name, n, fromLink, 100 * share, fromLcms, linkFromLcms);
        EXPECT_LE(fromLink, pr.maxFromLink) << pr.name;
        EXPECT_LE(share, pr.shareFromLink) << pr.name;
        EXPECT_LE(fromLcms, pr.maxFromLcms) << pr.name;
    }
}

} // namespace

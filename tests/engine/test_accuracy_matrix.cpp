// Soft-proofing chains in a matrix against LittleCMS's exact transforms: every intent into a
// proof profile (out of it the next one's, the last relative or absolute in paper mode), with
// and without black point compensation, version 2 and 4 press profiles, one to three proof
// profiles, the three simulation modes, an sRGB and a wide-gamut display, and 8-bit RGB, 16-bit
// RGB, CMYK and Lab sources on coarse lattices. Ours and LittleCMS's display RGB are both read
// back as Lab through the display profile and compared in CIEDE2000; each class of case (source
// × simulation × number of proofs × press version) prints mean, 95th percentile and maximum and
// is held to a bound a little above what was measured.
#include "tests/engine/lcms_chain_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

using namespace lcmschain;

namespace {

enum Source : int { kRgb8, kRgb16, kCmyk, kLab, kSourceCount };
const char* const kSourceNames[kSourceCount] = {"RGB 8-bit", "RGB 16-bit", "CMYK", "Lab"};
const char* const kModeNames[3] = {"none", "black ink", "paper white"};

// A class of case.
struct Class {
    Source source;
    int simulate;
    int proofs;
    bool v4;
    bool operator<(const Class& o) const
    {
        return std::tie(source, simulate, proofs, v4) < std::tie(o.source, o.simulate, o.proofs, o.v4);
    }
};

struct Bound {
    Class c;
    double mean, p95, max;
};

// The chain whose largest difference is the class's largest, as it is reported.
struct Worst {
    double dE = -1;
    std::string chain, colour;
    uint16_t ours[3] = {}, ref[3] = {};
};

struct Result {
    int chains = 0;
    std::vector<double> d;
    Worst worst;
};

// The accuracy aimed at on real colours, in every class: classes above it are reported.
constexpr double kGoalMean = 0.3, kGoalP95 = 1.0, kGoalMax = 3.0;

char letter(Intent i)
{
    return "PRSA"[i & 3];
}

class AccuracyMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        allocatePow0p33Table();
        cmsSetAdaptationState(1.0);
        srgb = load("sRGB", source("resources/profiles/Veriglow sRGB.icc"));
        adobe = load("AdobeRGB", "/usr/share/color/icc/colord/AdobeRGB1998.icc");
        fogra = load("FOGRA39 v2", source("resources/profiles/Veriglow Coated FOGRA39.icc"));
        fogra4 = load("FOGRA39 v4", source("tests/icc/profiles/fogra39-v4.icc"));
        gsDefault = load("gs default_cmyk v2", "/usr/share/color/icc/ghostscript/default_cmyk.icc");
        gsPs = load("gs ps_cmyk v4", "/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    }
    static void TearDownTestSuite()
    {
        for (Profile* p : {srgb, adobe, fogra, fogra4, gsDefault, gsPs})
            delete p;
    }

    // The proof profiles of a class: every press alone; pairs and triples as a sample, those
    // with a version 4 profile in them in the v4 class.
    static std::vector<std::vector<Profile*>> combinations(int proofs, bool v4)
    {
        if (proofs == 1)
            return v4 ? std::vector<std::vector<Profile*>>{{fogra4}, {gsPs}}
                      : std::vector<std::vector<Profile*>>{{fogra}, {gsDefault}};
        if (proofs == 2)
            return v4 ? std::vector<std::vector<Profile*>>{{fogra, fogra4},
                                                           {gsPs, fogra},
                                                           {fogra4, gsDefault},
                                                           {gsDefault, gsPs}}
                      : std::vector<std::vector<Profile*>>{{fogra, gsDefault}, {gsDefault, fogra}};
        return v4 ? std::vector<std::vector<Profile*>>{{fogra, fogra4, gsDefault},
                                                       {gsPs, fogra, fogra4},
                                                       {fogra4, gsDefault, gsPs},
                                                       {gsDefault, gsPs, fogra}}
                  : std::vector<std::vector<Profile*>>{{fogra, gsDefault, fogra}, {gsDefault, fogra, gsDefault}};
    }

    // The chains of a class, in rounds of seven: the first proof's intent and compensation run
    // through P, P with compensation, R, R with, S, S with and A (compensation never applies
    // there), the displays alternating (swapped from one round to the next); later proofs'
    // settings and the combinations are spread over the chains. RGB classes have three rounds;
    // Lab links have 33^3 nodes to build and one round; CMYK links 17^4 nodes, and four of the
    // seven settings a class, a different four in each simulation mode and press version.
    static std::vector<std::pair<ChainCase, Profile*>> chainsOf(const Class& c, Profile* sourceProfile)
    {
        struct Setting {
            Intent in;
            bool bpc;
        };
        static const Setting settings[7] = {{kIntentPerceptual, false}, {kIntentPerceptual, true},
                                            {kIntentRelative, false},   {kIntentRelative, true},
                                            {kIntentSaturation, false}, {kIntentSaturation, true},
                                            {kIntentAbsolute, false}};
        const auto combos = combinations(c.proofs, c.v4);
        std::vector<std::pair<ChainCase, Profile*>> out;
        const bool cmyk = c.source == kCmyk;
        const int count = c.source == kRgb8 || c.source == kRgb16 ? 21 : cmyk ? 4 : 7;
        for (int m = 0; m < count; ++m) {
            const int round = m / 7;
            const int j = cmyk ? (2 * m + c.simulate + (c.v4 ? 1 : 0)) % 7 : m;
            const int shift = cmyk ? 2 * (m % 2) + c.simulate + (c.v4 ? 1 : 0) : 0;
            const std::size_t pick = static_cast<std::size_t>(m / 2 + round + shift);
            const auto& combo = combos[pick % combos.size()];
            std::vector<ProofStep> proofs;
            for (int p = 0; p < c.proofs; ++p) {
                const Setting& s = settings[(j + 3 * p + (p > 0 ? round + c.simulate : 0)) % 7];
                proofs.push_back(ProofStep{combo[static_cast<std::size_t>(p)], s.in, s.bpc});
            }
            out.emplace_back(ChainCase(sourceProfile, proofs, c.simulate), (m + round) % 2 ? adobe : srgb);
        }
        return out;
    }

    static std::string describe(const ChainCase& k, const Profile& display, Source s)
    {
        std::string d = std::string(kSourceNames[s]) + (k.source ? " (" + k.source->name + ")" : "");
        for (const ProofStep& p : k.proofs)
            d += std::string(" > ") + p.profile->name + " " + letter(p.in) + (p.bpc ? "+bpc" : "");
        return d + ", " + kModeNames[k.simulate] + ", on " + display.name;
    }

    // One chain over its inputs: device values, or Lab for a Lab source.
    static void run(const ChainCase& k, Profile& display, Source s, Result* r)
    {
        ColorSpace link;
        proofLink(k, display, &link);
        cmsHTRANSFORM t = reference(k, display);
        ++r->chains;
        const std::size_t n = s == kLab ? labLattice().size() : lattice(s).size();
        for (std::size_t i = 0; i < n; ++i) {
            uint16_t ref[3];
            VCEColor c{};
            char colour[64];
            if (s == kLab) {
                const Lab& lab = labLattice()[i];
                const cmsCIELab in{lab.L, lab.a, lab.b};
                cmsDoTransform(t, &in, ref, 1);
                c = engineFromLab(lab);
                std::snprintf(colour, sizeof colour, "Lab %.0f %.0f %.0f", lab.L, lab.a, lab.b);
            } else {
                const std::vector<uint16_t>& v = lattice(s)[i];
                cmsDoTransform(t, v.data(), ref, 1);
                for (std::size_t ch = 0; ch < v.size(); ++ch)
                    c.channel[ch] = v[ch];
                if (s == kCmyk)
                    std::snprintf(colour, sizeof colour, "CMYK %u %u %u %u", v[0], v[1], v[2], v[3]);
                else
                    std::snprintf(colour, sizeof colour, "RGB %u %u %u", v[0], v[1], v[2]);
            }
            link.match(&c);
            const uint16_t ours[3] = {static_cast<uint16_t>(c.channel[0]), static_cast<uint16_t>(c.channel[1]),
                                      static_cast<uint16_t>(c.channel[2])};
            const double dE = deltaE2000(deviceLab(display, ref), deviceLab(display, ours));
            r->d.push_back(dE);
            if (dE > r->worst.dE) {
                r->worst.dE = dE;
                r->worst.chain = describe(k, display, s);
                r->worst.colour = colour;
                std::copy(ours, ours + 3, r->worst.ours);
                std::copy(ref, ref + 3, r->worst.ref);
            }
        }
        cmsDeleteTransform(t);
    }

    // 6 levels a channel: 8-bit codes for the 8-bit lattice, for the 16-bit one values off the
    // 8-bit codes, even in gamma 2.2 (dense in the shadows); 4 levels a channel for CMYK.
    static const std::vector<std::vector<uint16_t>>& lattice(Source s)
    {
        static const std::vector<std::vector<uint16_t>> rgb8 = deviceGrid(3, 6), cmyk = deviceGrid(4, 4);
        static const std::vector<std::vector<uint16_t>> rgb16 = [] {
            const uint16_t levels[6] = {0, 1903, 8710, 21300, 40114, 65535};
            std::vector<std::vector<uint16_t>> out;
            for (uint16_t r : levels)
                for (uint16_t g : levels)
                    for (uint16_t b : levels)
                        out.push_back({r, g, b});
            return out;
        }();
        return s == kRgb8 ? rgb8 : s == kRgb16 ? rgb16 : cmyk;
    }

    // A Lab lattice cut to real colours: points that come back within ΔE00 1 from a round trip
    // through the FOGRA39 press at relative colorimetric (outside the gamut each engine clips its
    // own way, which says nothing about accuracy).
    static const std::vector<Lab>& labLattice()
    {
        static const std::vector<Lab> lattice = [] {
            cmsHTRANSFORM t = cmsCreateTransform(labProfile(), TYPE_Lab_DBL, fogra->lcms, fogra->deviceFormat,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
            EXPECT_NE(t, nullptr);
            std::vector<Lab> out;
            for (double L = 8; L <= 96; L += 11)
                for (double a = -72; a <= 72; a += 12)
                    for (double b = -72; b <= 96; b += 12) {
                        const cmsCIELab in{L, a, b};
                        uint16_t ink[4];
                        cmsDoTransform(t, &in, ink, 1);
                        if (deltaE2000(Lab{L, a, b}, deviceLab(*fogra, ink)) <= 1.0)
                            out.push_back(Lab{L, a, b});
                    }
            cmsDeleteTransform(t);
            return out;
        }();
        return lattice;
    }

    // Every class of a source: runs its chains, prints its row and checks it against its bound.
    static void measure(Source s, Profile* sourceProfile)
    {
        if (s == kLab)
            std::printf("Lab lattice: %zu real colours\n", labLattice().size());
        std::printf("%-11s %-11s %6s %3s %6s %6s  %6s %6s %6s  %s\n", "source", "simulation", "proofs", "ver",
                    "chains", "colours", "mean", "p95", "max", "goal");
        std::vector<std::pair<Class, Result>> missed;
        int chains = 0;
        for (int simulate = 0; simulate < 3; ++simulate)
            for (int proofs = 1; proofs <= 3; ++proofs)
                for (bool v4 : {false, true}) {
                    const Class c{s, simulate, proofs, v4};
                    Result r;
                    for (auto& [k, display] : chainsOf(c, sourceProfile))
                        run(k, *display, s, &r);
                    chains += r.chains;
                    const Stats st = statistics(r.d);
                    const bool goal = st.mean <= kGoalMean && st.p95 <= kGoalP95 && st.max <= kGoalMax;
                    std::printf("%-11s %-11s %6d %3s %6d %6zu  %6.3f %6.3f %6.3f  %s\n", kSourceNames[s],
                                kModeNames[simulate], proofs, v4 ? "v4" : "v2", r.chains, r.d.size(), st.mean, st.p95,
                                st.max, goal ? "met" : "missed");
                    const Bound* b = boundOf(c);
                    if (b) {
                        EXPECT_LE(st.mean, b->mean) << r.worst.chain;
                        EXPECT_LE(st.p95, b->p95) << r.worst.chain;
                        EXPECT_LE(st.max, b->max) << r.worst.chain;
                    } else {
                        ADD_FAILURE() << "no bound for this class";
                    }
                    if (!goal)
                        missed.emplace_back(c, std::move(r));
                }
        std::printf("%d chains\n", chains);
        for (const auto& [c, r] : missed)
            std::printf("worst of %s / %s / %d proof(s) / %s: ΔE00 %.2f at %s, ours %.1f %.1f %.1f, LittleCMS "
                        "%.1f %.1f %.1f (8-bit scale): %s\n",
                        kSourceNames[c.source], kModeNames[c.simulate], c.proofs, c.v4 ? "v4" : "v2", r.worst.dE,
                        r.worst.colour.c_str(), r.worst.ours[0] / 257.0, r.worst.ours[1] / 257.0,
                        r.worst.ours[2] / 257.0, r.worst.ref[0] / 257.0, r.worst.ref[1] / 257.0,
                        r.worst.ref[2] / 257.0, r.worst.chain.c_str());
    }

    static const Bound* boundOf(const Class& c);

    static inline Profile *srgb, *adobe, *fogra, *fogra4, *gsDefault, *gsPs;
};

// Bounds per class: mean, 95th percentile and maximum ΔE00, about a tenth above what was
// measured (in the comment: mean, 95th percentile, maximum; "goal missed" where a class is above
// mean 0.3, 95th percentile 1.0 or maximum 3). What remains is the 17-point link grid, which
// follows a longer chain (each proof profile adds two tables) less closely: the one class above
// the goal misses it by its maximum alone, a dark violet through three v2 presses with absolute
// rendering in the middle (ΔE00 3.1).
// clang-format off
const Bound kBounds[] = {
    {{kRgb8, 0, 1, false}, 0.19, 0.47, 2.07}, // 0.161 0.415 1.870
    {{kRgb8, 0, 1, true}, 0.13, 0.43, 1.84}, // 0.109 0.375 1.655
    {{kRgb8, 0, 2, false}, 0.25, 0.56, 2.26}, // 0.214 0.497 2.044
    {{kRgb8, 0, 2, true}, 0.23, 0.60, 2.03}, // 0.195 0.533 1.828
    {{kRgb8, 0, 3, false}, 0.29, 0.67, 3.44}, // 0.249 0.598 3.115, goal missed
    {{kRgb8, 0, 3, true}, 0.27, 0.71, 2.24}, // 0.233 0.635 2.025
    {{kRgb8, 1, 1, false}, 0.18, 0.44, 1.35}, // 0.150 0.390 1.214
    {{kRgb8, 1, 1, true}, 0.13, 0.41, 1.83}, // 0.105 0.362 1.647
    {{kRgb8, 1, 2, false}, 0.24, 0.52, 1.86}, // 0.201 0.459 1.679
    {{kRgb8, 1, 2, true}, 0.22, 0.57, 2.25}, // 0.183 0.503 2.036
    {{kRgb8, 1, 3, false}, 0.27, 0.63, 2.24}, // 0.236 0.557 2.019
    {{kRgb8, 1, 3, true}, 0.26, 0.71, 2.47}, // 0.225 0.632 2.232
    {{kRgb8, 2, 1, false}, 0.17, 0.42, 1.29}, // 0.143 0.367 1.161
    {{kRgb8, 2, 1, true}, 0.13, 0.41, 1.82}, // 0.104 0.357 1.643
    {{kRgb8, 2, 2, false}, 0.23, 0.49, 1.68}, // 0.194 0.433 1.518
    {{kRgb8, 2, 2, true}, 0.21, 0.56, 2.25}, // 0.178 0.497 2.032
    {{kRgb8, 2, 3, false}, 0.26, 0.58, 1.81}, // 0.225 0.518 1.628
    {{kRgb8, 2, 3, true}, 0.25, 0.67, 2.39}, // 0.212 0.596 2.159
    {{kRgb16, 0, 1, false}, 0.25, 0.76, 2.29}, // 0.211 0.673 2.072
    {{kRgb16, 0, 1, true}, 0.18, 0.71, 2.19}, // 0.154 0.635 1.975
    {{kRgb16, 0, 2, false}, 0.28, 0.78, 1.98}, // 0.245 0.697 1.784
    {{kRgb16, 0, 2, true}, 0.26, 0.77, 2.77}, // 0.220 0.689 2.509
    {{kRgb16, 0, 3, false}, 0.31, 0.80, 2.05}, // 0.264 0.714 1.852
    {{kRgb16, 0, 3, true}, 0.28, 0.81, 2.61}, // 0.242 0.719 2.359
    {{kRgb16, 1, 1, false}, 0.21, 0.61, 1.74}, // 0.180 0.540 1.567
    {{kRgb16, 1, 1, true}, 0.18, 0.67, 1.61}, // 0.146 0.600 1.454
    {{kRgb16, 1, 2, false}, 0.24, 0.62, 1.26}, // 0.208 0.550 1.136
    {{kRgb16, 1, 2, true}, 0.22, 0.64, 1.85}, // 0.189 0.567 1.671
    {{kRgb16, 1, 3, false}, 0.28, 0.66, 1.52}, // 0.238 0.584 1.365
    {{kRgb16, 1, 3, true}, 0.25, 0.70, 1.66}, // 0.216 0.620 1.493
    {{kRgb16, 2, 1, false}, 0.20, 0.58, 1.76}, // 0.171 0.516 1.583
    {{kRgb16, 2, 1, true}, 0.17, 0.66, 1.52}, // 0.145 0.585 1.370
    {{kRgb16, 2, 2, false}, 0.24, 0.61, 1.19}, // 0.205 0.540 1.072
    {{kRgb16, 2, 2, true}, 0.21, 0.59, 1.74}, // 0.178 0.521 1.572
    {{kRgb16, 2, 3, false}, 0.27, 0.61, 1.48}, // 0.228 0.544 1.329
    {{kRgb16, 2, 3, true}, 0.24, 0.64, 1.70}, // 0.201 0.568 1.532
    {{kCmyk, 0, 1, false}, 0.18, 0.39, 0.94}, // 0.146 0.340 0.839
    {{kCmyk, 0, 1, true}, 0.16, 0.40, 1.52}, // 0.130 0.351 1.367
    {{kCmyk, 0, 2, false}, 0.24, 0.53, 1.21}, // 0.206 0.466 1.087
    {{kCmyk, 0, 2, true}, 0.24, 0.61, 1.90}, // 0.203 0.539 1.715
    {{kCmyk, 0, 3, false}, 0.32, 0.65, 1.35}, // 0.281 0.575 1.213
    {{kCmyk, 0, 3, true}, 0.29, 0.64, 1.89}, // 0.254 0.566 1.701
    {{kCmyk, 1, 1, false}, 0.19, 0.41, 0.78}, // 0.162 0.363 0.696
    {{kCmyk, 1, 1, true}, 0.14, 0.33, 1.83}, // 0.111 0.287 1.651
    {{kCmyk, 1, 2, false}, 0.22, 0.45, 0.73}, // 0.182 0.399 0.650
    {{kCmyk, 1, 2, true}, 0.23, 0.48, 1.60}, // 0.197 0.426 1.438
    {{kCmyk, 1, 3, false}, 0.29, 0.57, 0.99}, // 0.247 0.506 0.890
    {{kCmyk, 1, 3, true}, 0.26, 0.56, 1.84}, // 0.222 0.497 1.661
    {{kCmyk, 2, 1, false}, 0.16, 0.33, 0.53}, // 0.130 0.286 0.469
    {{kCmyk, 2, 1, true}, 0.15, 0.36, 1.52}, // 0.122 0.313 1.364
    {{kCmyk, 2, 2, false}, 0.19, 0.40, 0.72}, // 0.158 0.349 0.642
    {{kCmyk, 2, 2, true}, 0.19, 0.40, 1.54}, // 0.162 0.353 1.385
    {{kCmyk, 2, 3, false}, 0.26, 0.55, 0.86}, // 0.226 0.486 0.768
    {{kCmyk, 2, 3, true}, 0.24, 0.47, 1.72}, // 0.207 0.418 1.554
    {{kLab, 0, 1, false}, 0.21, 0.53, 1.91}, // 0.178 0.464 1.727
    {{kLab, 0, 1, true}, 0.15, 0.50, 1.13}, // 0.127 0.441 1.013
    {{kLab, 0, 2, false}, 0.27, 0.62, 2.08}, // 0.233 0.551 1.876
    {{kLab, 0, 2, true}, 0.25, 0.63, 1.33}, // 0.216 0.559 1.193
    {{kLab, 0, 3, false}, 0.32, 0.72, 2.04}, // 0.278 0.640 1.839
    {{kLab, 0, 3, true}, 0.30, 0.76, 1.46}, // 0.259 0.681 1.316
    {{kLab, 1, 1, false}, 0.19, 0.47, 1.17}, // 0.161 0.416 1.048
    {{kLab, 1, 1, true}, 0.14, 0.43, 1.12}, // 0.117 0.381 1.007
    {{kLab, 1, 2, false}, 0.24, 0.56, 1.60}, // 0.208 0.491 1.439
    {{kLab, 1, 2, true}, 0.24, 0.61, 1.51}, // 0.209 0.541 1.363
    {{kLab, 1, 3, false}, 0.31, 0.69, 1.73}, // 0.268 0.614 1.556
    {{kLab, 1, 3, true}, 0.29, 0.69, 1.47}, // 0.246 0.615 1.327
    {{kLab, 2, 1, false}, 0.18, 0.44, 1.18}, // 0.154 0.387 1.063
    {{kLab, 2, 1, true}, 0.14, 0.42, 1.11}, // 0.117 0.369 0.999
    {{kLab, 2, 2, false}, 0.25, 0.55, 1.30}, // 0.211 0.485 1.171
    {{kLab, 2, 2, true}, 0.24, 0.57, 1.46}, // 0.201 0.508 1.310
    {{kLab, 2, 3, false}, 0.30, 0.65, 1.38}, // 0.263 0.580 1.237
    {{kLab, 2, 3, true}, 0.27, 0.65, 1.26}, // 0.236 0.575 1.133
};
// clang-format on

const Bound* AccuracyMatrix::boundOf(const Class& c)
{
    for (const Bound& b : kBounds)
        if (!(b.c < c) && !(c < b.c))
            return &b;
    return nullptr;
}

TEST_F(AccuracyMatrix, Rgb8Chains)
{
    measure(kRgb8, srgb);
}

TEST_F(AccuracyMatrix, Rgb16Chains)
{
    measure(kRgb16, adobe);
}

TEST_F(AccuracyMatrix, CmykChains)
{
    measure(kCmyk, fogra);
}

TEST_F(AccuracyMatrix, LabChains)
{
    measure(kLab, nullptr);
}

} // namespace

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
// mean 0.3, 95th percentile 1.0 or maximum 3). Where the largest differences come from:
//  - black points of a v4 CMYK press at R: LittleCMS's, as source and as target of a
//    compensation, is its perceptual black read back relatively, and its perceptual table takes
//    the PCS black as the reference black (it compensates into v4 perceptual tables), so L* 0
//    enters it as L* 3.1; ours feeds L* 0 to the perceptual table as a source and takes the
//    relative round trip as a target. ps_cmyk: L* 3.1 in LittleCMS, 0 in ours (FOGRA39 v4:
//    10.2 against 9.75). The chains into ps_cmyk at R with compensation, or onto the display
//    after it with nothing simulated, carry the maxima of 4.5 to 8.7 in the one-proof v4
//    classes;
//  - default_cmyk's 8-bit 'mft1' BToA table: neutral greys get 1 to 2 % more cyan than
//    LittleCMS gives (0.4 mean through that press alone, however fine the link);
//  - each further proof profile adds two tables and the 17-point link grid follows the longer
//    chain less closely.
// clang-format off
const Bound kBounds[] = {
    {{kRgb8, 0, 1, false}, 0.34, 0.87, 2.44}, // 0.286 0.742 2.119
    {{kRgb8, 0, 1, true}, 0.31, 0.93, 5.07}, // 0.259 0.792 4.512, goal missed
    {{kRgb8, 0, 2, false}, 0.55, 1.04, 2.75}, // 0.481 0.898 2.405, goal missed
    {{kRgb8, 0, 2, true}, 0.42, 0.99, 3.05}, // 0.359 0.848 2.680, goal missed
    {{kRgb8, 0, 3, false}, 0.81, 1.62, 4.59}, // 0.716 1.426 4.080, goal missed
    {{kRgb8, 0, 3, true}, 0.52, 1.13, 3.45}, // 0.447 0.974 3.040, goal missed
    {{kRgb8, 1, 1, false}, 0.32, 0.82, 1.56}, // 0.265 0.697 1.326
    {{kRgb8, 1, 1, true}, 0.16, 0.51, 2.90}, // 0.119 0.418 2.538
    {{kRgb8, 1, 2, false}, 0.52, 0.96, 1.94}, // 0.450 0.821 1.666, goal missed
    {{kRgb8, 1, 2, true}, 0.41, 0.96, 3.06}, // 0.348 0.821 2.690, goal missed
    {{kRgb8, 1, 3, false}, 0.77, 1.46, 3.20}, // 0.673 1.281 2.812, goal missed
    {{kRgb8, 1, 3, true}, 0.50, 1.07, 2.44}, // 0.430 0.923 2.126, goal missed
    {{kRgb8, 2, 1, false}, 0.30, 0.79, 1.48}, // 0.252 0.665 1.248
    {{kRgb8, 2, 1, true}, 0.15, 0.50, 2.88}, // 0.118 0.406 2.526
    {{kRgb8, 2, 2, false}, 0.50, 0.93, 1.94}, // 0.433 0.791 1.668, goal missed
    {{kRgb8, 2, 2, true}, 0.37, 0.87, 2.12}, // 0.315 0.738 1.835, goal missed
    {{kRgb8, 2, 3, false}, 0.73, 1.38, 2.50}, // 0.644 1.204 2.174, goal missed
    {{kRgb8, 2, 3, true}, 0.46, 0.97, 2.09}, // 0.391 0.832 1.809, goal missed
    {{kRgb16, 0, 1, false}, 0.38, 1.11, 2.61}, // 0.320 0.962 2.280, goal missed
    {{kRgb16, 0, 1, true}, 0.56, 2.24, 5.11}, // 0.490 1.986 4.552, goal missed
    {{kRgb16, 0, 2, false}, 0.56, 1.25, 3.03}, // 0.484 1.085 2.660, goal missed
    {{kRgb16, 0, 2, true}, 0.47, 1.32, 3.74}, // 0.401 1.152 3.307, goal missed
    {{kRgb16, 0, 3, false}, 0.81, 2.03, 5.07}, // 0.715 1.792 4.510, goal missed
    {{kRgb16, 0, 3, true}, 0.52, 1.37, 2.71}, // 0.454 1.195 2.366, goal missed
    {{kRgb16, 1, 1, false}, 0.32, 0.84, 1.83}, // 0.265 0.718 1.567
    {{kRgb16, 1, 1, true}, 0.21, 0.78, 2.96}, // 0.171 0.658 2.592
    {{kRgb16, 1, 2, false}, 0.47, 0.95, 1.87}, // 0.409 0.810 1.601, goal missed
    {{kRgb16, 1, 2, true}, 0.43, 1.23, 3.21}, // 0.371 1.068 2.819, goal missed
    {{kRgb16, 1, 3, false}, 0.69, 1.40, 2.74}, // 0.603 1.220 2.397, goal missed
    {{kRgb16, 1, 3, true}, 0.47, 1.13, 2.56}, // 0.403 0.973 2.229, goal missed
    {{kRgb16, 2, 1, false}, 0.30, 0.80, 1.85}, // 0.251 0.678 1.583
    {{kRgb16, 2, 1, true}, 0.21, 0.77, 2.92}, // 0.170 0.651 2.559
    {{kRgb16, 2, 2, false}, 0.46, 0.91, 1.63}, // 0.400 0.779 1.389, goal missed
    {{kRgb16, 2, 2, true}, 0.35, 0.90, 2.04}, // 0.300 0.764 1.758
    {{kRgb16, 2, 3, false}, 0.67, 1.33, 2.48}, // 0.589 1.155 2.163, goal missed
    {{kRgb16, 2, 3, true}, 0.41, 0.92, 2.11}, // 0.352 0.788 1.826, goal missed
    {{kCmyk, 0, 1, false}, 0.41, 1.14, 2.69}, // 0.350 0.987 2.349, goal missed
    {{kCmyk, 0, 1, true}, 0.54, 2.15, 7.30}, // 0.472 1.907 6.541, goal missed
    {{kCmyk, 0, 2, false}, 0.72, 1.87, 2.85}, // 0.634 1.650 2.496, goal missed
    {{kCmyk, 0, 2, true}, 0.63, 1.84, 3.23}, // 0.549 1.619 2.843, goal missed
    {{kCmyk, 0, 3, false}, 1.11, 2.53, 3.62}, // 0.982 2.249 3.197, goal missed
    {{kCmyk, 0, 3, true}, 0.73, 1.77, 2.59}, // 0.642 1.557 2.261, goal missed
    {{kCmyk, 1, 1, false}, 0.40, 1.03, 1.57}, // 0.344 0.882 1.329, goal missed
    {{kCmyk, 1, 1, true}, 0.15, 0.37, 1.92}, // 0.111 0.287 1.651
    {{kCmyk, 1, 2, false}, 0.57, 1.11, 1.70}, // 0.498 0.962 1.451, goal missed
    {{kCmyk, 1, 2, true}, 0.59, 2.05, 2.85}, // 0.517 1.816 2.492, goal missed
    {{kCmyk, 1, 3, false}, 0.89, 1.83, 2.44}, // 0.785 1.612 2.120, goal missed
    {{kCmyk, 1, 3, true}, 0.57, 1.26, 2.76}, // 0.493 1.096 2.418, goal missed
    {{kCmyk, 2, 1, false}, 0.33, 0.89, 1.39}, // 0.278 0.756 1.166
    {{kCmyk, 2, 1, true}, 0.47, 2.14, 9.71}, // 0.404 1.894 8.733, goal missed
    {{kCmyk, 2, 2, false}, 0.50, 0.99, 1.44}, // 0.434 0.852 1.217, goal missed
    {{kCmyk, 2, 2, true}, 0.51, 1.11, 1.65}, // 0.439 0.963 1.409, goal missed
    {{kCmyk, 2, 3, false}, 0.78, 1.56, 2.26}, // 0.684 1.367 1.963, goal missed
    {{kCmyk, 2, 3, true}, 0.78, 2.04, 2.89}, // 0.683 1.802 2.536, goal missed
    {{kLab, 0, 1, false}, 0.40, 1.05, 2.47}, // 0.338 0.907 2.154, goal missed
    {{kLab, 0, 1, true}, 0.26, 0.70, 1.60}, // 0.215 0.589 1.359
    {{kLab, 0, 2, false}, 0.68, 1.28, 2.52}, // 0.597 1.110 2.198, goal missed
    {{kLab, 0, 2, true}, 0.47, 1.09, 2.82}, // 0.407 0.941 2.471, goal missed
    {{kLab, 0, 3, false}, 0.91, 1.82, 4.26}, // 0.804 1.606 3.777, goal missed
    {{kLab, 0, 3, true}, 0.60, 1.24, 2.95}, // 0.526 1.073 2.590, goal missed
    {{kLab, 1, 1, false}, 0.37, 0.97, 1.67}, // 0.312 0.830 1.419, goal missed
    {{kLab, 1, 1, true}, 0.20, 0.61, 1.41}, // 0.158 0.509 1.183
    {{kLab, 1, 2, false}, 0.64, 1.17, 2.15}, // 0.557 1.017 1.859, goal missed
    {{kLab, 1, 2, true}, 0.47, 1.07, 2.01}, // 0.401 0.922 1.728, goal missed
    {{kLab, 1, 3, false}, 0.85, 1.67, 2.66}, // 0.752 1.465 2.327, goal missed
    {{kLab, 1, 3, true}, 0.60, 1.21, 2.11}, // 0.520 1.054 1.826, goal missed
    {{kLab, 2, 1, false}, 0.35, 0.92, 1.49}, // 0.296 0.786 1.260
    {{kLab, 2, 1, true}, 0.20, 0.61, 1.42}, // 0.157 0.505 1.195
    {{kLab, 2, 2, false}, 0.62, 1.11, 1.81}, // 0.537 0.961 1.554, goal missed
    {{kLab, 2, 2, true}, 0.43, 0.97, 1.67}, // 0.372 0.836 1.424, goal missed
    {{kLab, 2, 3, false}, 0.83, 1.56, 2.41}, // 0.728 1.370 2.092, goal missed
    {{kLab, 2, 3, true}, 0.56, 1.08, 1.98}, // 0.483 0.933 1.706, goal missed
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

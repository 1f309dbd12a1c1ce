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

// CMYK sources: the bundled FOGRA39 and Ghostscript's default_cmyk.icc (version 2).
enum Source : int { kRgb8, kRgb16, kCmyk, kLab, kCmykGs, kSourceCount };
const char* const kSourceNames[kSourceCount] = {"RGB 8-bit", "RGB 16-bit", "CMYK", "Lab", "CMYK gs"};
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

// Ours, and LittleCMS's default (optimised) transforms of the same chain for 8-bit and, where
// the source has 16-bit values, 16-bit input, each against the exact transform of the input it
// was given.
struct Result {
    int chains = 0;
    std::vector<double> d, lcms8, lcms16;
    double worstChainMean = 0;
    Worst worst;
};

// The accuracy aimed at on real colours, in every class: mean and 95th percentile no further
// from exact than LittleCMS's optimised 8-bit transform, the maximum within kGoalMax, no chain's
// mean above kGoalChainMean. Classes that miss it are reported.
constexpr double kGoalMax = 3.0, kGoalChainMean = 0.5;

char letter(Intent i)
{
    return "PRSA"[i & 3];
}

class AccuracyMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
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
    // Lab links have 41^3 nodes to build and one round; CMYK links 17^4 nodes, and four of the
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
        const bool cmyk = c.source == kCmyk || c.source == kCmykGs;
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
        const cmsUInt32Number in8 = s == kLab ? TYPE_Lab_8 : s == kCmyk || s == kCmykGs ? TYPE_CMYK_8 : TYPE_RGB_8;
        const cmsUInt32Number in16 = s == kLab ? TYPE_Lab_16 : s == kRgb16 ? TYPE_RGB_16 : 0;
        cmsHTRANSFORM opt8 = reference(k, display, in8, 0);
        cmsHTRANSFORM opt16 = in16 ? reference(k, display, in16, 0) : nullptr;
        ++r->chains;
        const std::size_t first = r->d.size();
        // LittleCMS's optimised transform of one input against its exact transform of the same
        // (possibly narrowed) input; exactIn null when that is the lattice's own colour.
        Lab refLab{};
        auto lcmsError = [&](cmsHTRANSFORM opt, const void* optIn, const void* exactIn, std::vector<double>* out) {
            uint16_t got[3], want[3];
            cmsDoTransform(opt, optIn, got, 1);
            if (exactIn)
                cmsDoTransform(t, exactIn, want, 1);
            out->push_back(deltaE2000(exactIn ? deviceLab(display, want) : refLab, deviceLab(display, got)));
        };
        const std::size_t n = s == kLab ? labLattice().size() : lattice(s).size();
        for (std::size_t i = 0; i < n; ++i) {
            uint16_t ref[3];
            VCEColor c{};
            char colour[64];
            if (s == kLab) {
                const Lab& lab = labLattice()[i];
                const cmsCIELab in{lab.L, lab.a, lab.b};
                cmsDoTransform(t, &in, ref, 1);
                refLab = deviceLab(display, ref);
                c = engineFromLab(lab);
                std::snprintf(colour, sizeof colour, "Lab %.0f %.0f %.0f", lab.L, lab.a, lab.b);
                // LittleCMS's 8-bit Lab: L* 100 at 255, a* and b* offset by 128; 16-bit: version 4.
                const uint8_t l8[3] = {static_cast<uint8_t>(std::lround(lab.L * 2.55)),
                                       static_cast<uint8_t>(std::lround(lab.a + 128)),
                                       static_cast<uint8_t>(std::lround(lab.b + 128))};
                const cmsCIELab at8{l8[0] / 2.55, l8[1] - 128.0, l8[2] - 128.0};
                lcmsError(opt8, l8, &at8, &r->lcms8);
                const uint16_t l16[3] = {static_cast<uint16_t>(std::lround(lab.L * 655.35)),
                                         static_cast<uint16_t>(std::lround((lab.a + 128) * 257)),
                                         static_cast<uint16_t>(std::lround((lab.b + 128) * 257))};
                const cmsCIELab at16{l16[0] / 655.35, l16[1] / 257.0 - 128, l16[2] / 257.0 - 128};
                lcmsError(opt16, l16, &at16, &r->lcms16);
            } else {
                const std::vector<uint16_t>& v = lattice(s)[i];
                cmsDoTransform(t, v.data(), ref, 1);
                refLab = deviceLab(display, ref);
                uint8_t v8[4];
                uint16_t at8[4];
                bool narrowed = false;
                for (std::size_t ch = 0; ch < v.size(); ++ch) {
                    v8[ch] = static_cast<uint8_t>((v[ch] + 128) / 257);
                    at8[ch] = static_cast<uint16_t>(v8[ch] * 257);
                    narrowed = narrowed || at8[ch] != v[ch];
                }
                lcmsError(opt8, v8, narrowed ? at8 : nullptr, &r->lcms8);
                if (opt16)
                    lcmsError(opt16, v.data(), nullptr, &r->lcms16);
                for (std::size_t ch = 0; ch < v.size(); ++ch)
                    c.channel[ch] = v[ch];
                if (s == kCmyk || s == kCmykGs)
                    std::snprintf(colour, sizeof colour, "CMYK %u %u %u %u", v[0], v[1], v[2], v[3]);
                else
                    std::snprintf(colour, sizeof colour, "RGB %u %u %u", v[0], v[1], v[2]);
            }
            link.match(&c);
            const uint16_t ours[3] = {static_cast<uint16_t>(c.channel[0]), static_cast<uint16_t>(c.channel[1]),
                                      static_cast<uint16_t>(c.channel[2])};
            const double dE = deltaE2000(refLab, deviceLab(display, ours));
            r->d.push_back(dE);
            if (dE > r->worst.dE) {
                r->worst.dE = dE;
                r->worst.chain = describe(k, display, s);
                r->worst.colour = colour;
                std::copy(ours, ours + 3, r->worst.ours);
                std::copy(ref, ref + 3, r->worst.ref);
            }
        }
        double sum = 0;
        for (std::size_t i = first; i < r->d.size(); ++i)
            sum += r->d[i];
        r->worstChainMean = std::max(r->worstChainMean, sum / static_cast<double>(r->d.size() - first));
        cmsDeleteTransform(t);
        cmsDeleteTransform(opt8);
        if (opt16)
            cmsDeleteTransform(opt16);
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

    // Every class of a source: runs its chains, prints its row (ours, then LittleCMS's optimised
    // 8-bit and 16-bit transforms) and checks ours against its bound.
    static void measure(Source s, Profile* sourceProfile)
    {
        if (s == kLab)
            std::printf("Lab lattice: %zu real colours\n", labLattice().size());
        std::printf("%-11s %-11s %2s %3s %4s %5s  %-20s %-20s %-20s %6s  %s\n", "source", "simulation", "pr", "ver",
                    "chns", "cols", "ours mean/p95/max", "LittleCMS opt 8-bit", "LittleCMS opt 16-bit", "chain",
                    "goal");
        std::vector<std::pair<Class, Result>> missed;
        Result all;
        for (int simulate = 0; simulate < 3; ++simulate)
            for (int proofs = 1; proofs <= 3; ++proofs)
                for (bool v4 : {false, true}) {
                    const Class c{s, simulate, proofs, v4};
                    Result r;
                    for (auto& [k, display] : chainsOf(c, sourceProfile))
                        run(k, *display, s, &r);
                    const Stats st = statistics(r.d), l8 = statistics(r.lcms8), l16 = statistics(r.lcms16);
                    const bool goal = st.mean <= l8.mean && st.p95 <= l8.p95 && st.max <= kGoalMax &&
                                      r.worstChainMean <= kGoalChainMean;
                    char peer16[32] = "-";
                    if (!r.lcms16.empty())
                        std::snprintf(peer16, sizeof peer16, "%.3f/%.3f/%.3f", l16.mean, l16.p95, l16.max);
                    std::printf("%-11s %-11s %2d %3s %4d %5zu  %.3f/%.3f/%.3f  %.3f/%.3f/%.3f  %-20s %6.3f  %s\n",
                                kSourceNames[s], kModeNames[simulate], proofs, v4 ? "v4" : "v2", r.chains,
                                r.d.size(), st.mean, st.p95, st.max, l8.mean, l8.p95, l8.max, peer16,
                                r.worstChainMean, goal ? "met" : "missed");
                    const Bound* b = boundOf(c);
                    if (b) {
                        EXPECT_LE(st.mean, b->mean) << r.worst.chain;
                        EXPECT_LE(st.p95, b->p95) << r.worst.chain;
                        EXPECT_LE(st.max, b->max) << r.worst.chain;
                    } else {
                        ADD_FAILURE() << "no bound for this class";
                    }
                    all.chains += r.chains;
                    all.d.insert(all.d.end(), r.d.begin(), r.d.end());
                    all.lcms8.insert(all.lcms8.end(), r.lcms8.begin(), r.lcms8.end());
                    all.lcms16.insert(all.lcms16.end(), r.lcms16.begin(), r.lcms16.end());
                    all.worstChainMean = std::max(all.worstChainMean, r.worstChainMean);
                    if (!goal)
                        missed.emplace_back(c, std::move(r));
                }
        const Stats st = statistics(all.d), l8 = statistics(all.lcms8), l16 = statistics(all.lcms16);
        std::printf("%s, %d chains: ours %.3f/%.3f/%.3f, LittleCMS optimised 8-bit %.3f/%.3f/%.3f", kSourceNames[s],
                    all.chains, st.mean, st.p95, st.max, l8.mean, l8.p95, l8.max);
        if (!all.lcms16.empty())
            std::printf(", 16-bit %.3f/%.3f/%.3f", l16.mean, l16.p95, l16.max);
        std::printf("; worst chain mean %.3f\n", all.worstChainMean);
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
// measured (in the comment: mean, 95th percentile, maximum), never above the bound before. RGB
// links through table profiles are sampled at 33 points an input (at 17 they were about twice
// as far from exact as LittleCMS's optimised transform, and one class reached 3.1), CMYK links at
// 17 (level with it) and Lab links at 41 (at 33 a little above it); a press as the destination of a
// compensation has its black fitted from a round trip of greys. Colours cross between Lab and
// XYZ profiles in doubles: through the integer conversions the chain itself, before any
// interpolation, was 0.06–0.15 from exact for CMYK sources. Six maxima of 16-bit RGB classes rose
// with that (one colour each, at a press's gamut edge in the shadows, where the grid's cell
// bends; LittleCMS's optimised transforms reach 2.3 there too): 1.20 → 1.33, 1.83 → 2.57,
// 1.03 → 1.14, 0.88 → 1.00, 1.05 → 1.18, 1.23 → 1.37.
// clang-format off
const Bound kBounds[] = {
    {{kRgb8, 0, 1, false}, 0.10, 0.32, 0.79}, // 0.089 0.286 0.711
    {{kRgb8, 0, 1, true}, 0.04, 0.16, 0.60}, // 0.034 0.143 0.543
    {{kRgb8, 0, 2, false}, 0.14, 0.33, 1.04}, // 0.125 0.297 0.939
    {{kRgb8, 0, 2, true}, 0.10, 0.29, 0.87}, // 0.090 0.259 0.784
    {{kRgb8, 0, 3, false}, 0.17, 0.42, 1.22}, // 0.150 0.377 1.105
    {{kRgb8, 0, 3, true}, 0.12, 0.33, 1.42}, // 0.108 0.291 1.390
    {{kRgb8, 1, 1, false}, 0.10, 0.29, 0.72}, // 0.083 0.263 0.652
    {{kRgb8, 1, 1, true}, 0.04, 0.16, 0.54}, // 0.032 0.137 0.489
    {{kRgb8, 1, 2, false}, 0.13, 0.31, 1.14}, // 0.118 0.277 1.028
    {{kRgb8, 1, 2, true}, 0.10, 0.28, 0.77}, // 0.085 0.247 0.696
    {{kRgb8, 1, 3, false}, 0.16, 0.39, 0.89}, // 0.140 0.348 0.804
    {{kRgb8, 1, 3, true}, 0.12, 0.31, 1.04}, // 0.105 0.279 0.940
    {{kRgb8, 2, 1, false}, 0.09, 0.27, 0.69}, // 0.079 0.246 0.625
    {{kRgb8, 2, 1, true}, 0.04, 0.16, 0.54}, // 0.032 0.138 0.482
    {{kRgb8, 2, 2, false}, 0.13, 0.31, 0.83}, // 0.114 0.275 0.750
    {{kRgb8, 2, 2, true}, 0.10, 0.27, 0.74}, // 0.083 0.237 0.667
    {{kRgb8, 2, 3, false}, 0.15, 0.37, 0.96}, // 0.135 0.329 0.871
    {{kRgb8, 2, 3, true}, 0.11, 0.30, 1.09}, // 0.100 0.269 0.989
    {{kRgb16, 0, 1, false}, 0.12, 0.41, 1.66}, // 0.109 0.366 1.546
    {{kRgb16, 0, 1, true}, 0.06, 0.28, 1.53}, // 0.054 0.249 1.485
    {{kRgb16, 0, 2, false}, 0.16, 0.44, 1.33}, // 0.138 0.398 1.204
    {{kRgb16, 0, 2, true}, 0.13, 0.42, 1.83}, // 0.114 0.378 1.718
    {{kRgb16, 0, 3, false}, 0.18, 0.50, 1.21}, // 0.157 0.447 1.095
    {{kRgb16, 0, 3, true}, 0.15, 0.47, 2.57}, // 0.133 0.423 2.328
    {{kRgb16, 1, 1, false}, 0.11, 0.35, 1.14}, // 0.095 0.316 1.034
    {{kRgb16, 1, 1, true}, 0.06, 0.23, 1.11}, // 0.047 0.206 1.004
    {{kRgb16, 1, 2, false}, 0.14, 0.39, 1.00}, // 0.124 0.353 0.902
    {{kRgb16, 1, 2, true}, 0.11, 0.35, 1.11}, // 0.100 0.316 1.023
    {{kRgb16, 1, 3, false}, 0.16, 0.44, 1.11}, // 0.142 0.392 1.030
    {{kRgb16, 1, 3, true}, 0.14, 0.41, 1.26}, // 0.121 0.371 1.173
    {{kRgb16, 2, 1, false}, 0.11, 0.34, 1.18}, // 0.091 0.302 1.066
    {{kRgb16, 2, 1, true}, 0.06, 0.23, 1.10}, // 0.048 0.204 0.998
    {{kRgb16, 2, 2, false}, 0.14, 0.38, 0.86}, // 0.121 0.341 0.849
    {{kRgb16, 2, 2, true}, 0.11, 0.36, 1.10}, // 0.098 0.320 1.030
    {{kRgb16, 2, 3, false}, 0.16, 0.42, 1.37}, // 0.137 0.376 1.238
    {{kRgb16, 2, 3, true}, 0.13, 0.40, 1.27}, // 0.115 0.359 1.203
    {{kCmyk, 0, 1, false}, 0.13, 0.32, 0.84}, // 0.114 0.287 0.762
    {{kCmyk, 0, 1, true}, 0.10, 0.29, 1.51}, // 0.088 0.260 1.382
    {{kCmyk, 0, 2, false}, 0.17, 0.39, 1.14}, // 0.146 0.352 1.031
    {{kCmyk, 0, 2, true}, 0.16, 0.37, 1.84}, // 0.137 0.335 1.671
    {{kCmyk, 0, 3, false}, 0.20, 0.49, 1.07}, // 0.173 0.443 0.967
    {{kCmyk, 0, 3, true}, 0.19, 0.48, 1.88}, // 0.166 0.432 1.759
    {{kCmyk, 1, 1, false}, 0.11, 0.27, 0.56}, // 0.094 0.240 0.501
    {{kCmyk, 1, 1, true}, 0.10, 0.28, 1.80}, // 0.083 0.246 1.635
    {{kCmyk, 1, 2, false}, 0.14, 0.35, 0.66}, // 0.122 0.317 0.599
    {{kCmyk, 1, 2, true}, 0.15, 0.39, 1.57}, // 0.131 0.348 1.464
    {{kCmyk, 1, 3, false}, 0.18, 0.46, 0.92}, // 0.155 0.413 0.847
    {{kCmyk, 1, 3, true}, 0.18, 0.47, 1.79}, // 0.156 0.422 1.706
    {{kCmyk, 2, 1, false}, 0.11, 0.28, 0.54}, // 0.093 0.252 0.498
    {{kCmyk, 2, 1, true}, 0.10, 0.29, 1.51}, // 0.088 0.260 1.373
    {{kCmyk, 2, 2, false}, 0.14, 0.34, 0.68}, // 0.120 0.303 0.617
    {{kCmyk, 2, 2, true}, 0.14, 0.36, 1.53}, // 0.121 0.324 1.420
    {{kCmyk, 2, 3, false}, 0.18, 0.46, 0.86}, // 0.156 0.411 0.802
    {{kCmyk, 2, 3, true}, 0.16, 0.40, 1.71}, // 0.145 0.359 1.618
    {{kLab, 0, 1, false}, 0.16, 0.41, 0.98}, // 0.138 0.372 0.889
    {{kLab, 0, 1, true}, 0.09, 0.25, 0.71}, // 0.081 0.225 0.645
    {{kLab, 0, 2, false}, 0.21, 0.49, 1.13}, // 0.188 0.440 1.021
    {{kLab, 0, 2, true}, 0.16, 0.40, 1.11}, // 0.144 0.361 1.005
    {{kLab, 0, 3, false}, 0.25, 0.53, 1.38}, // 0.222 0.481 1.253
    {{kLab, 0, 3, true}, 0.20, 0.47, 1.18}, // 0.177 0.427 1.068
    {{kLab, 1, 1, false}, 0.14, 0.38, 0.77}, // 0.127 0.341 0.700
    {{kLab, 1, 1, true}, 0.09, 0.22, 0.71}, // 0.074 0.199 0.644
    {{kLab, 1, 2, false}, 0.20, 0.46, 1.42}, // 0.177 0.410 1.283
    {{kLab, 1, 2, true}, 0.16, 0.41, 0.72}, // 0.142 0.364 0.654
    {{kLab, 1, 3, false}, 0.24, 0.51, 1.00}, // 0.211 0.462 0.902
    {{kLab, 1, 3, true}, 0.19, 0.44, 1.21}, // 0.171 0.396 1.091
    {{kLab, 2, 1, false}, 0.14, 0.37, 0.74}, // 0.122 0.330 0.667
    {{kLab, 2, 1, true}, 0.09, 0.22, 0.71}, // 0.074 0.195 0.637
    {{kLab, 2, 2, false}, 0.19, 0.45, 0.94}, // 0.172 0.401 0.852
    {{kLab, 2, 2, true}, 0.16, 0.39, 0.69}, // 0.138 0.352 0.623
    {{kLab, 2, 3, false}, 0.23, 0.51, 1.13}, // 0.209 0.460 1.022
    {{kLab, 2, 3, true}, 0.18, 0.42, 1.05}, // 0.163 0.376 0.946
    {{kCmykGs, 0, 1, false}, 0.12, 0.29, 0.86}, // 0.105 0.257 0.774
    {{kCmykGs, 0, 1, true}, 0.11, 0.31, 1.85}, // 0.093 0.281 1.678
    {{kCmykGs, 0, 2, false}, 0.16, 0.35, 0.80}, // 0.141 0.315 0.719
    {{kCmykGs, 0, 2, true}, 0.16, 0.36, 2.39}, // 0.137 0.321 2.218
    {{kCmykGs, 0, 3, false}, 0.19, 0.42, 0.88}, // 0.166 0.380 0.814
    {{kCmykGs, 0, 3, true}, 0.19, 0.44, 2.26}, // 0.166 0.400 2.137
    {{kCmykGs, 1, 1, false}, 0.11, 0.25, 0.62}, // 0.091 0.226 0.555
    {{kCmykGs, 1, 1, true}, 0.09, 0.27, 2.36}, // 0.079 0.238 2.164
    {{kCmykGs, 1, 2, false}, 0.14, 0.32, 0.70}, // 0.120 0.287 0.660
    {{kCmykGs, 1, 2, true}, 0.14, 0.35, 1.73}, // 0.126 0.314 1.572
    {{kCmykGs, 1, 3, false}, 0.17, 0.43, 0.79}, // 0.154 0.382 0.717
    {{kCmykGs, 1, 3, true}, 0.17, 0.44, 1.89}, // 0.154 0.398 1.771
    {{kCmykGs, 2, 1, false}, 0.10, 0.25, 0.62}, // 0.088 0.222 0.561
    {{kCmykGs, 2, 1, true}, 0.10, 0.30, 1.84}, // 0.090 0.269 1.671
    {{kCmykGs, 2, 2, false}, 0.13, 0.30, 0.61}, // 0.114 0.269 0.552
    {{kCmykGs, 2, 2, true}, 0.14, 0.34, 1.61}, // 0.121 0.302 1.481
    {{kCmykGs, 2, 3, false}, 0.17, 0.41, 0.84}, // 0.146 0.370 0.762
    {{kCmykGs, 2, 3, true}, 0.17, 0.42, 1.82}, // 0.149 0.373 1.688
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

TEST_F(AccuracyMatrix, GhostscriptCmykChains)
{
    measure(kCmykGs, gsDefault);
}

TEST_F(AccuracyMatrix, LabChains)
{
    measure(kLab, nullptr);
}

} // namespace

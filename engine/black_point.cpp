#include "engine/black_point.h"

#include "engine/gray_profile.h"
#include "engine/matrix_profile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vemora::cms::vemICC::nsp_VCE {

namespace {

constexpr double kThird = 0.3333333333333333;
const Matrix33 kBradford(0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296);

// Y of a lightness, and X, Z of the neutral grey with that Y (CIE 1976, D50).
double yOfL(double L)
{
    return L > 8 ? std::pow((L + 16) * 0.008620689655172414, 3) : L * 0.0011070519207350825;
}

double fOf(double y)
{
    return y > 0.008856 ? std::pow(y, kThird) : 7.787 * y + 0.13793103448275862;
}

double fromF(double f, double white)
{
    return f > 0.206893034422964 ? white * f * f * f : white * (f - 0.13793103448275862) * 0.1284191601386927;
}

void neutralGrey(const double* black, double* grey)
{
    const double y = black[1];
    const double L = y > 0.008856 ? 116 * std::pow(y, kThird) - 16 : 903.3 * y;
    grey[1] = yOfL(L);
    const double f = fOf(grey[1]);
    grey[0] = fromF(f, kD50[0]);
    grey[2] = fromF(f, kD50[2]);
}

Matrix33 adaptation(const double* from, const double* to)
{
    double bf[3], bt[3];
    D3_Vertex_hmup_Matrix(bf, from, kBradford);
    D3_Vertex_hmup_Matrix(bt, to, kBradford);
    const Matrix33 d(bt[0] / bf[0], 0, 0, 0, bt[1] / bf[1], 0, 0, 0, bt[2] / bf[2]);
    Matrix33 inv, t, r;
    Matrix_Inverse(inv, kBradford);
    Matrix33_mulitple(t, d, kBradford);
    Matrix33_mulitple(r, inv, t);
    return r;
}

int32_t fixedOf(double v)
{
    const double f = v * 65536.0;
    return !(f == f) ? 0 : f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
}

// Lab (doubles) through a profile into its device at `intent` and back at relative colorimetry.
void roundTrip(const BaseProfile* profile, Intent intent, const double* lab, double* out)
{
    VCEColor c{};
    c.colorSpace = kLabSpace;
    c.channel[0] = static_cast<int32_t>(std::lround(std::clamp(lab[0], 0.0, 100.0) * 655.35));
    c.channel[1] = static_cast<int32_t>(std::lround(lab[1] * 256 + 32768));
    c.channel[2] = static_cast<int32_t>(std::lround(lab[2] * 256 + 32768));
    profile->match(&c, intent);
    profile->match(&c, kIntentRelative);
    if (c.colorSpace == kXYZSpace)
        VCEXYZ_to_VCELab(c, &c);
    out[0] = c.channel[0] * 0.0015259021896696422;
    out[1] = c.channel[1] * 0.00390625 - 128;
    out[2] = c.channel[2] * 0.00390625 - 128;
}

// The vertex of the least-squares parabola y = a x² + b x + c through the points, held to
// 0 … 50 (0 where there is none).
double quadraticRoot(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() < 4)
        return 0;
    double s[5] = {}, t[3] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        double p = 1;
        for (int k = 0; k < 5; ++k, p *= x[i]) {
            s[k] += p;
            if (k < 3)
                t[k] += y[i] * p;
        }
    }
    const Matrix33 m(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                       m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                       m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    if (std::fabs(det) < 1e-12)
        return 0;
    Matrix33 inv;
    Matrix_Inverse(inv, m);
    double r[3];
    D3_Vertex_hmup_Matrix(r, t, inv);
    const double c = r[0], b = r[1], a = r[2];
    if (std::fabs(a) < 1e-10)
        return std::fabs(b) < 1e-10 ? 0 : std::clamp(-c / b, 0.0, 50.0);
    const double d = b * b - 4 * a * c;
    return d <= 0 ? 0 : std::clamp((-b + std::sqrt(d)) / (2 * a), 0.0, 50.0);
}

} // namespace

bool BlackPointCompensation::destinationBlack(double* lab, const BaseProfile* profile, Intent intent, const double* initial)
{
    // ISO 18619: a ramp of greys into the press at the intent and out at relative colorimetry;
    // where the round trip is not straight through the midtones, the black is where a parabola
    // fitted to its shadows meets the floor (a press's rendering bends into its black, which a
    // single round trip of PCS black would take for the black itself).
    const bool relative = intent == kIntentRelative;
    const double a0 = relative ? std::clamp(initial[1], -50.0, 50.0) : 0;
    const double b0 = relative ? std::clamp(initial[2], -50.0, 50.0) : 0;
    constexpr int kSteps = 256;
    std::vector<double> in(kSteps), out(kSteps);
    for (int l = 0; l < kSteps; ++l) {
        const double g[3] = {l * 100.0 / (kSteps - 1), a0, b0};
        double r[3];
        roundTrip(profile, intent, g, r);
        in[static_cast<std::size_t>(l)] = g[0];
        out[static_cast<std::size_t>(l)] = r[0];
    }
    for (int l = kSteps - 2; l > 0; --l)
        out[static_cast<std::size_t>(l)] = std::min(out[static_cast<std::size_t>(l)], out[static_cast<std::size_t>(l) + 1]);
    const double lo = out.front(), hi = out.back();
    if (!(lo < hi))
        return false;
    if (relative) {
        bool straight = true;
        for (int l = 0; l < kSteps; ++l)
            straight = straight && (in[static_cast<std::size_t>(l)] <= lo + 0.2 * (hi - lo) ||
                                    std::fabs(in[static_cast<std::size_t>(l)] - out[static_cast<std::size_t>(l)]) < 4.0);
        if (straight) {
            std::copy(initial, initial + 3, lab);
            return true;
        }
    }
    const double from = relative ? 0.1 : 0.03, to = relative ? 0.5 : 0.25;
    std::vector<double> x, y;
    for (int l = 0; l < kSteps; ++l) {
        const double f = (out[static_cast<std::size_t>(l)] - lo) / (hi - lo);
        if (f >= from && f < to) {
            x.push_back(in[static_cast<std::size_t>(l)]);
            y.push_back(f);
        }
    }
    if (x.size() < 3)
        return false;
    lab[0] = quadraticRoot(x, y);
    lab[1] = a0;
    lab[2] = b0;
    return true;
}

void BlackPointCompensation::estimateBlackPoint(double* xyz, const BaseProfile* profile, Intent intent, Role role)
{
    // A version 4 table's perceptual and saturation renderings are built on the reference black;
    // a matrix or grey profile (curves only) has no such rendering and keeps its own darkest colour.
    const bool curvesOnly = dynamic_cast<const MatrixProfile*>(profile) || dynamic_cast<const GrayProfile*>(profile);
    if (usesPerceptualReferenceBlack(*profile, intent) && !curvesOnly) {
        for (int i = 0; i < 3; ++i)
            xyz[i] = kPerceptualReferenceBlack[i];
        return;
    }
    VCEColor c{};
    const bool cmyk = profile->getDCSColor() == colorModeCMYK;
    // Device black of the spaces whose black is all channels at 0 (the darkest colorant of
    // a grey device is its value 0).
    if (profile->getDCSColor() == colorModeRGB || profile->getDCSColor() == colorModeGray) {
        c.colorSpace = profile->getDCSColor() == colorModeRGB ? kRGBSpace : kGraySpace;
        profile->match(&c, intent);
    } else if (cmyk && !curvesOnly && (role == Role::source || intent == kIntentRelative)) {
        if (intent == kIntentRelative) {
            // The perceptual black: PCS black into the press at perceptual (a version 4 table
            // there starts from the reference black, its rendering's black) and out at relative.
            c.colorSpace = kLabSpace;
            c.channel[1] = c.channel[2] = 32768;
            if (usesPerceptualReferenceBlack(*profile, kIntentPerceptual)) {
                c.colorSpace = kXYZSpace;
                for (int i = 0; i < 3; ++i)
                    c.channel[i] = static_cast<int32_t>(std::lround(kPerceptualReferenceBlack[i] * 65536));
            }
            profile->match(&c, kIntentPerceptual);
        } else {
            c.colorSpace = kCMYKSpace;
            for (int i = 0; i < 4; ++i)
                c.channel[i] = 65535;
        }
        profile->match(&c, intent);
        if (c.colorSpace == kXYZSpace)
            VCEXYZ_to_VCELab(c, &c);
        // Neutral (the compensation keeps only Y) and no lighter than L* 50.
        c.channel[0] = std::min<int32_t>(c.channel[0], 32768);
        if (role == Role::destination) {
            const double initial[3] = {c.channel[0] * 0.0015259021896696422, c.channel[1] * 0.00390625 - 128,
                                       c.channel[2] * 0.00390625 - 128};
            double lab[3];
            if (destinationBlack(lab, profile, intent, initial)) {
                c.colorSpace = kLabSpace;
                c.channel[0] = static_cast<int32_t>(std::lround(lab[0] * 655.35));
                c.channel[1] = static_cast<int32_t>(std::lround(lab[1] * 256 + 32768));
                c.channel[2] = static_cast<int32_t>(std::lround(lab[2] * 256 + 32768));
            }
        }
    } else if (cmyk && !curvesOnly) {
        // A press as the destination at perceptual or saturation: from PCS black.
        const double initial[3] = {0, 0, 0};
        double lab[3];
        c.colorSpace = kLabSpace;
        c.channel[1] = c.channel[2] = 32768;
        if (destinationBlack(lab, profile, intent, initial)) {
            c.channel[0] = static_cast<int32_t>(std::lround(lab[0] * 655.35));
        } else {
            // Nothing to fit: the press's darkest colour, PCS black there and back at relative
            // colorimetry (the rendering at the intent bends too little or too much to judge).
            profile->match(&c, kIntentRelative);
            profile->match(&c, kIntentRelative);
        }
    } else {
        c.colorSpace = kLabSpace;
        c.channel[0] = 0;
        c.channel[1] = 32768;
        c.channel[2] = 32768;
        profile->match(&c, intent);
        profile->match(&c, intent);
    }
    if (c.colorSpace == kLabSpace) {
        const double L = c.channel[0] * 0.0015259021896696422;
        const double a = c.channel[1] * 0.00390625 - 128;
        const double b = c.channel[2] * 0.00390625 - 128;
        const double fy = fOf(yOfL(L));
        xyz[1] = yOfL(L);
        xyz[0] = fromF(fy + 0.002 * a, kD50[0]);
        xyz[2] = fromF(fy - 0.005 * b, kD50[2]);
    } else {
        for (int i = 0; i < 3; ++i)
            xyz[i] = c.channel[i] * (1.0 / 65536.0);
    }
}

void BlackPointCompensation::calc_BPC_factor(Matrix33* F, double* o, const double* w1, const double* b1,
                                             const double* w2, const double* w3, const double* b2, const double* w4)
{
    const Matrix33 a1 = adaptation(w1, w2), a2 = adaptation(w3, w4);
    double s[3], d[3];
    D3_Vertex_hmup_Matrix(s, b1, a1);
    D3_Vertex_hmup_Matrix(d, b2, a2);
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double den = s[i] - w2[i];
        // A black as light as white in some channel (no real profile) leaves that channel alone.
        if (den == 0.0) {
            f[i] = 1.0;
            o[i] = 0.0;
            continue;
        }
        f[i] = (d[i] - w4[i]) / den;
        o[i] = -w4[i] * (d[i] - s[i]) / den;
    }
    *F = Matrix33(f[0], 0, 0, 0, f[1], 0, 0, 0, f[2]);
}

void BlackPointCompensation::init(const double* sourceBlack, const double* targetBlack)
{
    double ns[3], nt[3], o[3];
    neutralGrey(sourceBlack, ns);
    neutralGrey(targetBlack, nt);
    Matrix33 F;
    calc_BPC_factor(&F, o, kD50, ns, kD50, kD50, nt, kD50);
    for (int i = 0; i < 9; ++i)
        factor.m[i] = 0;
    for (int i = 0; i < 3; ++i) {
        factor.m[4 * i] = fixedOf(F(i, i));
        offset[i] = fixedOf(o[i]);
    }
}

void BlackPointCompensation::init(const BaseProfile* source, Intent sourceIntent, const BaseProfile* target, Intent targetIntent)
{
    double s[3], t[3];
    estimateBlackPoint(s, source, sourceIntent, Role::source);
    estimateBlackPoint(t, target, targetIntent, Role::destination);
    init(s, t);
}

void BlackPointCompensation::apply(VCEColor* c) const
{
    const long in[3] = {c->channel[0], c->channel[1], c->channel[2]};
    long out[3];
    factor.mul(out, in);
    for (int i = 0; i < 3; ++i)
        c->channel[i] = static_cast<int32_t>(clipDomain(out[i] + offset[i], getFixed(-0.5), getFixed(3.5)));
}

} // namespace vemora::cms::vemICC::nsp_VCE

#include "engine/gray_profile.h"

#include "engine/clut_profile.h"
#include "engine/matrix_profile.h"
#include "icc/profile.h"

#include <cmath>
#include <vector>

namespace vemora::cms::vemICC::nsp_VCE {

bool isGrayTRCProfile(const ICCProfile& p)
{
    return p.header.getDCSColor() == colorModeGray && p.getTagById(Signature(sig("kTRC"))) != nullptr;
}

void GrayProfile::setProfile(const ICCProfile& p)
{
    try {
        fwdTRC.prepare(15);
        invTRC.prepare(15);
        MatrixProfile::assignCurve(&fwdTRC, &invTRC, p.getTagById(Signature(sig("kTRC"))));
        double wtpt[3], chad[3];
        CLUTProfile::mediaWhites(p, wtpt, chad);
        CLUTProfile::calcMediaWhite(wtptScale, wtptInvScale, wtpt);
        CLUTProfile::calcMediaWhite(chadScale, chadInvScale, chad);
        setMediaWhiteByChromaticAdaptation(false);
        dcsColor = p.header.getDCSColor();
        pcsColor = p.header.getPCSColor();
        if (pcsColor != colorModeLab)
            pcsColor = colorModeXYZ;
        toY = &fwdTRC;
        fromY = &invTRC;
        if (pcsColor == colorModeLab) {
            // Y of the curve's L* (CIE 1976) at 4096 device values, and its inverse.
            constexpr int kSamples = 4096;
            std::vector<double> y(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                const double L = fwdTRC.eval(static_cast<uint32_t>(i * 65535.0 / (kSamples - 1))) * (100.0 / 65535);
                const double f = (L + 16) / 116;
                y[static_cast<std::size_t>(i)] = L > 8 ? f * f * f : L * 27 / 24389;
            }
            labToY.prepare(15);
            labFromY.prepare(15);
            getTRCurveBySamples(&labToY, &labFromY, y, 0, 1);
            toY = &labToY;
            fromY = &labFromY;
        }
    } catch (...) {
        throw Exception(2);
    }
}

void GrayProfile::setMediaWhiteByChromaticAdaptation(bool on)
{
    useChadWhite = on;
    curScale = on ? chadScale : wtptScale;
    curInvScale = on ? chadInvScale : wtptInvScale;
}

namespace {

int32_t clip16(int64_t v)
{
    return static_cast<int32_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

} // namespace

void GrayProfile::match(VCEColor* c, Intent intent) const
{
    const bool absolute = intent == kIntentAbsolute;
    if (isPCS(*c)) {
        if (absolute) {
            if (c->colorSpace == kLabSpace)
                VCELab_to_VCEXYZ(*c, c);
            scaleXYZ(c, curInvScale);
        }
        // The PCS value on the neutral axis: L* straight through the curve's inverse when the
        // curve gives L* and L* is what came; else Y (relative to D50 white).
        int32_t v;
        if (pcsColor == colorModeLab && c->colorSpace == kLabSpace) {
            v = static_cast<int32_t>(invTRC.eval(static_cast<uint32_t>(clip16(c->channel[0]))));
        } else {
            if (c->colorSpace == kLabSpace)
                VCELab_to_VCEXYZ(*c, c);
            v = static_cast<int32_t>(fromY->eval(static_cast<uint32_t>(clip16(c->channel[1]))));
        }
        c->channel[0] = v;
        c->channel[1] = c->channel[2] = 0;
        c->colorSpace = kGraySpace;
        return;
    }
    c->channel[0] = static_cast<int32_t>(toY->eval(static_cast<uint32_t>(clip16(c->channel[0]))));
    matchFromLinear(c, intent);
}

void GrayProfile::matchFromLinear(VCEColor* c, Intent intent) const
{
    const int64_t y = clip16(c->channel[0]);
    // The D50 white scaled by Y, rounded: a truncated X or Z of a dark grey is a visible tint
    // (a few units of Y make it).
    static const int64_t wx = std::llround(kD50[0] * 65536), wz = std::llround(kD50[2] * 65536);
    c->channel[0] = static_cast<int32_t>((y * wx + 32768) >> 16);
    c->channel[1] = static_cast<int32_t>(y);
    c->channel[2] = static_cast<int32_t>((y * wz + 32768) >> 16);
    c->colorSpace = kXYZSpace;
    if (intent == kIntentAbsolute)
        scaleXYZ(c, curScale);
}

} // namespace vemora::cms::vemICC::nsp_VCE

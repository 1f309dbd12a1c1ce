#pragma once
// Grey profiles ('GRAY' data colour space with a 'kTRC' tag, no tables): one device value on the
// neutral axis of the PCS. As ICC.1 defines the grey model, the curve gives Y of an XYZ connection
// space or L* of a Lab one; PCS to device takes that Y or L* through the curve's inverse and
// ignores the rest. Device to PCS always answers XYZ (X and Z those of D50 white scaled like Y):
// for a Lab connection space the curve is composed with L* to Y once, at set-up, so a grey stays
// exactly neutral instead of passing through the integer Lab to XYZ conversion.
#include "engine/base_profile.h"
#include "engine/tone_curve.h"

namespace vemora::cms::vemICC::nsp_VCE {

class GrayProfile : public BaseProfile {
public:
    GrayProfile() = default;

    // Throws Exception 2 when the profile has no usable 'kTRC' (after the curve's own code).
    void setProfile(const ICCProfile& p) override;
    using BaseProfile::match;
    void match(VCEColor* c, Intent intent) const override;
    long getInputAccept() const override { return 3; }
    long getOutputAccept() const override { return 3; }
    long getAChannel() const override { return 1; }
    long getBChannel() const override { return 3; }
    void setMediaWhiteByChromaticAdaptation(bool on) override;

    // Device to PCS after the curve, for a link that applies the curve itself: Y (0 … 65535,
    // as linearCurve gives it) to XYZ.
    void matchFromLinear(VCEColor* c, Intent intent) const;
    const TRCurve& linearCurve() const { return *toY; }

    const TRCurve& forwardCurve() const { return fwdTRC; }
    const TRCurve& inverseCurve() const { return invTRC; }

private:
    // The curve and its inverse (device to Y or L*), and device to Y and back for a Lab
    // connection space.
    TRCurve fwdTRC, invTRC;
    TRCurve labToY, labFromY;
    const TRCurve* toY = &fwdTRC;
    const TRCurve* fromY = &invTRC;
    int32_t wtptScale[3] = {65536, 65536, 65536}, wtptInvScale[3] = {65536, 65536, 65536};
    int32_t chadScale[3] = {65536, 65536, 65536}, chadInvScale[3] = {65536, 65536, 65536};
    const int32_t* curScale = wtptScale;
    const int32_t* curInvScale = wtptInvScale;
};

// A profile the grey model serves: 'GRAY' data colour space and a 'kTRC' tag.
bool isGrayTRCProfile(const ICCProfile& p);

} // namespace vemora::cms::vemICC::nsp_VCE

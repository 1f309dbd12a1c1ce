#pragma once
// Matrix/TRC RGB profiles: three tone curves and a 3 × 3 matrix, all precomputed in fixed point.
// A conversion is three table lookups and one s15.16 matrix product.
#include "engine/base_profile.h"
#include "engine/tone_curve.h"

namespace vemora::cms::vemICC {
class Tag;
}

namespace vemora::cms::vemICC::nsp_VCE {

class MatrixProfile : public BaseProfile {
public:
    MatrixProfile() = default;

    void setProfile(const ICCProfile& p) override;
    using BaseProfile::match;
    void match(VCEColor* c, Intent intent) const override;
    long getInputAccept() const override { return 3; }
    long getOutputAccept() const override { return 3; }
    long getAChannel() const override { return 3; }
    long getBChannel() const override { return 3; }
    void setMediaWhiteByChromaticAdaptation(bool on) override;

    void assignMatrix(const ICCProfile& p);
    static void getXYZByXYZType(double* xyz, const ICCProfile& p, unsigned long tagSignature);
    static void setAbsoluteMatrix(Fixed_Matrix33* fwd, Fixed_Matrix33* inv, const double* white, const double* r,
                                  const double* g, const double* b);
    static void convertMatrix33ToFixedMatrix33(const Matrix33& m, Fixed_Matrix33* out);
    static void assignCurve(TRCurve* fwd, TRCurve* inv, const Tag* tag);

    // The two halves of match around the tone curves, for a link that applies the curves itself:
    // linear device values (0 … 65535) to PCS XYZ, and PCS to linear device values (held to
    // 0 … 65535 unless clip is false).
    void matchFromLinear(VCEColor* c, Intent intent) const;
    void matchToLinear(VCEColor* c, Intent intent, bool clip = true) const;

    const TRCurve& forwardCurve(int i) const { return fwdTRC[i]; }
    const TRCurve& inverseCurve(int i) const { return invTRC[i]; }

    Fixed_Matrix33 fwdMatrix{}, invMatrix{};
    const Fixed_Matrix33* absFwd = &wtptFwd;
    const Fixed_Matrix33* absInv = &wtptInv;
    Fixed_Matrix33 wtptFwd{}, wtptInv{};
    Fixed_Matrix33 chadFwd{}, chadInv{};

private:
    // Device to PCS and back at the intent: the absolute pair for ICC-absolute colorimetry.
    const Fixed_Matrix33& forwardMatrix(Intent intent) const { return intent == kIntentAbsolute ? *absFwd : fwdMatrix; }
    const Fixed_Matrix33& inverseMatrix(Intent intent) const { return intent == kIntentAbsolute ? *absInv : invMatrix; }

    TRCurve fwdTRC[3];
    TRCurve invTRC[3];
};

} // namespace vemora::cms::vemICC::nsp_VCE

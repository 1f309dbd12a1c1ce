#pragma once
// Table-based profiles (printers, presses, LUT RGB, Lab and abstract profiles): one LUT
// converter per AToB/BToA tag, missing intents filled from the tags present, ICC-absolute
// colorimetry by scaling XYZ with the media white.
#include "engine/base_profile.h"
#include "engine/clut_converter.h"

namespace vemora::cms::vemICC::nsp_VCE {

// XYZ scaled per channel by s15.16 factors (the media white of absolute colorimetry), negative
// results clipped to 0.
void scaleXYZ(VCEColor* c, const int32_t* s);

class CLUTProfile : public BaseProfile {
public:
    CLUTProfile() = default;

    void setProfile(const ICCProfile& p) override;
    void setIntent(Intent i) override;
    // At the stored intent; one outside the ICC's four keeps the tables of the last of the four
    // set.
    void match(VCEColor* c) const override;
    void match(VCEColor* c, Intent intent) const override;
    long getInputAccept() const override { return inputAccept; }
    long getOutputAccept() const override { return outputAccept; }
    long getAChannel() const override { return aChannel; }
    long getBChannel() const override { return bChannel; }
    void setMediaWhiteByChromaticAdaptation(bool on) override;

    bool setupCLUT(CLUTConverter* conv, const Tag* tag);
    static void dispatchCLUT(CLUTConverter* c0, CLUTConverter* c1, CLUTConverter* c2);
    void determineMatchMode();
    void prepareAbsolute(const ICCProfile& p);
    static void calcMediaWhite(int32_t* scale, int32_t* invScale, const double* white);
    // The media white of the 'wtpt' tag (D50 for a version 2 display profile or without the
    // tag) and the one derived through the 'chad' tag (the former without one).
    static void mediaWhites(const ICCProfile& p, double* wtpt, double* chad);

    const CLUTConverter& converter(int i) const { return converters[i]; }
    const int32_t* scale() const { return curScale; }
    const int32_t* inverseScale() const { return curInvScale; }
    bool hasAToB() const { return hasA2B; }
    bool hasBToA() const { return hasB2A; }

private:
    CLUTConverter converters[6];
    int32_t inputAccept = 0, outputAccept = 0;
    bool hasA2B = false, hasB2A = false;
    int32_t wtptScale[3] = {65536, 65536, 65536}, wtptInvScale[3] = {65536, 65536, 65536};
    int32_t chadScale[3] = {65536, 65536, 65536}, chadInvScale[3] = {65536, 65536, 65536};
    const int32_t* curScale = wtptScale;
    const int32_t* curInvScale = wtptInvScale;
    int32_t aChannel = 0, bChannel = 0;
    // The last intent of the four set, for the one-argument match.
    Intent tableIntent = kIntentRelative;
};

} // namespace vemora::cms::vemICC::nsp_VCE

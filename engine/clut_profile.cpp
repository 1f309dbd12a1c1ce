/*
 * Sets up a table-based profile and converts colours through it. setProfile runs the steps in a
 * fixed order: it builds one converter per AToB/BToA tag, fills missing intents from the tags
 * present, derives which sides each direction accepts, and precomputes s15.16 media-white scales
 * from the 'wtpt' and 'chad' tags. match then picks the tag pair for an intent. PCS input runs
 * through the BToA table and anything else through the AToB table; for the absolute intent, XYZ is
 * scaled by whichever white setMediaWhiteByChromaticAdaptation selected.
 */
#include "engine/clut_profile.h"

#include "icc/profile.h"
#include "icc/types/basic_types.h"

#include <algorithm>

namespace vemora::cms::vemICC::nsp_VCE {

bool CLUTProfile::setupCLUT(CLUTConverter* conv, const Tag* tag)
{
    if (!tag || !tag->getImplement())
        return false;
    try {
        // A malformed tag that throws counts as not set up, as does a converter that sets up
        // without reporting ready.
        return conv->setup(tag) && conv->ready;
    } catch (...) {
        return false;
    }
}

// Unready converters of one intent triple become copies of a ready one, the lowest ready index
// first. For example, only c2 ready makes c0 and c1 copies of c2; none ready changes nothing.
void CLUTProfile::dispatchCLUT(CLUTConverter* c0, CLUTConverter* c1, CLUTConverter* c2)
{
    if (c0->ready && c1->ready && c2->ready)
        return;
    if (c0->ready) {
        if (!c1->ready)
            *c1 = *c0;
        if (!c2->ready)
            *c2 = *c0;
    } else if (c1->ready) {
        *c0 = *c1;
        if (!c2->ready)
            *c2 = *c1;
    } else if (c2->ready) {
        *c0 = *c2;
        *c1 = *c2;
    }
}

void CLUTProfile::determineMatchMode()
{
    inputAccept = outputAccept = 0;
    if (hasA2B) {
        // 1 marks the device side, 2 the other side, and 3 (from the BToA step below) both.
        inputAccept = converters[0].inMode == CLUTConverter::finalDevice ? 1 : 2;
        outputAccept = converters[0].outMode == CLUTConverter::finalDevice ? 1 : 2;
    }
    if (hasB2A) {
        const bool inDevice = converters[3].inMode == CLUTConverter::finalDevice;
        const bool outDevice = converters[3].outMode == CLUTConverter::finalDevice;
        // For example, an AToB0 from device gives 1; a BToA0 whose input is not the device side
        // then raises it to 3.
        inputAccept = inDevice ? (inputAccept == 2 ? 3 : 1) : (inputAccept == 1 ? 3 : 2);
        outputAccept = outDevice ? (outputAccept == 2 ? 3 : 1) : (outputAccept == 1 ? 3 : 2);
    }
}

void CLUTProfile::calcMediaWhite(int32_t* scale, int32_t* inv, const double* w)
{
    double s[3] = {1, 1, 1}, i[3] = {1, 1, 1};
    // A white exactly equal to D50 skips the division, so both scales stay exactly 65536.
    if (w[0] != kD50[0] || w[1] != kD50[1] || w[2] != kD50[2]) {
        for (int k = 0; k < 3; ++k) {
            s[k] = w[k] / kD50[k];
            i[k] = 1.0 / s[k];
        }
    }
    // A zero or absurd white (a hostile tag) saturates instead of reaching an undefined conversion.
    auto fixed = [](double v) -> int32_t {
        const double f = v * 65536.0;
        // NaN falls back to 65536 (no scaling), and values beyond the int32 range saturate. For
        // example, a white at half of D50 in each channel gives scale 32768 and inverse 131072.
        return !(f == f) ? 65536 : f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
    };
    for (int k = 0; k < 3; ++k) {
        scale[k] = fixed(s[k]);
        inv[k] = fixed(i[k]);
    }
}

void CLUTProfile::mediaWhites(const ICCProfile& p, double* wtpt, double* chad)
{
    double w[3] = {kD50[0], kD50[1], kD50[2]};
    // When hasPCSMediaWhite holds for the header, the 'wtpt' tag is ignored and the white stays
    // D50.
    const Tag* t = hasPCSMediaWhite(p.header) ? nullptr : p.getTagById(Signature(sig("wtpt")));
    if (t) {
        const ICCType* type = t->getImplement();
        if (type && type->getTypeSignature().get() == sig("XYZ "))
            if (const auto* x = dynamic_cast<const XYZType*>(type)) {
                w[0] = x->X;
                w[1] = x->Y;
                w[2] = x->Z;
            }
    }
    std::copy(w, w + 3, wtpt);
    if (const Tag* t = p.getTagById(Signature(sig("chad")))) {
        const ICCType* type = t->getImplement();
        const auto* arr = type && type->getTypeSignature().get() == sig("sf32") ? dynamic_cast<const S15Fixed16ArrayType*>(type) : nullptr;
        // Fewer than nine values leave the chad white equal to the wtpt white.
        if (arr && arr->values.size() > 8) {
            const std::vector<double>& v = arr->values;
            Matrix33 mc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]), mci;
            // The adapted white is derived from D50 through the inverted adaptation matrix and
            // replaces w.
            Matrix_Inverse(mci, mc);
            D3_Vertex_hmup_Matrix(w, kD50, mci);
        }
    }
    std::copy(w, w + 3, chad);
}

void CLUTProfile::prepareAbsolute(const ICCProfile& p)
{
    double wtpt[3], chad[3];
    mediaWhites(p, wtpt, chad);
    calcMediaWhite(wtptScale, wtptInvScale, wtpt);
    calcMediaWhite(chadScale, chadInvScale, chad);
}

void CLUTProfile::setProfile(const ICCProfile& p)
{
    static const unsigned long tags[6] = {sig("A2B0"), sig("A2B1"), sig("A2B2"), sig("B2A0"), sig("B2A1"), sig("B2A2")};
    bool ready[6];
    for (int i = 0; i < 6; ++i)
        ready[i] = setupCLUT(&converters[i], p.getTagById(Signature(tags[i])));
    hasA2B = ready[0] || ready[1] || ready[2];
    hasB2A = ready[3] || ready[4] || ready[5];
    // A profile with neither direction cannot be used.
    if (!hasA2B && !hasB2A)
        throw Exception(6);
    if (hasA2B)
        dispatchCLUT(&converters[0], &converters[1], &converters[2]);
    if (hasB2A)
        dispatchCLUT(&converters[3], &converters[4], &converters[5]);
    determineMatchMode();
    prepareAbsolute(p);
    // Through the override below, this also sets tableIntent when the header's intent is one of
    // the four.
    setIntent(p.header.getDefaultIntent());
    // Channel counts come from AToB0 when present; otherwise they come from BToA0 with its input
    // and output swapped.
    if (hasA2B) {
        aChannel = converters[0].inChannels;
        bChannel = converters[0].outChannels;
    } else {
        bChannel = converters[3].inChannels;
        aChannel = converters[3].outChannels;
    }
    // Conversion starts with the 'wtpt' scales.
    setMediaWhiteByChromaticAdaptation(false);
    dcsColor = p.header.getDCSColor();
    pcsColor = p.header.getPCSColor();
}

void CLUTProfile::setMediaWhiteByChromaticAdaptation(bool on)
{
    useChadWhite = on;
    curScale = on ? chadScale : wtptScale;
    curInvScale = on ? chadInvScale : wtptInvScale;
}

void scaleXYZ(VCEColor* c, const int32_t* s)
{
    for (int k = 0; k < 3; ++k) {
        const long v = fixedMul(c->channel[k], s[k]);
        // fixedMul applies the s15.16 factor, so 65536 leaves the channel unchanged.
        c->channel[k] = v < 0 ? 0 : static_cast<int32_t>(v);
    }
}

void CLUTProfile::setIntent(Intent i)
{
    BaseProfile::setIntent(i);
    if (i <= kIntentAbsolute)
        tableIntent = i;
}

void CLUTProfile::match(VCEColor* c) const
{
    // Absolute colorimetry only when asked for: its tables are the relative colorimetric ones.
    const Intent kept = tableIntent == kIntentAbsolute ? kIntentRelative : tableIntent;
    match(c, intent <= kIntentAbsolute ? intent : kept);
}

void CLUTProfile::match(VCEColor* c, Intent intent) const
{
    // The tags of the intent: AToB0/BToA0 perceptual, 1 both colorimetric intents, 2 saturation;
    // an intent outside the ICC's four takes the colorimetric pair.
    const int tag = intent == kIntentPerceptual ? 0 : intent == kIntentSaturation ? 2 : 1;
    const CLUTConverter& a2b = converters[tag];
    const CLUTConverter& b2a = converters[3 + tag];
    if (hasB2A && isPCS(*c)) {
        if (intent == kIntentAbsolute) {
            if (c->colorSpace == kLabSpace)
                exactLabToXYZ(c);
            // Dividing out the media white turns absolute XYZ into the relative XYZ the BToA table
            // expects.
            scaleXYZ(c, curInvScale);
            // Into a Lab table in doubles too; above the PCS white its own encoding goes past L* 100.
            if (pcsColor == colorModeLab && c->channel[1] <= 65536)
                exactXYZToLab(c);
        }
        b2a.matchB2A(c);
    } else if (hasA2B) {
        a2b.matchA2B(c);
        if (intent == kIntentAbsolute && isPCS(*c)) {
            if (c->colorSpace == kLabSpace)
                exactLabToXYZ(c);
            // The AToB table yields relative values, and multiplying by the media white makes them
            // absolute.
            scaleXYZ(c, curScale);
        }
    }
}

} // namespace vemora::cms::vemICC::nsp_VCE

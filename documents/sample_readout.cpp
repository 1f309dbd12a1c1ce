/*
 * Builds the texts the colour sampler shows for one pixel of a proof. read_sample averages a
 * square of the image with get_pixel_sample and turns the means into an engine colour. It runs
 * that colour through the proof's profile chain and prints each step. It adds the proof analysis
 * (ΔE, gamut, display fit, total ink), the screen RGB from a one-pixel conversion through the
 * window's link, and the second proof's result while comparing. sample_chain and sample_display
 * split the proof's link into the sequence and its display step so that the analysis and the steps
 * agree.
 */
#include "documents/sample_readout.h"

#include "shell/string_table.h"
#include "engine/color_space.h"
#include "image/pixel_ops.h"
#include "render/image_arrival.h"
#include "render/page_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::cms::vemICC::nsp_VCE;

namespace {

// Every argument is cast to int for the %d fields, and the text is cut at 95 characters; unused
// trailing fields take the defaults of 0.
std::string format(const char* f, long a, long b, long c = 0, long d = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, f, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                  static_cast<int>(d));
    return text;
}

// The sampled means as one pixel in the image's own encoding, read the way the chain reads it.
VCEColor imageValue(const long* means, const BitmapFormat& f)
{
    // Lab images go through the engine's Lab readers and return early; every other mode fills
    // channel values on the 0 … 65535 scale.
    VCEColor c{};
    const int n = f.channel_count;
    unsigned char bytes[16] = {};
    unsigned short words[16] = {};
    // At most 16 means are copied, so a wider channel count reads no further than the arrays.
    for (int k = 0; k < n && k < 16; ++k) {
        bytes[k] = static_cast<unsigned char>(means[k]);
        words[k] = static_cast<unsigned short>(means[k]);
    }
    const bool wide = f.bytes_per_channel == 2;
    switch (f.color_mode) {
    case BitmapFormat::modeTiffLab:
        wide ? tiffLab16_to_VCELab(words, &c) : tiffLab8_to_VCELab(bytes, &c);
        return c;
    case BitmapFormat::modePxLab:
        wide ? pxLab16_to_VCELab(words, &c) : pxLab8_to_VCELab(bytes, &c);
        return c;
    case BitmapFormat::modeCMYK:
        c.colorSpace = kCMYKSpace;
        break;
    case BitmapFormat::modeRGB:
        c.colorSpace = kRGBSpace;
        break;
    case BitmapFormat::modeGray:
        c.colorSpace = kGraySpace;
        break;
    default:
        c.colorSpace = static_cast<uint32_t>(n);
        break;
    }
    // Other modes store the channel count as the colour space and keep at most 15 channels.
    const int channels = f.color_mode == BitmapFormat::modeCMYK   ? 4
                         : f.color_mode == BitmapFormat::modeRGB  ? 3
                         : f.color_mode == BitmapFormat::modeGray ? 1
                                                                   : std::min(n, 15);
    for (int k = 0; k < channels && k < n; ++k)
        c.channel[k] = static_cast<int32_t>(wide ? words[k] : bit8_to_bit16(bytes[k]));
    return c;
}

// An ink value (0 … 65535) in whole percent, as printed.
long inkPercent(int32_t v)
{
    // For example, 32768 / 655.35 rounds to 50, and 65535 gives 100.
    return std::lround(v / 655.35);
}

// The analysis lines: the total ink is that of the last CMYK step as printed, so that it is the
// sum of the four numbers the reader sees.
void analysisLines(SampleReadout* out, const ColorSpace::Chain& chain, const ColorSpace::Element& display,
                   const VCEColor& value, const std::vector<VCEColor>& steps, double threshold)
{
    enum : long { kInsideText = 2406, kOutsideText = 2407, kShowsExactlyText = 2473, kCannotShowText = 2474 };
    const AnalysisValue a = analyse_color(chain, value, display);
    char text[64];
    // A ΔE is only printed when there is a chain and more than one step to compare.
    if (!chain.empty() && steps.size() > 1) {
        std::snprintf(text, sizeof text, "%.1f", a.deltaE);
        out->delta_e = text;
    }
    if (a.proofDevice) {
        out->out_of_gamut = a.outOfGamut(threshold);
        std::snprintf(text, sizeof text, " (%.1f)", a.gamutDeltaE);
        out->gamut = get_string_by_id(out->out_of_gamut ? kOutsideText : kInsideText).toUTF8() + text;
    }
    if (a.display) {
        out->outside_display = a.outsideDisplay(threshold);
        std::snprintf(text, sizeof text, " (%.1f)", a.displayDeltaE);
        out->monitor = get_string_by_id(out->outside_display ? kCannotShowText : kShowsExactlyText).toUTF8() + text;
    }
    // Walks back from the last step so the total comes from the last CMYK step only; four channels
    // at 32768 give 50 each and "200 %".
    for (std::size_t j = steps.size(); j-- > 0;) {
        if (steps[j].colorSpace != kCMYKSpace)
            continue;
        long sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += inkPercent(steps[j].channel[k]);
        out->total_ink = std::to_string(sum) + " %";
        break;
    }
}

// 0 … 65535 to 0 … 255, to the nearest, as the page's 8-bit pixels are written.
long eightBit(int32_t v)
{
    // Adding 128 before dividing by 257 rounds: 32768 gives 128, 65535 gives 255, and 128 still
    // gives 0.
    return (std::clamp<int32_t>(v, 0, 65535) + 128) / 257;
}

// The sampled means written back as one pixel of the image (the bytes past its samples taken
// from the pixel under the pointer) and converted into a one-pixel page as the tiles are.
std::string displayValue(const long* means, const Proof& proof, const GenericImage& image, long x, long y,
                         bool second = false)
{
    const BitmapFormat& f = image.get_bitmap_format();
    BitmapFormat one = f;
    one.width = one.height = 1;
    one.row_bytes = f.bytes_per_pixel;
    GenericImage pixel, page;
    pixel.create(one);
    // The pointer position is clamped into the image, so the copied source pixel always lies
    // inside the bitmap.
    x = std::clamp<long>(x, 0, f.width - 1);
    y = std::clamp<long>(y, 0, f.height - 1);
    // Copying the whole pixel first keeps its bytes past the channel samples; the loop then
    // overwrites only the sampled channels.
    std::memcpy(pixel.get_bitmap(), image.get_bitmap() + y * static_cast<long>(f.row_bytes) + x * f.bytes_per_pixel,
                static_cast<std::size_t>(f.bytes_per_pixel));
    for (int k = 0; k < f.channel_count; ++k) {
        if (f.bytes_per_channel == 1) {
            pixel.get_bitmap()[k] = static_cast<unsigned char>(means[k]);
        } else {
            const uint16_t v = static_cast<uint16_t>(means[k]);
            // A 16-bit mean is stored with memcpy in the machine's byte order, as the bitmap holds
            // it.
            std::memcpy(pixel.get_bitmap() + 2 * k, &v, 2);
        }
    }
    page.create(page_format(1, 1));
    // What the window renders with: no link for native RGB, the original while the proof is off.
    const bool native = proof.setting.native_rgb_on;
    const PointerHolder<ColorSpace>& link = second ? proof.compare_link() : proof.screen_link();
    // The second pane has no native path, so without a ready compare link it shows nothing.
    if (second && (link.isNull() || !link->isReady()))
        return std::string();
    if (!native && (link.isNull() || !link->isReady()))
        return std::string();
    // A null link means native RGB: the pixel is written to the page unconverted.
    convert_page_rect(&page, pixel, native ? nullptr : link.get(), 0, 0, 1, 1);
    const unsigned char* p = page.get_bitmap();
    return format("R: %d G: %d B: %d", p[0], p[1], p[2]);
}

// Whether the proof's link is its sequence and one display step.
bool linkEndsInDisplay(const Proof& proof)
{
    // A link one element longer than the sequence is taken to be that sequence followed by a
    // display step.
    return !proof.link.isNull() && proof.link->isReady() && proof.link->chain().size() == proof.sequence.size() + 1;
}

} // namespace

ColorSpace::Chain sample_chain(const Proof& proof)
{
    if (linkEndsInDisplay(proof))
        return ColorSpace::Chain(proof.link->chain().begin(), proof.link->chain().end() - 1);
    return proof.sequence;
}

ColorSpace::Element sample_display(const Proof& proof)
{
    return linkEndsInDisplay(proof) ? proof.link->chain().back() : ColorSpace::Element();
}

std::string sample_color_text(const VCEColor& c)
{
    switch (c.colorSpace) {
    case kRGBSpace:
        return format("R: %d G: %d B: %d", eightBit(c.channel[0]), eightBit(c.channel[1]), eightBit(c.channel[2]));
    case kGraySpace:
        // One value, on the 0 … 255 scale of the RGB values; 0 is black.
        return format("Gray: %d", eightBit(c.channel[0]), 0);
    case kCMYKSpace:
        return format("C: %d M: %d Y: %d K: %d", inkPercent(c.channel[0]), inkPercent(c.channel[1]),
                      inkPercent(c.channel[2]), inkPercent(c.channel[3]));
    case kLabSpace:
        // a and b are taken as offset by 128 in units of 256, so 32768 prints 0.
        return format("L: %d a: %d b: %d", std::lround(c.channel[0] * 0.0015259021896696422),
                      std::lround(c.channel[1] / 256.0 - 128), std::lround(c.channel[2] / 256.0 - 128));
    default:
        return "Unknown";
    }
}

VCEColor sample_stage_color(const VCEColor& color, const BaseProfile* profile)
{
    VCEColor c = color;
    // A device colour without a profile, or one whose profile reports another mode, keeps
    // kDevcSpace and prints as "Unknown".
    if (c.colorSpace == kDevcSpace && profile) {
        const ColorMode device = profile->getDCSColor();
        if (device == colorModeRGB)
            c.colorSpace = kRGBSpace;
        else if (device == colorModeCMYK)
            c.colorSpace = kCMYKSpace;
        else if (device == colorModeGray)
            c.colorSpace = kGraySpace;
    }
    if (c.colorSpace == kXYZSpace) {
        VCEColor lab = c;
        VCEXYZ_to_VCELab(c, &lab);
        c = lab;
    }
    return c;
}

bool read_sample(SampleReadout* out, const Proof& proof, const GenericImage& image, long x, long y, long size,
                 double gamutThreshold)
{
    const BitmapFormat& f = image.get_bitmap_format();
    // While the image decodes, a square reaching rows not yet there shows nothing.
    if (proof.image.arrival && std::min<long>(y - (size >> 1) + size, f.height) > proof.image.arrival->rows_ready())
        return false;
    long means[64] = {};
    // More than 64 channels would overrun means, so such images and failed samples return false
    // before out is touched.
    if (f.channel_count <= 0 || f.channel_count > 64 || !get_pixel_sample(means, x, y, size, image, true))
        return false;
    *out = SampleReadout();
    out->position = format("H: %d V: %d", x, y);
    out->lab_image = f.color_mode == BitmapFormat::modePxLab;

    VCEColor c = imageValue(means, f);
    out->value = sample_color_text(c);

    std::vector<VCEColor> steps;
    const ColorSpace::Chain chain = sample_chain(proof);
    // The unconverted colour is kept, because get_sequence_color works on c and the analysis and
    // comparison need the image value.
    const VCEColor value = c;
    ColorSpace::get_sequence_color(&steps, &c, chain);
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = sample_stage_color(steps[i], chain[i].first.get());
    // Seven stage lines, or six when a Lab image's value takes the second line.
    const std::size_t room = kSampleLines - 1 - (out->lab_image ? 1 : 0);
    for (std::size_t i = 0; i < steps.size() && i < room; ++i)
        out->stages.push_back(sample_color_text(steps[i]));
    analysisLines(out, chain, sample_display(proof), value, steps, gamutThreshold);
    out->display = displayValue(means, proof, image, x, y);

    if (proof.comparing) {
        // The second chain's last step, and the ΔE00 between what the two proofs reproduce.
        const ColorSpace::Chain second = proof.compare_chain();
        std::vector<VCEColor> secondSteps;
        VCEColor s = value;
        ColorSpace::get_sequence_color(&secondSteps, &s, second);
        std::string last;
        // Takes the last step that is not a PCS colour, falling back to the first step, so the
        // text is the second proof's device result.
        for (std::size_t i = secondSteps.size(); i-- > 0 && last.empty();)
            if (!isPCS(secondSteps[i]) || i == 0)
                last = sample_color_text(sample_stage_color(secondSteps[i], second[i].first.get()));
        const std::string shown = displayValue(means, proof, image, x, y, true);
        // Either half may be empty: then the other stands alone, without the separator.
        out->compare_value = last.empty() ? shown : shown.empty() ? last : last + " / " + shown;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", compare_color(second, chain, value));
        out->proof_delta_e = text;
    }

    const std::vector<PNodeSetting>& nodes = proof.setting.nodes;
    // Only the first four chain nodes are named; a Lab node gets a fixed string instead of a
    // profile description.
    for (std::size_t i = 0; i < 4 && i < nodes.size(); ++i)
        out->names[i] = nodes[i].is_lab ? get_string_by_id(2450).toUTF8() : nodes[i].pack.description.toUTF8();
    return true;
}

} // namespace vemoraVeriglow

#include "documents/proof.h"
#include "render/image_arrival.h"

#include "documents/chain_edit.h"

#include "shell/string_table.h"

#include "image/pixel_ops.h"
#include "render/page_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::cms::vemICC::nsp_VCE;
using vemora::cms::vemICC::kIntentAbsolute;
using vemora::cms::vemICC::kIntentRelative;

namespace {

// Grid points of the link, 2^bits + 1 an input: 17 for RGB and CMYK, 33 for a Lab source; a grey
// source has one input, so a fine grid (129) costs next to nothing and follows its curve closely.
constexpr long kLinkBits = 4;
constexpr long kLabLinkBits = 5;
constexpr long kGrayLinkBits = 7;

ColorSpace::Element use(const PNodeSetting& node, Intent intent, PointerHolder<BlackPointCompensation> bpc = {})
{
    ColorSpace::Element e;
    e.first = node.pack.profile;
    e.second.intent = intent;
    e.second.bpc = bpc;
    return e;
}

// Whether the step into a proof profile compensates black. Never at absolute colorimetric: that
// rendering exists to show the medium's own white and black. Always into a version 4 table at
// perceptual or saturation, whose rendering expects the reference black as its source black.
bool compensatesInto(const PNodeSetting& node)
{
    if (node.pack.profile.isNull() || !compensation_allowed(node))
        return false;
    return node.bpc || usesPerceptualReferenceBlack(*node.pack.profile, node.intent_in);
}

} // namespace

void Proof::update_link()
{
    sequence.clear();
    ColorSpace::Chain chain;
    const PointerHolder<BaseProfile>& displayProfile = display.second.profile;
    const std::vector<PNodeSetting>& nodes = setting.nodes;

    if (nodes.size() == 1 && nodes[0].is_lab) {
        ColorSpace::Element d;
        d.first = displayProfile;
        d.second.intent = setting.simulate == kSimulatePaperWhite ? kIntentAbsolute : kIntentRelative;
        chain.push_back(d);
    } else if (!nodes.empty()) {
        const PNodeSetting& source = setting.use_embedded ? setting.embedded_node : nodes[0];
        if (!nodes[0].is_lab)
            sequence.push_back(use(source, source.intent_out));
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const PNodeSetting& node = nodes[i];
            PointerHolder<BlackPointCompensation> bpc;
            // A node without a usable profile cannot be compensated; setup will refuse it.
            if (compensatesInto(node)) {
                const PNodeSetting& previous = i == 1 ? source : nodes[i - 1];
                bpc.allocate(new BlackPointCompensation, true);
                if (previous.is_lab) {
                    double black[3];
                    BlackPointCompensation::estimateBlackPoint(black, node.pack.profile.get(), node.intent_in);
                    const double zero[3] = {0, 0, 0};
                    bpc->init(zero, black);
                } else if (!previous.pack.profile.isNull()) {
                    bpc->init(previous.pack.profile.get(), previous.intent_out, node.pack.profile.get(), node.intent_in);
                }
            }
            sequence.push_back(use(node, node.intent_in, bpc));
            sequence.push_back(use(node, node.intent_out));
        }
        chain = sequence;
        if (!chain.empty()) {
            ColorSpace::Element& last = chain.back();
            ColorSpace::Element d;
            d.first = displayProfile;
            d.second.intent = kIntentRelative;
            if (setting.simulate == kSimulateNone) {
                last.second.intent = kIntentRelative;
                if (!last.first.isNull() && !displayProfile.isNull()) {
                    d.second.bpc.allocate(new BlackPointCompensation, true);
                    d.second.bpc->init(last.first.get(), kIntentRelative, displayProfile.get(), kIntentRelative);
                }
            } else {
                last.second.intent = setting.simulate == kSimulateBlackInk ? kIntentRelative : kIntentAbsolute;
            }
            chain.push_back(d);
        }
    }
    link.allocate(new ColorSpace, true);
    link->setup(chain, setting.color_mode, true, link_grid_bits(setting.color_mode));
    // The original link and the analysis follow the chain: both are made anew when next asked for.
    original_ = PointerHolder<ColorSpace>();
    analysis_ = PointerHolder<ChainAnalysis>();
    compare_ = PointerHolder<ColorSpace>();
    comparison_ = PointerHolder<ProofComparison>();
    cells_ = PageOverlay();
}

long link_grid_bits(ColorMode mode)
{
    return mode == colorModeLab ? kLabLinkBits : mode == colorModeGray ? kGrayLinkBits : kLinkBits;
}

const PointerHolder<ColorSpace>& Proof::screen_link() const
{
    return proof_off ? original_link() : link;
}

const PointerHolder<ColorSpace>& Proof::original_link() const
{
    if (original_.isNull()) {
        // The same rules without the proof profiles: the source straight to the display.
        Proof plain;
        plain.display = display;
        plain.setting = setting;
        if (plain.setting.nodes.size() > 1)
            plain.setting.nodes.resize(1);
        plain.update_link();
        original_ = plain.link;
    }
    return original_;
}

namespace {

// The uses of a link without its display step.
ColorSpace::Chain usesOf(const PointerHolder<ColorSpace>& link)
{
    if (link.isNull())
        return {};
    ColorSpace::Chain uses = link->chain();
    if (!uses.empty())
        uses.pop_back(); // the display
    return uses;
}

} // namespace

const PointerHolder<ChainAnalysis>& Proof::chain_analysis() const
{
    if (analysis_.isNull() && !link.isNull()) {
        analysis_.allocate(new ChainAnalysis, true);
        ColorSpace::Chain uses = link->chain();
        ColorSpace::Element display;
        if (!uses.empty()) {
            display = uses.back(); // judged on its own: what the monitor cannot show
            uses.pop_back();
        }
        analysis_->setup(uses, setting.color_mode, link_grid_bits(setting.color_mode), display);
    }
    return analysis_;
}

void Proof::set_compare(const ProfileSetting* second)
{
    comparing = second != nullptr;
    compare_setting = second ? *second : ProfileSetting();
    compare_ = PointerHolder<ColorSpace>();
    comparison_ = PointerHolder<ProofComparison>();
    cells_ = PageOverlay();
}

const PointerHolder<ColorSpace>& Proof::compare_link() const
{
    if (compare_.isNull() && comparing) {
        // The second chain by the same rules, to the same display.
        Proof second;
        second.display = display;
        second.setting = compare_setting;
        second.update_link();
        compare_ = second.link;
    }
    return compare_;
}

ColorSpace::Chain Proof::compare_chain() const
{
    return usesOf(compare_link());
}

const PointerHolder<ProofComparison>& Proof::proof_comparison() const
{
    if (comparison_.isNull() && comparing && !link.isNull()) {
        comparison_.allocate(new ProofComparison, true);
        comparison_->setup(compare_chain(), usesOf(link), setting.color_mode, link_grid_bits(setting.color_mode));
    }
    return comparison_;
}

PointerHolder<PageOverlay> Proof::page_overlay() const
{
    const bool splitting = split >= 0 && !proof_off;
    if ((overlay == PageOverlay::kNone || proof_off) && !splitting)
        return PointerHolder<PageOverlay>();
    PointerHolder<PageOverlay> o(new PageOverlay);
    o->settings = overlay_settings;
    if (!proof_off && overlay != PageOverlay::kNone) {
        o->kind = overlay;
        if (overlay == PageOverlay::kProofDifference)
            o->comparison = proof_comparison();
        else
            o->analysis = chain_analysis();
    }
    if (splitting) {
        o->split = split;
        // Left of the divider: the second proof while comparing, else the original.
        o->original = comparing ? compare_link() : original_link();
    }
    // The cells depend on the kind, the two thresholds and the table only (not the colours).
    if (cells_.kind != o->kind || cells_.analysis.get() != o->analysis.get() ||
        cells_.comparison.get() != o->comparison.get() ||
        cells_.settings.gamut_threshold != o->settings.gamut_threshold ||
        cells_.settings.ink_limit != o->settings.ink_limit) {
        cells_ = PageOverlay();
        cells_.kind = o->kind;
        cells_.analysis = o->analysis;
        cells_.comparison = o->comparison;
        cells_.settings = o->settings;
        prepare_page_overlay(&cells_);
    }
    o->cells = cells_.cells;
    return o;
}

std::string chain_title(const ProfileSetting& setting)
{
    // The simulation's texts are those of the profile-setting panel's check boxes.
    enum : long { kSimulatePaperWhiteText = 2316, kSimulateBlackInkText = 2317 };
    std::string proofs;
    for (std::size_t i = 1; i < setting.nodes.size(); ++i) {
        const std::string name = setting.nodes[i].pack.description.toUTF8();
        if (name.empty())
            continue;
        proofs += (proofs.empty() ? "" : ", ") + name;
    }
    if (setting.simulate == kSimulateBlackInk || setting.simulate == kSimulatePaperWhite)
        proofs += (proofs.empty() ? "" : kTitleSeparator) +
                  get_string_by_id(setting.simulate == kSimulatePaperWhite ? kSimulatePaperWhiteText : kSimulateBlackInkText).toUTF8();
    return proofs;
}

std::string compare_pane_title(const ProfileSetting& setting, bool second)
{
    enum : long { kComparedText = 2524, kProofText = 2525, kNoProofText = 2526 }; // "Compared: ^0", ...
    std::string chain = chain_title(setting);
    if (chain.empty())
        chain = get_string_by_id(kNoProofText).toUTF8();
    std::string title = get_string_by_id(second ? kComparedText : kProofText).toUTF8();
    if (const std::size_t at = title.find("^0"); at != std::string::npos)
        title.replace(at, 2, chain);
    return title;
}

UniString proof_title(const UniString& fileName, const ProfileSetting& setting, int windowNumber, int pageCount)
{
    enum : long { kPageOfText = 2460 }; // "page ^0 of ^1"
    const std::string chain = chain_title(setting);
    const std::string number = windowNumber > 1 ? " (" + std::to_string(windowNumber) + ")" : "";
    std::string page;
    if (pageCount > 1) {
        page = get_string_by_id(kPageOfText).toUTF8();
        for (const auto& [mark, value] : {std::pair<const char*, int>{"^0", 1}, {"^1", pageCount}})
            if (const std::size_t at = page.find(mark); at != std::string::npos)
                page.replace(at, 2, std::to_string(value));
        page = " (" + page + ")";
    }
    return UniString::fromUTF8(fileName.toUTF8() + number + page + (chain.empty() ? "" : kTitleSeparator + chain));
}

namespace {

// One 16-bit pixel of `mode` through `link` onto a display page.
DisplayRgb throughLink(const ColorSpace* link, int32_t mode, const uint16_t* samples, int channels)
{
    BitmapFormat f;
    f.width = f.height = 1;
    f.color_mode = mode;
    f.channel_count = channels;
    f.bytes_per_channel = 2;
    f.bytes_per_pixel = 2 * channels;
    f.row_bytes = f.bytes_per_pixel;
    GenericImage pixel, page;
    pixel.create(f);
    std::memcpy(pixel.get_bitmap(), samples, std::size_t(2 * channels));
    page.create(page_format(1, 1));
    convert_page_rect(&page, pixel, link, 0, 0, 1, 1);
    const unsigned char* p = page.get_bitmap();
    return {p[0], p[1], p[2]};
}

// sRGB's encoding of a neutral of lightness L* (IEC 61966-2-1), for a window without a link.
DisplayRgb srgbNeutral(double lightness)
{
    const double y = lightness > 8 ? std::pow((lightness + 16) / 116, 3) : lightness / 903.3;
    const double v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
    const auto c = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    return {c, c, c};
}

} // namespace

DisplayRgb display_neutral(const Proof& proof, double lightness)
{
    if (proof.setting.native_rgb_on || proof.display.second.profile.isNull())
        return srgbNeutral(lightness);
    Proof lab;
    lab.display = proof.display;
    lab.setting.set_first_lab();
    lab.update_link();
    if (lab.link.isNull() || !lab.link->isReady())
        return srgbNeutral(lightness);
    // The engine's Lab: L 0 … 100 over 0 … 65535, a and b with 128 at 32768.
    const uint16_t samples[3] = {static_cast<uint16_t>(std::lround(std::clamp(lightness, 0.0, 100.0) * 655.35)), 32768,
                                 32768};
    return throughLink(lab.link.get(), BitmapFormat::modePxLab, samples, 3);
}

DisplayRgb display_paper(const Proof& proof)
{
    const PointerHolder<ColorSpace>& link = proof.screen_link();
    if (proof.setting.native_rgb_on || link.isNull() || !link->isReady() || proof.image.image.isNull())
        return {255, 255, 255};
    const BitmapFormat& f = proof.image.image->get_bitmap_format();
    // White, or no ink, in each mode as the image holds it.
    uint16_t samples[4] = {65535, 65535, 65535, 65535};
    int channels = 3;
    int32_t mode = f.color_mode;
    switch (f.color_mode) {
    case BitmapFormat::modeCMYK: std::fill(samples, samples + 4, 0); channels = 4; break;
    case BitmapFormat::modeGray: channels = 1; break;
    case BitmapFormat::modePxLab: samples[1] = samples[2] = 32768; break;
    case BitmapFormat::modeTiffLab: samples[1] = samples[2] = 0; break;
    case BitmapFormat::modeRGB: break;
    default: return {255, 255, 255};
    }
    return throughLink(link.get(), mode, samples, channels);
}

DisplayRgb margin_color(const Proof& proof)
{
    return proof.setting.simulate == kSimulatePaperWhite ? display_paper(proof)
                                                         : display_neutral(proof, kMidGreyLightness);
}

DisplayRgb surround_color(const Proof& proof, Surround surround)
{
    if (proof.setting.simulate == kSimulatePaperWhite || surround == Surround::paper)
        return display_paper(proof);
    return display_neutral(proof, surround == Surround::darkGrey ? kDarkGreyLightness : kMidGreyLightness);
}

double print_size_scale(const ImageResolution& resolution, double devicePixelsPerMm)
{
    return devicePixelsPerMm * kMillimetresPerInch / resolution.or_default().x_ppi;
}

void rotate_proof_image(Proof* proof, bool right)
{
    if (proof->image.image.isNull())
        return;
    // Every row is turned: an image still decoding is waited for; one whose decode stopped
    // early stays as it is.
    if (proof->image.arrival) {
        proof->image.arrival->wait();
        if (proof->image.arrival->failed())
            return;
    }
    PointerHolder<GenericImage> turned;
    turned.allocate(new GenericImage, true);
    if (right)
        gimage_rotate_right(turned.get(), *proof->image.image);
    else
        gimage_rotate_left(turned.get(), *proof->image.image);
    proof->image.image = turned;
    proof->image.arrival = nullptr; // the turned image is whole
    std::swap(proof->image.resolution.x_ppi, proof->image.resolution.y_ppi);
}

} // namespace vemoraVeriglow

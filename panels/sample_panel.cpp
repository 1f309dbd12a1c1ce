/*
 * Shows what lies under the pointer on a proof's image. The constructor loads the window, labels
 * it and registers with the application. Each SampleSignal reaches listen, which blanks the panel
 * or fills a SampleReadout through read_sample and the four wells through sample_wells, then
 * passes both to show_readout. The last good reading is kept in held_ and held_wells_ so that
 * handle_event_self can show it again when the pointer moves onto the panel. The cut links behind
 * the middle wells are cached per proof link in cut_links_.
 */
#include "foundation/console.h"
#include "panels/sample_panel.h"

#include "app/application.h"
#include "shell/string_table.h"
#include "panels/panels.h"
#include "image/pixel_ops.h"
#include "toolkit/carbon_helpers.h"
#include "render/page_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;
namespace pf = vemora::platform;

namespace {

// Ids into the string table: the window title and the label beside the size popup.
enum StringId : long { kTitleString = 2400, kSizeLabelString = 2401 };
// The labels of the lines below the stages, by control: on screen, ΔE00, gamut, total ink, monitor.
constexpr std::pair<int32_t, long> kResultLabels[] = {{VG_SamplePanel::kDisplayLabel, 2402},
                                                      {VG_SamplePanel::kDeltaELabel, 2403},
                                                      {VG_SamplePanel::kGamutLabel, 2404},
                                                      {VG_SamplePanel::kInkLabel, 2405},
                                                      {VG_SamplePanel::kMonitorLabel, 2472},
                                                      {VG_SamplePanel::kCompareLabel, 2527},
                                                      {VG_SamplePanel::kProofDeltaELabel, 2528}};
// Class and id of the picture that the application's image manager supplies for a well with no
// colour.
constexpr int32_t kWellPictureClass = 1010, kWellPicture = 1;

} // namespace

VG_SamplePanel::VG_SamplePanel()
{
    // If the window cannot be loaded, built_ stays false and the panel never registers, so the
    // destructor does nothing either.
    if (!load_panel_window(this, kSampleWindowParam))
        return;
    built_ = true;
    add_event({{pf::kEventClassCommand, pf::kEventCommandProcess},
               {pf::kEventClassMouse, pf::kEventMouseMoved},
               {pf::kEventClassWindow, pf::kEventWindowActivated}});
    // The labels are set before blank_panel hides the value controls; the window is not yet
    // visible, so blank_panel skips drawing the wells.
    arrange_language();
    blank_panel(true);
    VG_Application* app = VG_Application::get_ptr();
    if (!app)
        return;
    app->register_sample_panel(this);
    // Called after registering, so the menus pick up the panel that is now open.
    refresh_menus();
}

VG_SamplePanel::~VG_SamplePanel()
{
    VG_Application* app = VG_Application::get_ptr();
    if (!app || !is_built())
        return;
    // The panel unregisters only while it is still the one the application holds.
    if (app->get_sample_panel() == this)
        app->unregister_sample_panel();
    refresh_menus();
}

// Safe to call again: the popup's menu is cleared and rebuilt as "1 px" … "20 px". The checked
// item is the one whose size equals sample_size_, or item 1 if none matches; for example, 10 px is
// index 3 and so item 4.
void VG_SamplePanel::arrange_language()
{
    set_title(get_string_by_id(kTitleString));
    set_control_title_string_by_id(window_, kSignature, kSizeLabel, get_string_by_id(kSizeLabelString));
    for (const auto& [id, text] : kResultLabels)
        set_control_title_string_by_id(window_, kSignature, id, get_string_by_id(text));
    pf::ControlRef popup = get_control_by_id(window_, kSignature, kSizePopup);
    pf::MenuRef menu = get_menu_pupup_button(popup);
    clear_menu_item(menu);
    for (int32_t size : kSampleSizes) {
        char text[16];
        std::snprintf(text, sizeof text, "%d px", static_cast<int>(size));
        append_menu_item(menu, UniString::fromUTF8(text));
    }
    int32_t item = 1;
    for (int32_t i = 0; i < int32_t(std::size(kSampleSizes)); ++i)
        if (kSampleSizes[i] == sample_size_)
            item = i + 1;
    set_popup_button_item_number(popup, item);
}

pf::OSStatus VG_SamplePanel::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    uint32_t command = 0;
    // The popup's item number picks the size, so item 3 gives kSampleSizes[2] = 5 px. An
    // out-of-range item is ignored. The new size applies from the next signal; the reading already
    // shown is not redone.
    if (get_event_command(command, event) && command == kCommandSampleSize) {
        const int32_t item = pf::GetControl32BitValue(get_control_by_id(window_, kSignature, kSizePopup));
        if (item >= 1 && item <= int32_t(std::size(kSampleSizes))) {
            sample_size_ = kSampleSizes[item - 1];
            vemora::console_printf("Sample size: %d\n", static_cast<int>(sample_size_)); // a console line, not output
        }
    }
    // The pointer came over the panel itself (it left the image for it), or the panel was
    // clicked: the last reading comes back, to be selected and copied.
    const bool overPanel = is_event_class(pf::kEventClassMouse, pf::kEventMouseMoved, event) ||
                           is_event_class(pf::kEventClassWindow, pf::kEventWindowActivated, event);
    if (overPanel && blank_ && has_held_)
        show_readout(held_, held_wells_);
    // Always reported as not handled, so the window's standard handling still runs for every
    // event.
    return pf::eventNotHandledErr;
}

void VG_SamplePanel::draw_self()
{
    if (!window_)
        return;
    // The background first: the layout may have moved the wells since the last draw.
    set_theme_background(0, false);
    draw_wells();
}

void VG_SamplePanel::draw_wells()
{
    if (!window_)
        return;
    // With no application, or no picture, an unshown well is left as bare background.
    VG_Application* app = VG_Application::get_ptr();
    pf::CGImageRef empty = app ? app->get_image_manager()->get_cgimage(kWellPictureClass, kWellPicture) : nullptr;
    pf::CGContextRef ctx = pf::QDBeginCGContext(window_);
    if (!ctx)
        return;
    for (int32_t i = 0; i < kNodeCount; ++i) {
        pf::ControlRef c = get_control_by_id(window_, kSignature, kFirstWell + i);
        if (!c)
            continue;
        pf::Rect r;
        pf::GetControlBounds(c, &r);
        // Control bounds converted to a CGRect (origin, width, height).
        const pf::CGRect area{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
        const Well& well = wells_[std::size_t(i)];
        if (well.shown) {
            // The 0–255 components scaled to 0–1, so a red of 255 fills with 1.0.
            pf::CGContextSetRGBFillColor(ctx, well.red / 255.0, well.green / 255.0, well.blue / 255.0, 1);
            pf::CGContextFillRect(ctx, area);
        } else if (empty) {
            pf::CGContextDrawImage(ctx, area, empty);
        }
    }
    pf::CGContextSynchronize(ctx);
    pf::QDEndCGContext(window_, &ctx);
}

VG_SamplePanel::Wells VG_SamplePanel::sample_wells(const Proof& proof, const GenericImage& image, long x, long y)
{
    Wells wells;
    const BitmapFormat& f = image.get_bitmap_format();
    long means[64] = {};
    // Every well stays unshown for channel counts outside 1–64, for more than 2 bytes per channel,
    // or when the square's mean cannot be read.
    if (f.channel_count <= 0 || f.channel_count > 64 || f.bytes_per_channel > 2 ||
        !get_pixel_sample(means, x, y, sample_size_, image, true))
        return wells;
    // The square's mean as one pixel of the image's own format, converted as a tile is.
    BitmapFormat one = f;
    one.width = one.height = 1;
    one.row_bytes = f.bytes_per_pixel;
    GenericImage pixel, page;
    pixel.create(one);
    // The real pixel at the clamped position is copied first, so bytes of the pixel beyond the
    // channels keep their image values; the channel bytes are then overwritten with the means.
    const long cx = std::clamp<long>(x, 0, f.width - 1), cy = std::clamp<long>(y, 0, f.height - 1);
    std::memcpy(pixel.get_bitmap(), image.get_bitmap() + cy * long(f.row_bytes) + cx * f.bytes_per_pixel,
                std::size_t(f.bytes_per_pixel));
    for (int k = 0; k < f.channel_count; ++k) {
        // Each mean is narrowed to 16 bits. For 2-byte channels it is stored in the machine's byte
        // order.
        const uint16_t v = static_cast<uint16_t>(means[k]);
        if (f.bytes_per_channel == 1)
            pixel.get_bitmap()[k] = static_cast<unsigned char>(v);
        else
            std::memcpy(pixel.get_bitmap() + 2 * k, &v, 2);
    }
    page.create(page_format(1, 1));

    const std::size_t nodes = std::min<std::size_t>(proof.setting.nodes.size(), kNodeCount);
    // The cache belongs to one proof link; any new link empties it.
    if (cut_from_.get() != proof.link.get()) {
        cut_from_ = proof.link;
        cut_links_ = {};
    }
    const bool native = proof.setting.native_rgb_on; // the window shows the image's own values
    for (std::size_t n = 0; n < nodes; ++n) {
        PointerHolder<ColorSpace> link;
        if (!native) {
            // The last-node test comes first, so a one-node chain's only well uses proof.link.
            // With three nodes: node 0 uses original_link, node 1 a chain cut to two nodes, and
            // node 2 proof.link.
            if (n + 1 == nodes) {
                link = proof.link;
            } else if (n == 0) {
                link = proof.original_link();
            } else {
                // Only middle nodes are cached; a cut link is built once per link it was cut from.
                if (cut_links_[n].isNull()) {
                    // The rules of the proof's link for a chain that ends at this node.
                    Proof cut;
                    cut.display = proof.display;
                    cut.setting = proof.setting;
                    cut.setting.nodes.resize(n + 1);
                    cut.update_link();
                    cut_links_[n] = cut.link;
                }
                link = cut_links_[n];
            }
            // A missing or unready link leaves that node's well unshown and skips to the next.
            if (link.isNull() || !link->isReady())
                continue;
        }
        // In native mode the conversion gets no link, so the well shows the image's own values.
        convert_page_rect(&page, pixel, native ? nullptr : link.get(), 0, 0, 1, 1);
        const unsigned char* p = page.get_bitmap();
        // The first three bytes of the converted pixel are taken as red, green and blue.
        wells[n] = {true, p[0], p[1], p[2]};
    }
    return wells;
}

void VG_SamplePanel::listen(const SampleSignal& signal)
{
    // A proof that is gone makes the held reading unusable, so it can no longer come back over the
    // panel.
    if (!signal.active)
        has_held_ = false; // its proof is gone
    const ProofSample* sample = signal.sample;
    if (!signal.active || !signal.proof || !sample || !sample->image || !sample->message.inside) {
        blank_panel(true);
        return;
    }
    SampleReadout readout;
    // If the reading fails, the panel blanks but the previous held reading is kept.
    if (!read_sample(&readout, *signal.proof, *sample->image, sample->message.x, sample->message.y, sample_size_,
                     signal.proof->overlay_settings.gamut_threshold)) {
        blank_panel(true);
        return;
    }
    held_ = readout;
    held_wells_ = sample_wells(*signal.proof, *sample->image, sample->message.x, sample->message.y);
    has_held_ = true;
    show_readout(readout, held_wells_);
}

void VG_SamplePanel::show_readout(const SampleReadout& r, const Wells& wells)
{
    blank_panel(false);
    wells_ = wells;
    draw_wells();
    set_text(kPosition, r.position);
    // For a Lab image every value moves down one control and the first is left empty. Lab: the
    // value goes to 31 and stages to 32–37 (six fit). Otherwise: the value goes to 30 and stages
    // to 31–37 (seven fit).
    const int32_t e = r.lab_image ? 1 : 0;
    if (e)
        set_text(kFirstValue, std::string());
    set_text(kFirstValue + e, r.value);
    for (int32_t i = 0; i < 7; ++i) {
        const int32_t id = kFirstValue + 1 + e + i;
        if (id > kLastValue)
            break;
        // Controls with no matching stage are cleared rather than left showing an older reading.
        set_text(id, std::size_t(i) < r.stages.size() ? r.stages[std::size_t(i)] : std::string());
    }
    for (int32_t i = 0; i < kNodeCount; ++i)
        set_text(kFirstName + i, r.names[i]);
    set_text(kDisplayValue, r.display);
    set_text(kDeltaEValue, r.delta_e);
    set_text(kGamutValue, r.gamut);
    set_text(kInkValue, r.total_ink);
    set_text(kMonitorValue, r.monitor);
    // The comparison's lines only while the proof is compared with a second one.
    set_text(kCompareValue, r.compare_value);
    set_text(kProofDeltaEValue, r.proof_delta_e);
    for (int32_t id : {int32_t(kCompareLabel), int32_t(kProofDeltaELabel), int32_t(kCompareValue),
                       int32_t(kProofDeltaEValue)})
        if (pf::ControlRef c = get_control_by_id(window_, kSignature, id))
            r.compare_value.empty() ? pf::HideControl(c) : pf::ShowControl(c);
}

void VG_SamplePanel::blank_panel(bool hide)
{
    blank_ = hide;
    if (hide) {
        // Blanking also clears the wells, so draw_wells shows the empty-well picture.
        wells_ = Wells();
        // Before the window is shown its layout has not placed the wells yet.
        if (pf::IsWindowVisible(window_))
            draw_wells();
    }
    auto apply = [this, hide](int32_t id) {
        pf::ControlRef c = get_control_by_id(window_, kSignature, id);
        if (!c)
            return;
        if (hide)
            pf::HideControl(c);
        else
            pf::ShowControl(c);
    };
    // Names 20–23, values 30–37, the position, 38–41 and the monitor value are hidden or shown
    // together.
    for (int32_t id = kFirstName; id < kFirstName + kNodeCount; ++id)
        apply(id);
    for (int32_t id = kFirstValue; id <= kLastValue; ++id)
        apply(id);
    apply(kPosition);
    for (int32_t id = kDisplayValue; id <= kInkValue; ++id)
        apply(id);
    apply(kMonitorValue);
    // The comparison's lines come back with a reading that has them.
    if (hide)
        for (int32_t id : {int32_t(kCompareLabel), int32_t(kProofDeltaELabel), int32_t(kCompareValue),
                           int32_t(kProofDeltaEValue)})
            apply(id);
}

void VG_SamplePanel::print_color(const cms::vemICC::nsp_VCE::VCEColor& color, int32_t id)
{
    // The colour is written as text by sample_color_text into control id.
    set_text(id, sample_color_text(color));
}

void VG_SamplePanel::set_text(int32_t id, const std::string& text)
{
    // Static text is set from UTF-8 by way of UniString.
    set_statictext_string_by_id(window_, kSignature, id, UniString::fromUTF8(text));
}

} // namespace vemoraVeriglow

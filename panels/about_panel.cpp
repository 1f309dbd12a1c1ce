/*
 * Builds the about window from the nib, fills its three texts and takes the picture from the image
 * manager. It turns the menus off until the destructor refreshes them. Any key, modifier change or
 * mouse release asks the panel to close. set_timer installs a single timer, and its callback
 * closes and deletes the panel. draw_self paints the picture across the window at its own
 * proportions.
 */
#include "panels/about_panel.h"

#include "app/application.h"
#include "shell/string_table.h"
#include "panels/linked_libraries.h"
#include "panels/panels.h"
#include "toolkit/carbon_helpers.h"

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

constexpr int32_t kAboutPictureClass = 2000, kAboutPicture = 1;
// The window has no title bar; its title names it to the desktop and to screen readers.
constexpr long kAboutTitleString = 2204; // the menu item (2201) carries a mnemonic
enum AboutString : long { kVersionString = 2700, kLicenceString = 2701, kLibrariesString = 2702 };

} // namespace

std::string VG_AboutPanel::version_text()
{
    return "Veriglow " + get_string_by_id(kVersionString).toUTF8() + " " + VERIGLOW_VERSION;
}

std::string VG_AboutPanel::libraries_text()
{
    std::string text = get_string_by_id(kLibrariesString).toUTF8();
    for (const LinkedLibrary& l : linked_libraries())
        text += "\n" + l.name + (l.version.empty() ? "" : " " + l.version) + " (" + l.licence + ")";
    return text;
}

VG_AboutPanel::VG_AboutPanel()
{
    // Without a window, built_ stays false: no events, texts or picture, and the menus are left
    // alone.
    if (!load_panel_window(this, kAboutWindowParam))
        return;
    built_ = true;
    add_event({{pf::kEventClassKeyboard, pf::kEventRawKeyDown},
               {pf::kEventClassKeyboard, pf::kEventRawKeyModifiersChanged},
               {pf::kEventClassMouse, pf::kEventMouseUp}});
    set_title(get_string_by_id(kAboutTitleString));
    set_statictext_string_by_id(window_, kSignature, kVersionText, UniString::fromUTF8(version_text()));
    set_statictext_string_by_id(window_, kSignature, kLicenceText, get_string_by_id(kLicenceString));
    set_statictext_string_by_id(window_, kSignature, kLibrariesText, UniString::fromUTF8(libraries_text()));
    VG_Application* app = VG_Application::get_ptr();
    // Without the application there is no picture, so draw_self draws nothing, and the menus stay
    // on.
    if (!app)
        return;
    picture_ = app->get_image_manager()->get_cgimage(kAboutPictureClass, kAboutPicture);
    app->disableMenu();
}

VG_AboutPanel::~VG_AboutPanel()
{
    // The timer is removed first, so its callback cannot reach a deleted panel.
    if (timer_)
        pf::RemoveEventLoopTimer(timer_);
    VG_Application* app = VG_Application::get_ptr();
    // Menus are refreshed only for a built panel, the only kind that turned them off.
    if (app && is_built())
        refresh_menus();
}

void VG_AboutPanel::set_timer(double seconds)
{
    // A second call, or a call on an unbuilt panel, installs nothing.
    if (timer_ || !is_built())
        return;
    // An interval of 0 means a single firing.
    pf::InstallEventLoopTimer(seconds, 0, [this](pf::EventLoopTimerRef t) { timer_callback(t, this); }, &timer_);
}

void VG_AboutPanel::timer_callback(pf::EventLoopTimerRef, VG_AboutPanel* panel)
{
    // The panel is deleted only when close() succeeds, and its destructor then removes the timer.
    if (panel->close())
        delete panel;
}

pf::OSStatus VG_AboutPanel::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    if (is_event_class(pf::kEventClassKeyboard, pf::kEventRawKeyDown, event) ||
        is_event_class(pf::kEventClassKeyboard, pf::kEventRawKeyModifiersChanged, event) ||
        is_event_class(pf::kEventClassMouse, pf::kEventMouseUp, event)) {
        // Any of the three events closes the panel. Other events are passed on as not handled.
        request_to_close();
        return pf::noErr;
    }
    return pf::eventNotHandledErr;
}

void VG_AboutPanel::draw_self()
{
    if (!window_ || !picture_)
        return;
    // The texts below the picture stand on the window's background.
    set_theme_background(0, false);
    pf::Rect bounds;
    pf::GetWindowBounds(window_, &bounds);
    // The picture across the top, as wide as the window, in its own proportions.
    const double width = bounds.right - bounds.left;
    const double pw = double(pf::CGImageGetWidth(picture_)), ph = double(pf::CGImageGetHeight(picture_));
    // The height keeps the picture's proportions: a window 400 wide and an 800 × 300 picture give
    // 150. A picture of zero width gives height 0.
    const double height = pw > 0 ? width * ph / pw : 0;
    pf::CGContextRef ctx = pf::QDBeginCGContext(window_);
    pf::CGContextDrawImage(ctx, {0, 0, width, height}, picture_);
    pf::CGContextSynchronize(ctx);
    pf::QDEndCGContext(window_, &ctx);
}

} // namespace vemoraVeriglow

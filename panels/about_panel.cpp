#include "panels/about_panel.h"

#include "app/application.h"
#include "app/string_table.h"
#include "panels/panels.h"
#include "toolkit/carbon_helpers.h"

namespace vemoraVeriglow {

using namespace vemora;
using namespace vemora::nsp_Carbon;
namespace pf = vemora::platform;

namespace {

constexpr int32_t kAboutPictureClass = 2000, kAboutPicture = 1;
// The window has no title bar; its title names it to the desktop and to screen readers.
constexpr long kAboutTitleString = 2201;

} // namespace

VG_AboutPanel::VG_AboutPanel()
{
    if (!load_panel_window(this, kAboutWindowParam))
        return;
    built_ = true;
    add_event({{pf::kEventClassKeyboard, pf::kEventRawKeyDown},
               {pf::kEventClassKeyboard, pf::kEventRawKeyModifiersChanged},
               {pf::kEventClassMouse, pf::kEventMouseUp}});
    set_title(get_string_by_id(kAboutTitleString));
    VG_Application* app = VG_Application::get_ptr();
    if (!app)
        return;
    picture_ = app->get_image_manager()->get_cgimage(kAboutPictureClass, kAboutPicture);
    app->disableMenu();
}

VG_AboutPanel::~VG_AboutPanel()
{
    if (timer_)
        pf::RemoveEventLoopTimer(timer_);
    VG_Application* app = VG_Application::get_ptr();
    if (app && is_built())
        refresh_menus();
}

void VG_AboutPanel::set_timer(double seconds)
{
    if (timer_ || !is_built())
        return;
    pf::InstallEventLoopTimer(seconds, 0, [this](pf::EventLoopTimerRef t) { timer_callback(t, this); }, &timer_);
}

void VG_AboutPanel::timer_callback(pf::EventLoopTimerRef, VG_AboutPanel* panel)
{
    if (panel->close())
        delete panel;
}

pf::OSStatus VG_AboutPanel::handle_event_self(pf::EventHandlerCallRef, pf::EventRef event)
{
    if (is_event_class(pf::kEventClassKeyboard, pf::kEventRawKeyDown, event) ||
        is_event_class(pf::kEventClassKeyboard, pf::kEventRawKeyModifiersChanged, event) ||
        is_event_class(pf::kEventClassMouse, pf::kEventMouseUp, event)) {
        request_to_close();
        return pf::noErr;
    }
    return pf::eventNotHandledErr;
}

void VG_AboutPanel::draw_self()
{
    if (!window_ || !picture_)
        return;
    pf::Rect bounds;
    pf::GetWindowBounds(window_, &bounds);
    const double width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    pf::CGContextRef ctx = pf::QDBeginCGContext(window_);
    pf::CGContextDrawImage(ctx, {0, 0, width, height}, picture_);
    pf::CGContextSynchronize(ctx);
    pf::QDEndCGContext(window_, &ctx);
}

} // namespace vemoraVeriglow

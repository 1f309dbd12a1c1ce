/*
 * Thin wrappers over the platform's control, menu, event and image calls. A null handle gives
 * false or null without calling through, and the platform's noErr status becomes a bool.
 * get_CGImageRef_by_gimage also checks that a toolkit picture has 4 one-byte channels a pixel and
 * that its buffer reaches the last pixel of the last row before it hands the bits to the image
 * constructor.
 */
#include "toolkit/carbon_helpers.h"

namespace vemora::nsp_Carbon {

using namespace platform;

PlatformString copy_cfstring(const UniString& text)
{
    return text.toUTF8();
}

ControlRef get_control_by_id(WindowRef window, uint32_t signature, int32_t id)
{
    // A null window yields null without asking the platform, so each by-id setter below returns
    // false for it.
    return window ? GetControlByID(window, signature, id) : nullptr;
}

bool set_control_title_string_by_id(WindowRef window, uint32_t signature, int32_t id, const UniString& text)
{
    ControlRef c = get_control_by_id(window, signature, id);
    return c && SetControlTitle(c, text) == noErr;
}

bool set_statictext_string(ControlRef control, const UniString& text)
{
    return control && SetControlText(control, text) == noErr;
}

bool set_statictext_string_by_id(WindowRef window, uint32_t signature, int32_t id, const UniString& text)
{
    return set_statictext_string(get_control_by_id(window, signature, id), text);
}

bool set_edit_text_by(ControlRef control, const UniString& text)
{
    return control && SetControlText(control, text) == noErr;
}

bool get_edit_text_by(UniString& out, ControlRef control)
{
    UniString text;
    // out is written only on success, so a failed read leaves the caller's text as it was.
    if (!control || GetControlText(control, &text) != noErr)
        return false;
    out = text;
    return true;
}

bool is_event_class(uint32_t eventClass, uint32_t kind, EventRef event)
{
    return event && IsEventClass(*event, eventClass, kind);
}

bool get_event_command(uint32_t& command, EventRef event)
{
    // Only a command-process event carries a command; any other event, or null, leaves command
    // untouched and returns false.
    if (!is_event_class(kEventClassCommand, kEventCommandProcess, event))
        return false;
    command = event->command;
    return true;
}

ControlRef event_get_control(EventRef event)
{
    return event ? event->control : nullptr;
}

MenuRef get_menu_pupup_button(ControlRef control)
{
    return control ? GetControlMenu(control) : nullptr;
}

bool set_popup_button_item_number(ControlRef control, int32_t n)
{
    if (!control)
        return false;
    SetControl32BitValue(control, n);
    return true;
}

MenuRef get_menu_bevel_button(ControlRef control)
{
    return control ? GetControlMenu(control) : nullptr;
}

bool set_bevel_button_item_number(ControlRef control, int16_t n)
{
    if (!control)
        return false;
    SetControl32BitValue(control, n);
    return true;
}

bool clear_menu_item(MenuRef menu)
{
    if (!menu)
        return false;
    uint16_t n = CountMenuItems(menu);
    // Menu items are numbered from 1, so items 1 to n are all of them; an empty menu skips the
    // delete call.
    if (n > 0)
        DeleteMenuItems(menu, 1, n);
    return true;
}

bool append_menu_item(MenuRef menu, const UniString& text)
{
    return menu && AppendMenuItemText(menu, text, 0) == noErr;
}

CGImageRef get_CGImageRef_by_gimage(const ToolkitImage& image, uint32_t alphaInfo)
{
    const ToolkitImageFormat& f = image.get_bitmap_format();
    const unsigned char* bits = image.get_bitmap();
    if (!bits || f.width <= 0 || f.height <= 0 || f.bytes_per_pixel != 4 || f.bytes_per_channel != 1)
        return nullptr;
    // A negative row stride counts as 0, which the check below then rejects because 4 * width is
    // positive.
    const unsigned long long rowBytes = f.row_bytes > 0 ? (unsigned long long)f.row_bytes : 0;
    const unsigned long long pixelBytes = 4ull * (unsigned long long)f.width;
    // The last row need only reach its last pixel: a sub-rectangle's rows stride its parent's.
    const unsigned long long needed = (unsigned long long)(f.height - 1) * rowBytes + pixelBytes;
    // Example: width 10, height 3 and row_bytes 64 give pixelBytes 40 and needed 2 * 64 + 40 =
    // 168, so a 168-byte buffer passes although three full rows would take 192.
    if (rowBytes < pixelBytes || needed > image.get_bitmap_size())
        return nullptr;
    return CGImageCreate(size_t(f.width), size_t(f.height), 8, 32, size_t(f.row_bytes), alphaInfo, bits);
}

} // namespace vemora::nsp_Carbon

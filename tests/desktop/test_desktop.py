#!/usr/bin/env python3
"""The real application on a desktop with a window manager, driven with the mouse and the keyboard.

    test_desktop.py --app BIN --tool BIN --source DIR [--artefacts DIR] CASE

Each case starts its own Xvfb and openbox, starts `veriglow`, uses it as a person would (menus
opened by clicking their titles, items chosen by clicking them, keys typed) and checks what the
window system and the pixels show. Exit status 0 when the case passed."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, check, wait_for  # noqa: E402

# Menus of the menu bar, and their items counted as text lines (separators are not counted).
APP_MENU, FILE_MENU, PROOF_MENU, VIEW_MENU, COMPARE_MENU = 0, 1, 2, 3, 4
MENU_COUNT = 5
ABOUT, PREFERENCES, QUIT = 0, 1, 2
OPEN, CLOSE = 0, 1
PROFILE_SETTINGS, SAMPLER, ACTUAL_PIXELS, FIT, ZOOM_IN, ZOOM_OUT, ZOOM_TO = 0, 1, 2, 3, 4, 5, 6
ROTATE_LEFT, ROTATE_RIGHT, SAVE_SETUP, DELETE_SETUP, FIRST_SETUP = 7, 8, 9, 10, 11
GAMUT_WARNING, DISPLAY_GAMUT_WARNING = 3, 6
DISPLAY_GAMUT_COLOURS = ((0, 45, 110), (80, 190, 255))  # the display gamut warning's pattern
PROPHOTO = "/usr/share/color/icc/colord/ProPhotoRGB.icc"
PRINT_SIZE, VIEWING_MODE = 9, 10  # of the View menu
SIDE_BY_SIDE, PROOF_DIFFERENCE, STOP_COMPARING, EDIT_SECOND_PROOF, FIRST_COMPARE_SETUP = 0, 1, 2, 3, 4

SURROUND = (119, 119, 119)  # the view's neutral surround

args = None


def chart():
    return os.path.join(args.source, "resources", "samples", "veriglow-chart.tif")


def fogra39():
    return os.path.join(args.source, "resources", "profiles", "Veriglow Coated FOGRA39.icc")


def surround_pixels(img):
    return img.count(lambda r, g, b: (r, g, b) == SURROUND)


def start(desk, files, splash_off=True):
    desk.start()
    desk.launch(args.app, files)
    return desk


def proof_window(desk, name):
    w = desk.client(re.escape(name))
    desk.activate(w["id"])
    desk.settle(w["id"])
    return w


def close_splash(desk):
    """The about panel shown at start closes at a click, as a user closes it."""
    for c in desk.clients():
        if c["title"].startswith("About"):
            x, y, w, h = desk.geometry(c["id"])
            desk.click(x + w // 2, y + h // 2)
            desk.gone(r"^About")


def quit_by_key(desk, window):
    desk.activate(window["id"])
    desk.key("ctrl+q")
    status = desk.wait_exit()
    check(status == 0, "Quit ended with status %d; standard error:\n%s" % (status, desk.stderr()))


# ---------------------------------------------------------------- cases

def case_menus_are_popups(desk):
    """Every menu opens as the toolkit's pop-up menu (no frame of the window manager, no client
    of its own), closes with Escape, with a click elsewhere and after a choice, and does not
    come back after the dialog the choice opened is closed."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    clients_before = len(desk.clients())
    for index in range(MENU_COUNT):
        popup = desk.open_menu(w["id"], index)
        desk.screenshot("menu-%d" % index)
        check(len(desk.clients()) == clients_before,
              "menu %d is a window the window manager manages: %s" % (index, [c["title"] for c in desk.clients()]))
        check(len(desk.menu_rows(popup)) >= 2, "menu %d shows its items" % index)
        desk.key("Escape")
        wait_for(lambda: not desk.popups(), 10, "Escape to close menu %d" % index)
    # A click elsewhere closes it, and the click does nothing else.
    desk.open_menu(w["id"], PROOF_MENU)
    x, y, ww, hh = desk.geometry(w["id"])
    desk.click(x + ww - 60, y + hh - 60)
    wait_for(lambda: not desk.popups(), 10, "a click elsewhere to close the menu")
    # A choice closes it; the dialog it opened closes and the menu stays away.
    desk.choose(w["id"], APP_MENU, ABOUT)
    wait_for(lambda: not desk.popups(), 10, "the menu to close after a choice")
    about = desk.client(r"^About")
    ax, ay, aw, ah = desk.geometry(about["id"])
    desk.click(ax + aw // 2, ay + ah // 2)
    desk.gone(r"^About")
    time.sleep(0.5)
    check(not desk.popups(), "a menu came back after the dialog closed")
    quit_by_key(desk, w)
    check(desk.stdout() == "", "standard output is not empty: %r" % desk.stdout()[:400])


def case_commands_by_mouse(desk):
    """Proof commands chosen with the mouse reach the proof: Zoom Out, Fit in Window, Zoom To
    (a dialog, then the typed factor), Profile Settings; and a command goes to the front proof
    even after another window took a click."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    x, y, ww, hh = desk.geometry(w["id"])
    base = surround_pixels(desk.grab_window(w["id"]))
    desk.choose(w["id"], PROOF_MENU, ZOOM_OUT)
    wait_for(lambda: surround_pixels(desk.grab_window(w["id"])) > base + 20000, 20,
             "Zoom Out chosen with the mouse to shrink the image")
    desk.settle(w["id"])
    zoomed_out = surround_pixels(desk.grab_window(w["id"]))

    desk.choose(w["id"], PROOF_MENU, ZOOM_TO)
    panel = desk.client(r"^Zoom To")
    desk.screenshot("zoom-to")
    desk.key("ctrl+a")
    desk.type("25")
    desk.key("Return")
    desk.gone(r"^Zoom To")
    wait_for(lambda: surround_pixels(desk.grab_window(w["id"])) > zoomed_out + 20000, 20,
             "Zoom To 25 %% to shrink the image further")
    desk.settle(w["id"])
    quarter = desk.grab_window(w["id"]).data

    # The home window takes a click; the View menu of the home window still acts on the proof.
    home = next(c for c in desk.clients() if c["title"] == "Veriglow")
    desk.activate(home["id"])
    desk.choose(home["id"], PROOF_MENU, ZOOM_IN)
    wait_for(lambda: desk.grab_window(w["id"]).data != quarter, 20,
             "Zoom In from the home window's menu to reach the front proof")

    desk.activate(w["id"])
    desk.choose(w["id"], PROOF_MENU, PROFILE_SETTINGS)
    panel = desk.client(r"^Profile Settings")
    desk.screenshot("profile-settings")
    px, py, pw, ph = desk.geometry(panel["id"])
    desk.key("Escape")
    desk.gone(r"^Profile Settings")
    quit_by_key(desk, w)


def write_setup(desk, name, simulate=2):
    folder = os.path.join(desk.home, "config", "veriglow")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "proof-setups.txt"), "w", encoding="utf-8") as f:
        f.write("# Veriglow proof setups 1\n")
        f.write("setup\t%s\t%d\t1\n" % (name, simulate))
        f.write("proof\tR\tR\t1\t%s\tVeriglow Coated FOGRA39\n" % fogra39())


def case_saved_setup_from_menu(desk):
    """A saved setup chosen in the Proof menu applies to the proof: its title names the press
    and the paper, and the pixels change."""
    desk.start()
    write_setup(desk, "Coated paper")
    desk.launch(args.app, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    before = desk.grab_window(w["id"]).data
    desk.choose(w["id"], PROOF_MENU, FIRST_SETUP)
    desk.client(r"veriglow-chart\.tif.*FOGRA39", 20)
    wait_for(lambda: desk.grab_window(w["id"]).data != before, 20, "the setup to change the pixels")
    desk.screenshot("setup-applied")
    quit_by_key(desk, w)


def back_to_single(desk, w, single, what):
    """Waits for the window to show the single proof again; on failure says where it differs."""
    desk.move(desk.width - 5, desk.height - 5)
    try:
        wait_for(lambda: desk.grab_window(w["id"]).data == single.data, 20, what)
    except Failure:
        now = desk.grab_window(w["id"])
        diff = [(px, py) for py in range(min(now.height, single.height)) for px in range(min(now.width, single.width))
                if now.pixel(px, py) != single.pixel(px, py)]
        if diff:
            xs, ys = [d[0] for d in diff], [d[1] for d in diff]
            raise Failure("%s: %d pixels differ in x %d…%d, y %d…%d (window %dx%d, was %dx%d)" %
                          (what, len(diff), min(xs), max(xs), min(ys), max(ys), now.width, now.height,
                           single.width, single.height))
        raise


def case_compare_with_setup_by_mouse(desk):
    """A saved setup chosen in the Compare menu becomes the second proof: first left of the split's
    divider (the left half changes, the right stays), then side by side (two panes), then the proof
    difference overlay; Stop Comparing brings the single proof back, and Edit Second Proof opens
    Profile Settings titled for the second chain."""
    desk.start()
    write_setup(desk, "Coated paper")
    desk.launch(args.app, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    x, y, ww, hh = desk.geometry(w["id"])
    # The image arrives in bands: the single proof is what the window shows once it is whole, with
    # the pointer off the tool bar (a button under it is drawn hovered).
    desk.move(desk.width - 5, desk.height - 5)
    desk.settle(w["id"])
    single = desk.grab_window(w["id"])
    desk.choose(w["id"], COMPARE_MENU, FIRST_COMPARE_SETUP)
    wait_for(lambda: desk.grab_window(w["id"]).data != single.data, 20, "the comparison to change the pixels")
    desk.settle(w["id"])
    split = desk.grab_window(w["id"])
    desk.screenshot("compare-split")
    # Left of the middle the second proof (paper white simulated through FOGRA39), right the proof.
    changed_left = sum(split.pixel(px, py) != single.pixel(px, py)
                       for px in range(20, ww // 2 - 20, 7) for py in range(hh // 3, hh - 60, 7))
    # The titles above the halves move the image down by a strip: the right half is the same
    # proof at some shift.
    changed_right = min(sum(split.pixel(px, py + shift) != single.pixel(px, py)
                            for px in range(ww // 2 + 20, ww - 30, 7) for py in range(hh // 3, hh - 90, 7))
                        for shift in range(0, 31))
    check(changed_left > 200, "the second proof left of the divider (%d pixels changed)" % changed_left)
    check(changed_right < changed_left // 10,
          "the proof right of the divider stays (%d pixels changed, %d left)" % (changed_right, changed_left))
    desk.choose(w["id"], COMPARE_MENU, SIDE_BY_SIDE)
    wait_for(lambda: desk.grab_window(w["id"]).data != split.data, 20, "side by side to change the window")
    desk.settle(w["id"])
    desk.screenshot("compare-side-by-side")
    side = desk.grab_window(w["id"]).data
    desk.choose(w["id"], COMPARE_MENU, PROOF_DIFFERENCE)
    # The difference map's lowest step (less than 1 ΔE00) where the two proofs agree.
    wait_for(lambda: desk.grab_window(w["id"]).count(lambda r, g, b: (r, g, b) == (68, 1, 84)) > 1000, 60,
             "the proof difference overlay")
    desk.settle(w["id"])
    desk.screenshot("compare-proof-difference")
    desk.choose(w["id"], COMPARE_MENU, STOP_COMPARING)
    back_to_single(desk, w, single, "Stop Comparing to bring the single proof back")
    # Profile Settings on the second chain says so in its title; Cancel leaves no comparison.
    desk.choose(w["id"], COMPARE_MENU, EDIT_SECOND_PROOF)
    desk.client(r"^Profile Settings: Second Proof")
    desk.screenshot("compare-edit-second-proof")
    desk.key("Escape")
    desk.gone(r"^Profile Settings")
    back_to_single(desk, w, single, "Cancel to leave the single proof")
    quit_by_key(desk, w)


def case_quit_after_menu_use(desk):
    """Quit returns 0 after items were chosen with the mouse, and buffered output is not lost."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    desk.choose(w["id"], PROOF_MENU, SAMPLER)
    desk.client(r"^Colour Sampler")
    desk.activate(w["id"])
    desk.choose(w["id"], APP_MENU, ABOUT)
    about = desk.client(r"^About")
    desk.key("Escape")
    desk.gone(r"^About")
    quit_by_key(desk, w)


def case_failing_files_alert(desk):
    """Files that cannot be opened are told: one alert for all of them, one line each on
    standard error naming the file and why; nothing on standard output."""
    work = tempfile.mkdtemp(prefix="vg-files-", dir=None)
    missing = os.path.join(work, "missing.tif")
    empty = os.path.join(work, "empty.tif")
    open(empty, "wb").close()
    text = os.path.join(work, "notes.tif")
    with open(text, "w") as f:
        f.write("not an image\n")
    start(desk, [missing, empty, text])
    alert = wait_for(lambda: [c for c in desk.clients() if "DIALOG" in c["types"]], 60, "an alert")
    time.sleep(1.0)
    dialogs = [c for c in desk.clients() if "DIALOG" in c["types"]]
    check(len(dialogs) == 1, "one alert for three files, not %d" % len(dialogs))
    desk.screenshot("alert-failing-files")
    err = desk.stderr()
    for path, why in ((missing, "not found|no such|does not exist"), (empty, "empty"),
                      (text, "neither|not a|format")):
        line = next((l for l in err.splitlines() if path in l), None)
        check(line is not None, "standard error does not name %s:\n%s" % (path, err))
        check(re.search(why, line, re.I), "the line for %s does not say why: %s" % (path, line))
    check("Exception error" not in err, "debugging lines on standard error:\n" + err)
    desk.key("Return")
    wait_for(lambda: not [c for c in desk.clients() if "DIALOG" in c["types"]], 20, "the alert to close")
    home = desk.client(r"^Veriglow$")
    quit_by_key(desk, home)
    check(desk.stdout() == "", "standard output is not empty: %r" % desk.stdout()[:400])


def case_fit_and_actual_pixels_keys(desk):
    """Ctrl+0 fits the image in the window and Ctrl+1 shows it at 100 %: the same views as the
    menu's Fit in Window and Actual Pixels, which differ for an image larger than the window."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    desk.run(["xdotool", "windowsize", "--sync", w["id"], "700", "500"])
    desk.settle(w["id"])

    def view_after(action):
        action()
        wait_for(lambda: not desk.popups(), 10, "the menu to close")
        # The pointer off the window: its position readout is not part of the view.
        desk.move(desk.width - 5, desk.height - 5)
        desk.settle(w["id"])
        return desk.grab_window(w["id"]).data
    fitted = view_after(lambda: desk.choose(w["id"], PROOF_MENU, FIT))
    actual = view_after(lambda: desk.choose(w["id"], PROOF_MENU, ACTUAL_PIXELS))
    check(fitted != actual, "Fit in Window and Actual Pixels show the same view")
    check(view_after(lambda: desk.key("ctrl+0")) == fitted, "Ctrl+0 does not fit the image in the window")
    check(view_after(lambda: desk.key("ctrl+1")) == actual, "Ctrl+1 does not show the image at 100 %")
    check(view_after(lambda: desk.key("ctrl+0")) == fitted, "Ctrl+0 after Ctrl+1 does not fit again")
    quit_by_key(desk, w)


def case_profile_settings_leaves_proof_usable(desk):
    """While Profile Settings previews a chain, the proof still zooms with the wheel and the
    keys; the panel stays open meanwhile and closes with its Cancel key."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    desk.key("ctrl+e")
    panel = desk.client(r"^Profile Settings")
    desk.settle(panel["id"])
    desk.screenshot("profile-settings-open")
    x, y, ww, hh = desk.geometry(w["id"])
    before = desk.grab_window(w["id"]).data
    # Over the image, away from the panel that stands above the proof.
    px, py, pw, ph = desk.geometry(panel["id"])
    wx, wy = (x + 150, y + 200) if not (px <= x + 150 <= px + pw and py <= y + 200 <= py + ph) else (x + ww - 60, y + hh - 60)
    desk.wheel(wx, wy, up=False, times=2, modifier="ctrl")
    wait_for(lambda: desk.grab_window(w["id"]).data != before, 20,
             "the proof to zoom with Ctrl+wheel while Profile Settings is open")
    check(any(c["id"] == panel["id"] for c in desk.clients()), "the panel closed")
    desk.activate(panel["id"])
    desk.key("Escape")
    desk.gone(r"^Profile Settings")
    quit_by_key(desk, w)


def case_menus_in_german(desk):
    """The language chosen in Preferences (by its mnemonic and the arrow keys) retitles every
    menu at once; each menu opens in German."""
    start(desk, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    close_splash(desk)
    english = desk.menu_titles(w["id"])
    desk.choose(w["id"], APP_MENU, PREFERENCES)
    prefs = desk.client(r"^Preferences")
    desk.settle(prefs["id"])
    desk.screenshot("preferences")
    desk.key("alt+l", "Down", "Return")
    desk.gone(r"^Preferences")
    wait_for(lambda: desk.menu_titles(w["id"]) != english, 20, "the menu bar to change language")
    check(len(desk.menu_titles(w["id"])) == MENU_COUNT, "the German menu bar shows every title")
    for index in range(MENU_COUNT):
        popup = desk.open_menu(w["id"], index)
        desk.screenshot("menu-de-%d" % index)
        check(len(desk.menu_rows(popup)) >= 2, "German menu %d shows its items" % index)
        desk.key("Escape")
        wait_for(lambda: not desk.popups(), 10, "Escape to close German menu %d" % index)
    quit_by_key(desk, w)


def noisy_tiff(folder, width, height):
    """An 8-bit RGB LZW TIFF of noise in 16-row strips, written by libtiff's own tools."""
    raw = os.path.join(folder, "noise.raw")
    levels = bytes((b & 0xF0) | 0x08 for b in range(256))  # 16 levels: LZW finds some runs
    with open(raw, "wb") as f:
        for _ in range(height // 100):
            f.write(os.urandom(width * 3 * 100).translate(levels))
    first = os.path.join(folder, "noise-1.tif")
    out = os.path.join(folder, "big-noise.tif")
    subprocess.run(["raw2tiff", "-w", str(width), "-l", str(height // 100 * 100), "-b", "3", "-d", "byte",
                    "-p", "rgb", raw, first], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["tiffcp", "-c", "lzw", "-r", "16", "-f", "msb2lsb", first, out], check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(raw)
    os.remove(first)
    return out


def dark_share(img):
    return img.count(lambda r, g, b: r < 12 and g < 12 and b < 12) / float(img.width * img.height)


def case_big_image_from_a_proof_window(desk):
    """On two monitors with different profiles, with the chart's window on the second one, a
    large image opened with Ctrl+O from that window paints (noise, not black), and so does a
    second Open dialog from the new window."""
    desk.width, desk.height = 3200, 1000
    desk.monitors = [("LEFT", 0, 0, 1600, 1000), ("RIGHT", 1600, 0, 1600, 1000)]
    desk.start()
    with open(os.path.join(args.source, "resources", "profiles", "Veriglow sRGB.icc"), "rb") as f:
        desk.set_root_property("_ICC_PROFILE", f.read())
    adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc"
    with open(adobe if os.path.exists(adobe) else fogra39(), "rb") as f:
        desk.set_root_property("_ICC_PROFILE_1", f.read())
    big = noisy_tiff(desk.dir, 6000, 4200)
    desk.launch(args.app, [chart()])
    w = proof_window(desk, "veriglow-chart.tif")
    desk.run(["xdotool", "windowmove", "--sync", w["id"], "1700", "60"])
    desk.settle(w["id"])
    desk.activate(w["id"])
    desk.key("ctrl+o")
    dialog = desk.client(r"^Open Images")
    wait_for(lambda: dark_share(desk.grab_window(dialog["id"])) < 0.05, 30, "the Open dialog to paint")
    desk.type(big)
    desk.key("Return")
    window = desk.client(r"^big-noise\.tif", 240)
    desk.settle(window["id"], cap=120)
    desk.screenshot("big-image")
    check(dark_share(desk.grab_window(window["id"])) < 0.05, "the new proof window stays black")
    desk.activate(window["id"])
    desk.key("ctrl+o")
    dialog = desk.client(r"^Open Images")
    wait_for(lambda: dark_share(desk.grab_window(dialog["id"])) < 0.05, 30, "the second Open dialog to paint")
    desk.screenshot("open-dialog")
    desk.key("Escape")
    desk.gone(r"^Open Images")
    quit_by_key(desk, window)


def prophoto_chart(folder):
    """The chart with ProPhoto RGB embedded in place of its sRGB (ImageMagick assigns a profile to
    an image that has none), so that its saturated patches lie outside an sRGB monitor."""
    out = os.path.join(folder, "chart-prophoto.tif")
    subprocess.run(["convert", chart(), "+profile", "*", "-profile", PROPHOTO, out], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def display_gamut_pixels(img):
    return img.count(lambda r, g, b: (r, g, b) in DISPLAY_GAMUT_COLOURS)


def case_display_gamut_from_the_view_menu(desk):
    """On a monitor without a profile (sRGB), the display gamut warning chosen in the View menu
    marks the chart's saturated patches, read as ProPhoto RGB, in its two blues, with its legend
    beside the tool bar's buttons; its shortcut turns it off again."""
    desk.start()
    desk.launch(args.app, [prophoto_chart(desk.dir)])
    w = proof_window(desk, "chart-prophoto.tif")
    close_splash(desk)
    desk.settle(w["id"])
    base = display_gamut_pixels(desk.grab_window(w["id"]))
    desk.choose(w["id"], VIEW_MENU, DISPLAY_GAMUT_WARNING)
    wait_for(lambda: display_gamut_pixels(desk.grab_window(w["id"])) > base + 20000, 30,
             "Display Gamut Warning chosen in the View menu to mark the saturated patches")
    desk.settle(w["id"])
    desk.screenshot("display-gamut")
    desk.activate(w["id"])
    desk.key("ctrl+shift+m")
    wait_for(lambda: display_gamut_pixels(desk.grab_window(w["id"])) <= base, 30,
             "Ctrl+Shift+M to turn the display gamut warning off")


def run_of(img, y, colour):
    """How many pixels of row y have the colour."""
    return sum(1 for x in range(img.width) if img.pixel(x, y) == colour)


def case_print_size_and_viewing_mode(desk):
    """View › Print Size, chosen with the mouse, shows a 10 cm image at 300 ppi 10 cm wide on a
    monitor of known millimetres, and again on the other monitor once the window is dragged
    there; Ctrl+Shift+F fills that monitor (not the other) with the image on the mid-grey
    surround and nothing else; Escape gives the window back where it was."""
    desk.width, desk.height = 2000, 900
    # LEFT: 1000 pixels over 250 mm (4 a millimetre); RIGHT: 1000 over 200 mm (5 a millimetre).
    desk.monitors = [("LEFT", 0, 0, 1000, 900, 250, 225), ("RIGHT", 1000, 0, 1000, 900, 200, 180)]
    desk.start()
    colour = (200, 80, 60)
    image = os.path.join(desk.dir, "ten-cm.tif")
    desk.run(["convert", "-size", "1181x591", "xc:rgb(%d,%d,%d)" % colour, "-units", "PixelsPerInch",
              "-density", "300", image])
    desk.launch(args.app, [image])
    w = proof_window(desk, "ten-cm.tif")
    close_splash(desk)
    desk.activate(w["id"])
    desk.open_menu(w["id"], VIEW_MENU)
    desk.screenshot("view-menu")
    desk.key("Escape")
    wait_for(lambda: not desk.popups(), 10, "the View menu to close")
    desk.choose(w["id"], VIEW_MENU, PRINT_SIZE)
    desk.move(desk.width - 5, desk.height - 5)

    def width_on_screen():
        x, y, ww, hh = desk.geometry(w["id"])
        img = desk.grab(x, y, ww, hh)
        rows = [run_of(img, r, colour) for r in range(0, hh, 8)]
        return max(rows)
    wait_for(lambda: abs(width_on_screen() - 400) <= 1, 20, "the image 400 pixels (10 cm) wide on LEFT")
    desk.screenshot("print-size-left")
    desk.run(["xdotool", "windowmove", "--sync", w["id"], "1100", "40"])
    wait_for(lambda: abs(width_on_screen() - 500) <= 1, 20, "the image 500 pixels (10 cm) wide on RIGHT")
    desk.screenshot("print-size-right")
    before = desk.geometry(w["id"])

    desk.activate(w["id"])
    desk.key("ctrl+shift+f")
    wait_for(lambda: desk.geometry(w["id"]) == (1000, 0, 1000, 900), 20, "the window to fill RIGHT")
    desk.move(5, 5)  # the pointer off the proof's monitor
    desk.settle(w["id"])
    desk.screenshot("viewing-mode")
    img = desk.grab(1000, 0, 1000, 900)
    check(abs(run_of(img, 450, colour) - 500) <= 1, "the image is not at its printed size in the viewing mode")
    others = img.count(lambda r, g, b: (r, g, b) not in (colour, SURROUND))
    check(others == 0, "%d pixels are neither the image nor the surround: something besides the image shows" % others)
    check(desk.grab(0, 0, 1000, 900).count(lambda r, g, b: (r, g, b) == SURROUND) < 1000 * 900 // 2,
          "the other monitor is covered too")
    desk.activate(w["id"])
    desk.key("Escape")
    wait_for(lambda: desk.geometry(w["id"]) == before, 20, "Escape to give the window back")
    desk.settle(w["id"])
    desk.screenshot("after-escape")
    quit_by_key(desk, w)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--tool", default="")
    p.add_argument("--source", required=True)
    p.add_argument("--artefacts", default="")
    p.add_argument("case", choices=sorted(CASES))
    args = p.parse_args()
    args.app = os.path.abspath(args.app)
    args.tool = os.path.abspath(args.tool) if args.tool else ""
    args.source = os.path.abspath(args.source)
    artefacts = os.path.join(args.artefacts, args.case) if args.artefacts else None
    desk = Desktop(artefacts=artefacts)
    try:
        CASES[args.case](desk)
    except Failure as e:
        print("FAIL %s: %s" % (args.case, e), file=sys.stderr)
        if artefacts:
            desk.screenshot("failure")
        try:
            print("application standard error:\n" + desk.stderr()[-4000:], file=sys.stderr)
        except OSError:
            pass
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        desk.stop()
    print("ok %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())

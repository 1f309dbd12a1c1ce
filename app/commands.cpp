/*
 * Maps command codes to actions on the application through one static table, with small helpers
 * that apply toggles to the front proof through the proof manager. The application's event
 * listener calls find_command with an event's code and runs the entry's action. The entry's
 * handled flag then decides whether the event counts as handled or goes on to the standard
 * handling.
 */
#include "app/commands.h"

#include "app/application.h"

namespace vemoraVeriglow {

using vemora::PageOverlay;

namespace {

void zoom(VG_Application& app, uint32_t code)
{
    app.zoom_window(code);
}

// The panels that work on a proof come only with one.
void showForProof(VG_Application& app, PanelKind kind)
{
    if (app.get_manager()->get_active_proof())
        app.show_panel(kind);
}

// The overlay of a command on the front proof, or off when it is already on.
void toggleOverlay(VG_Application& app, PageOverlay::Kind kind)
{
    // Choosing the overlay that is already on turns it off with kNone; any other choice replaces
    // the current one.
    if (Proof* proof = app.get_manager()->get_active_proof())
        app.get_manager()->set_overlay(proof, proof->overlay == kind ? PageOverlay::kNone : kind);
}

void toggleProof(VG_Application& app)
{
    if (Proof* proof = app.get_manager()->get_active_proof())
        app.get_manager()->set_proof_off(proof, !proof->proof_off);
}

void toggleSplit(VG_Application& app)
{
    // A negative split counts as off. Turning it on puts the value at 0.5, and turning it off sets
    // -1; for example, 0.3 becomes -1, and -1 becomes 0.5.
    if (Proof* proof = app.get_manager()->get_active_proof())
        app.get_manager()->set_split(proof, proof->split >= 0 ? -1 : 0.5);
}

void printSize(VG_Application& app)
{
    // The active proof may be null and is passed on as it is.
    app.get_manager()->show_print_size(app.get_manager()->get_active_proof());
}

void viewingMode(VG_Application& app)
{
    Proof* proof = app.get_manager()->get_active_proof();
    // The current mode is read from the window, so a proof without one is left alone.
    if (proof && proof->window)
        app.get_manager()->set_viewing_mode(proof, !proof->window->is_viewing_mode());
}

void toggleCompareLayout(VG_Application& app)
{
    // Only acts during a comparison; split becomes sideBySide, and any other layout becomes split.
    if (Proof* proof = app.get_manager()->get_active_proof(); proof && proof->comparing)
        app.get_manager()->set_compare_layout(proof, proof->compare_layout == Proof::CompareLayout::split
                                                         ? Proof::CompareLayout::sideBySide
                                                         : Proof::CompareLayout::split);
}

void stopComparing(VG_Application& app)
{
    // A null second setting ends the comparison.
    if (Proof* proof = app.get_manager()->get_active_proof())
        app.get_manager()->set_compare(proof, nullptr);
}

// Searched front to back by find_command, so if a code appeared twice, the first entry would win.
// Entries marked false run their action and then let the event reach the standard handling. The
// setup and compare commands exist only for indices 0 to 8, so a menu item for a higher index
// finds no entry.
const CommandEntry kCommands[] = {
    {kCommandZoom100, [](VG_Application& a) { zoom(a, kCommandZoom100); }, true},
    {kCommandZoomFit, [](VG_Application& a) { zoom(a, kCommandZoomFit); }, true},
    {kCommandZoomIn, [](VG_Application& a) { zoom(a, kCommandZoomIn); }, true},
    {kCommandZoomOut, [](VG_Application& a) { zoom(a, kCommandZoomOut); }, true},
    {kCommandZoomTo, [](VG_Application& a) { showForProof(a, PanelKind::zoomTo); }, false},
    {kCommandProfileSetting, [](VG_Application& a) { showForProof(a, PanelKind::profileSetting); }, false},
    {kCommandSamplePanel, [](VG_Application& a) { a.show_panel(PanelKind::sample); }, false},
    {kCommandRotateLeft, [](VG_Application& a) { a.rotate_active_proof(false); }, false},
    {kCommandRotateRight, [](VG_Application& a) { a.rotate_active_proof(true); }, false},
    {kCommandPreferences, [](VG_Application& a) { a.show_panel(PanelKind::preferences); }, true},
    {kCommandAbout, [](VG_Application& a) { a.show_panel(PanelKind::about); }, true},
    {kCommandOpen, [](VG_Application& a) { a.get_manager()->open_image(); }, true},
    {kCommandClose, [](VG_Application& a) { a.close_active_window(); }, true},
    {kCommandChooseDisplayProfile, [](VG_Application& a) { a.choose_display_profile(false); }, true},
    {kCommandDetectedDisplayProfile, [](VG_Application& a) { a.choose_display_profile(true); }, true},
    {kCommandGamutOverlay, [](VG_Application& a) { toggleOverlay(a, PageOverlay::kGamut); }, true},
    {kCommandDeltaEOverlay, [](VG_Application& a) { toggleOverlay(a, PageOverlay::kDeltaE); }, true},
    {kCommandInkOverlay, [](VG_Application& a) { toggleOverlay(a, PageOverlay::kInk); }, true},
    {kCommandDisplayGamutOverlay, [](VG_Application& a) { toggleOverlay(a, PageOverlay::kDisplayGamut); }, true},
    {kCommandProofOnOff, toggleProof, true},
    {kCommandSplitCompare, toggleSplit, true},
    {kCommandPrintSize, printSize, true},
    {kCommandViewingMode, viewingMode, true},
    {kCommandSaveSetup, [](VG_Application& a) { a.show_panel(PanelKind::saveSetup); }, true},
    {kCommandDeleteSetup, [](VG_Application& a) { a.show_panel(PanelKind::deleteSetup); }, true},
    {setup_command(0), [](VG_Application& a) { a.apply_setup(0); }, true},
    {setup_command(1), [](VG_Application& a) { a.apply_setup(1); }, true},
    {setup_command(2), [](VG_Application& a) { a.apply_setup(2); }, true},
    {setup_command(3), [](VG_Application& a) { a.apply_setup(3); }, true},
    {setup_command(4), [](VG_Application& a) { a.apply_setup(4); }, true},
    {setup_command(5), [](VG_Application& a) { a.apply_setup(5); }, true},
    {setup_command(6), [](VG_Application& a) { a.apply_setup(6); }, true},
    {setup_command(7), [](VG_Application& a) { a.apply_setup(7); }, true},
    {setup_command(8), [](VG_Application& a) { a.apply_setup(8); }, true},
    {kCommandCompareLayout, toggleCompareLayout, true},
    {kCommandProofDifference, [](VG_Application& a) { toggleOverlay(a, PageOverlay::kProofDifference); }, true},
    {kCommandStopComparing, stopComparing, true},
    {kCommandEditSecondProof, [](VG_Application& a) { showForProof(a, PanelKind::compareSetting); }, false},
    {compare_setup_command(0), [](VG_Application& a) { a.compare_with_setup(0); }, true},
    {compare_setup_command(1), [](VG_Application& a) { a.compare_with_setup(1); }, true},
    {compare_setup_command(2), [](VG_Application& a) { a.compare_with_setup(2); }, true},
    {compare_setup_command(3), [](VG_Application& a) { a.compare_with_setup(3); }, true},
    {compare_setup_command(4), [](VG_Application& a) { a.compare_with_setup(4); }, true},
    {compare_setup_command(5), [](VG_Application& a) { a.compare_with_setup(5); }, true},
    {compare_setup_command(6), [](VG_Application& a) { a.compare_with_setup(6); }, true},
    {compare_setup_command(7), [](VG_Application& a) { a.compare_with_setup(7); }, true},
    {compare_setup_command(8), [](VG_Application& a) { a.compare_with_setup(8); }, true},
};

} // namespace

const CommandEntry* command_table(std::size_t* count)
{
    *count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

const CommandEntry* find_command(uint32_t code)
{
    // A linear search that answers null for an unknown code.
    for (const CommandEntry& e : kCommands)
        if (e.code == code)
            return &e;
    return nullptr;
}

} // namespace vemoraVeriglow

#pragma once
// The commands of the menus and the tool bar: one named constant per four-character code, and
// one table that says what each does and whether it counts as handled. A command that is not
// handled goes on to the desktop's standard handling.
#include <cstddef>
#include <cstdint>

namespace vemoraVeriglow {

class VG_Application;

constexpr uint32_t commandCode(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

enum CommandCode : uint32_t {
    kCommandZoom100 = commandCode("VG10"),
    kCommandZoomFit = commandCode("VGZF"),
    kCommandZoomIn = commandCode("VGZI"),
    kCommandZoomOut = commandCode("VGZO"),
    kCommandZoomTo = commandCode("VGZT"),
    kCommandProfileSetting = commandCode("VGET"),
    kCommandSamplePanel = commandCode("VGSM"),
    kCommandRotateLeft = commandCode("VGRL"),
    kCommandRotateRight = commandCode("VGRR"),
    kCommandPreferences = commandCode("pref"),
    kCommandAbout = commandCode("abou"),
    kCommandOpen = commandCode("open"),
    kCommandClose = commandCode("clos"),
    kCommandQuit = commandCode("quit"),
    // The profile the user chooses for the display the front proof stands on, and its undoing.
    kCommandChooseDisplayProfile = commandCode("VGDP"),
    kCommandDetectedDisplayProfile = commandCode("VGDD"),
    // The view of the front proof: the three analysis overlays (one at a time), the proof off and
    // on, the split comparison.
    kCommandGamutOverlay = commandCode("VGOG"),
    kCommandDeltaEOverlay = commandCode("VGOD"),
    kCommandInkOverlay = commandCode("VGOI"),
    // The display gamut warning: what the monitor cannot show of the proof.
    kCommandDisplayGamutOverlay = commandCode("VGOM"),
    kCommandProofOnOff = commandCode("VGPO"),
    kCommandSplitCompare = commandCode("VGSC"),
    // The front proof at its printed size, and the proof viewing mode (full screen on a neutral
    // surround).
    kCommandPrintSize = commandCode("VGPS"),
    kCommandViewingMode = commandCode("VGVM"),
    // Saved proof setups: save the front proof's chain under a name, delete one, apply the first
    // to ninth saved one.
    kCommandSaveSetup = commandCode("VGSS"),
    kCommandDeleteSetup = commandCode("VGDS"),
    kCommandApplySetup1 = commandCode("VGA1"),
    // The front proof against a second proof: side by side or split, the proof difference
    // overlay, no comparison; compare with the first to ninth saved setup.
    kCommandCompareLayout = commandCode("VGCL"),
    kCommandProofDifference = commandCode("VGCD"),
    kCommandStopComparing = commandCode("VGCX"),
    kCommandEditSecondProof = commandCode("VGCE"),
    kCommandCompareSetup1 = commandCode("VGC1"),
};

// The command of the saved setup at `index` (0 … 8): 'VGA1' … 'VGA9'.
constexpr uint32_t setup_command(std::size_t index)
{
    return kCommandApplySetup1 + static_cast<uint32_t>(index);
}

// The command comparing with the saved setup at `index` (0 … 8): 'VGC1' … 'VGC9'.
constexpr uint32_t compare_setup_command(std::size_t index)
{
    return kCommandCompareSetup1 + static_cast<uint32_t>(index);
}

// The alerts of saved setups (string ids).
enum SetupAlert : long {
    kSetupsDamagedAlert = 3014,
    kSetupNotSavedAlert = 3015,
    kSetupNotAppliedAlert = 3016,
    kSetupExistsAlert = 3017,
    kSetupNeedsNameAlert = 3018,
    kSetupNotComparedAlert = 3055,
};

// The panels a command shows; the panels register how they are made.
// compareSetting: the profile-setting panel on the second chain of a comparison.
enum class PanelKind { zoomTo, profileSetting, sample, preferences, about, saveSetup, deleteSetup, compareSetting };

struct CommandEntry {
    uint32_t code;
    void (*action)(VG_Application& app);
    bool handled;
};

// The table, and the entry of a code (null for a code the application does not know).
const CommandEntry* command_table(std::size_t* count);
const CommandEntry* find_command(uint32_t code);

} // namespace vemoraVeriglow

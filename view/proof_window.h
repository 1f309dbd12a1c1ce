#pragma once
// The document window of one proof: a scrolling and zooming view below an optional 30-pixel
// tool bar with the pointer's image coordinates and eight picture buttons. It sizes and places
// itself to fit the screen, and tells its listeners (the document manager, the sample panel)
// when it was moved, when a simulation toggle was clicked and where the pointer is.
#include "toolkit/broadcaster.h"
#include "toolkit/controls.h"
#include "toolkit/image_resources.h"
#include "view/image_scroll_view.h"
#include "render/page_overlay.h"

#include <cstdint>
#include <string>

namespace vemora::nsp_Carbon {

class VGImageScrollWindowC1;

// The value message of each tool-bar button.
enum ProofButtonMessage : int32_t {
    kZoomInButton = 1,
    kZoomOutButton = 2,
    kZoom100Button = 3,
    kFitButton = 4,
    kHandButton = 5,
    kZoomToolButton = 6,
    kWhiteBlackButton = 7,
    kBlackInkButton = 8,
    kGamutButton = 9,   // the gamut warning overlay
    kDeltaEButton = 10, // the colour-difference map
    kInkButton = 11,    // the ink-limit overlay
    kProofOffButton = 12, // the proof turned off: the source straight to the display
    kSplitButton = 13     // the split comparison
};

// What the window broadcasts (dxBroadcaster::broadcaster_message ids), with their payloads.
enum ProofWindowMessage : int32_t {
    kProofClosingMessage = 0,    // sent by the document manager's own close callback
    kProofMovedMessage = 1,      // a drag of the window ended; payload: the window
    kSimulateWhiteBlackMessage = 2, // payload: SimulationToggle
    kSimulateBlackInkMessage = 3,   // payload: SimulationToggle
    kProofSampleMessage = 4,        // payload: ProofSample
    kProofViewMessage = 5,          // an overlay, proof-off or split button; payload: SimulationToggle
    kSplitMovedMessage = 6,         // the divider dragged; payload: SplitMove
    kViewingModeLeftMessage = 7     // Escape left the viewing mode; payload: the window
};

struct SplitMove {
    VGImageScrollWindowC1* window = nullptr;
    int32_t x = 0; // the pointer's image column
};

struct SimulationToggle {
    int32_t value_message = 0; // kWhiteBlackButton or kBlackInkButton
    bool on = false;           // the clicked button's new state
    VGImageScrollWindowC1* window = nullptr;
};

struct ProofSample {
    VGImageScrollWindowC1* window = nullptr;
    const GenericImage* image = nullptr; // the image the window shows
    ImageScrollViewC1::Message message;
};

// Interface picture classes of the buttons: image 4 normal, 2 pointer over, 3 pressed,
// 1 window inactive; the toggle overlay's image 3 (active) and 4 (inactive) show "on".
enum ProofPictureClass : int32_t {
    kHandPictures = 1000,
    kFitPictures = 1001,
    kZoom100Pictures = 1002,
    kBlackInkPictures = 1003,
    kWhiteBlackPictures = 1004,
    kToggleOverlayPictures = 1005,
    kZoomToolPictures = 1006,
    kZoomInPictures = 1007,
    kZoomOutPictures = 1008,
    kGamutPictures = 1011,
    kDeltaEPictures = 1012,
    kInkLimitPictures = 1013,
    kProofOffPictures = 1014,
    kSplitPictures = 1015
};
enum ProofPictureIndex : int32_t {
    kPictureInactive = 1,
    kPictureOver = 2,
    kPicturePressed = 3,
    kPictureNormal = 4,
    kToggleOnActive = 3,
    kToggleOnInactive = 4
};

class VGImageScrollWindowC1 : public Window, public dxBroadcaster {
public:
    static constexpr int kToolBarHeight = 30;
    static constexpr int kButtonWidth = 31;
    static constexpr int kButtonTop = 1, kButtonBottom = 28;
    // The content the scrolling view needs around the image: its bars, and the tool bar.
    static constexpr int kExtraWidth = 15, kExtraHeight = 45;
    static constexpr int kMinContentSize = 200;
    // The width the tool bar's buttons take in one row: the last button and a margin. A
    // narrower window wraps the bar's groups of buttons into more rows, each kToolBarHeight
    // high, a wrapped row starting kWrappedRowLeft from the left with kGroupGap between groups.
    static constexpr int kMinToolBarContentWidth = 610;
    static constexpr int kWrappedRowLeft = 8, kGroupGap = 31;
    static constexpr int kButtonCount = 13;
    // The difference map's legend, right of the last button: six steps. The display gamut
    // warning's legend takes the same place: its pattern in a kLegendSwatch square, then its text.
    static constexpr int kLegendLeft = 610, kLegendStep = 40, kLegendWidth = 6 * 40 + 8;
    static constexpr int kLegendSwatch = 16;
    // The first window's content corner, relative to the main display's top-left.
    static constexpr int kFirstWindowH = 50, kFirstWindowV = 52;
    static constexpr int kCascadeH = 12, kCascadeV = 24;
    // The grey line along the bottom of the tool bar and of the lower read-out.
    static constexpr uint16_t kPanelLineGray = 40000;

    VGImageScrollWindowC1() = default;
    ~VGImageScrollWindowC1() override = default;

    void set(uint32_t windowClass, uint32_t attributes, const Rect& r) override;
    void set(platform::WindowRef w) override;
    void set_view_rect(const Rect& r) override;
    OSStatus handle_event_self(EventHandlerCallRef call, EventRef event) override;

    // Builds the content; a scrolling view made before is replaced.
    void first_construct();
    void set_control_image(ImgResourceMng& pictures);
    // Zooms to fit the main display and sizes and places the window, each one cascaded from
    // the one before; nothing without an image.
    void fit_to_screen();

    void zoom_in();
    void zoom_out();
    void zoom_100();
    void zoom_fit();
    void set_simulate_white_black_toggle(bool on);
    void set_simulate_black_ink_toggle(bool on);
    // The overlay, proof-off and split buttons as the proof has them; the split mode makes a drag
    // in the image move the divider.
    // `differenceLegend`: the difference map's legend for an overlay without a button (the proof
    // difference).
    void set_view_toggles(int32_t overlayButton, bool proofOff, bool split, bool differenceLegend = false);
    // The display gamut warning (an overlay without a button) is drawn, or not: its legend shows
    // the pattern and `text` in the difference map's place.
    void set_display_gamut_legend(bool shown, const UniString& text);

    // The proof against a second proof: the titles of the halves (the second proof left, the
    // proof right) in a strip above the image, and whether the second proof has a pane of its
    // own left of the proof's, sharing its zoom and scroll (side by side), or the split's left
    // part. Empty titles: no comparison (no strip, one pane).
    static constexpr int kTitleStripHeight = 18;
    void set_compare(const std::string& leftTitle, const std::string& rightTitle, bool sideBySide);
    // The second proof's pane while side by side; null otherwise.
    ImageScrollViewC1* get_compare_view() const { return compare_view_; }
    ThemeTextBox* get_left_title() const { return left_title_; }
    ThemeTextBox* get_right_title() const { return right_title_; }
    bool is_split_mode() const { return split_mode_; }
    // What surrounds the image: the margins of the window, and the surround of the viewing mode.
    void set_surround_colors(const ImageViewC1::RGB& margin, const ImageViewC1::RGB& viewing);
    // The proof viewing mode: full screen on the screen the window stands on, nothing but the
    // image on the viewing surround, at least `border` window units of it around the image (the
    // image zoomed to fit inside unless it shows at its printed size). Escape leaves it and tells
    // the listeners (kViewingModeLeftMessage). Off gives back the tool bar, the bars, the
    // margins and the zoom.
    void set_viewing_mode(bool on, int border = 0);
    bool is_viewing_mode() const { return viewing_; }
    void switchToolBar();

    void calc_all_view(int toolBarBottom);
    // How high the tool bar is at a content width: one row, or more when its groups wrap.
    static int toolbar_height_for(int width, bool legend);
    int get_toolbar_height() const;
    void update_view_size();
    void updateToolBarSignal();
    void handle_image_button(ImageButton* button);
    void show_message(const ImageScrollViewC1::Message& message);

    ImageScrollViewC1* get_scroll_view() const { return scroll_view_; }
    ThemePlacard* get_toolbar() const { return toolbar_; }
    ThemeTextBox* get_h_text() const { return h_text_; }
    ThemeTextBox* get_v_text() const { return v_text_; }
    bool is_toolbar_shown() const { return toolbar_shown_; }
    // The button carrying a value message (kZoomInButton ... kBlackInkButton).
    ImageButton* get_button(int32_t valueMessage) const;

    // Where fit_to_screen places the next window.
    static int lastWindowPosH_;
    static int lastWindowPosV_;

private:
    static void handle_view_callback(const ImageScrollViewC1::Message& message, void* data);
    // One pane scrolled or zoomed: the other follows.
    static void handle_pane_moved(ImageScrollViewC1* view, void* data);
    static void listen_image_button(ImageButton* button, void* data);
    static void draw_control_pannel(View* view, void* data);
    // The colour-difference map's legend: a swatch and the upper ΔE00 of each step; or the
    // display gamut warning's.
    static void draw_delta_e_legend(View* view, void* data);
    void draw_display_gamut_legend(platform::CGContextRef ctx, const Rect& r) const;
    // Shows the legend while the difference map or the display gamut warning is drawn.
    void update_legend();
    void off_zoom_mode();
    void off_drag_mode();
    void set_toggle(ImageButton* button, bool on);
    // Places the buttons (and the legend) in rows for the content width; answers the rows.
    int layout_toolbar(int width);
    // In the viewing mode: the image fitted inside the border (not at its printed size).
    void fit_viewing();

    ImageScrollViewC1* scroll_view_ = nullptr;
    bool toolbar_shown_ = true;
    ThemePlacard* toolbar_ = nullptr;
    ThemePlacard* h_placard_ = nullptr;
    ThemePlacard* v_placard_ = nullptr;
    ThemeTextBox* h_text_ = nullptr;
    ThemeTextBox* v_text_ = nullptr;
    // In the order they are made: zoom in, zoom out, 100 %, fit, hand, zoom tool, white and
    // black, black ink, the three overlays, proof off, split (value messages 1 to 13).
    ImageButton* buttons_[kButtonCount] = {};
    bool split_mode_ = false;
    bool proof_off_ = false;   // the proof is off: the overlay buttons show up (no overlay drawn)
    bool legend_shown_ = false;
    bool delta_e_shown_ = false;      // the difference map is drawn
    bool display_gamut_shown_ = false; // the display gamut warning is drawn
    UniString display_gamut_text_;
    // Right of the buttons while the difference map is on; empty otherwise.
    ThemePlacard* legend_ = nullptr;
    ImageViewC1::RGB margin_color_ = ImageViewC1::kMarginColor;
    ImageViewC1::RGB viewing_color_ = ImageViewC1::kMarginColor;
    bool viewing_ = false;
    int viewing_border_ = 0;
    bool toolbar_before_viewing_ = true;
    double scale_before_viewing_ = 1;
    // The comparison's pane and titles (null: none).
    ImageScrollViewC1* compare_view_ = nullptr;
    ThemePlacard* titles_ = nullptr;
    ThemeTextBox* left_title_ = nullptr;
    ThemeTextBox* right_title_ = nullptr;
};

} // namespace vemora::nsp_Carbon

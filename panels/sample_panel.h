#pragma once
// The colour sampler: under the pointer over a proof's image, the image position, the image's
// own value averaged over a square of 1 to 20 pixels, the colour after each profile use of the
// proof's chain and the names of the chain's profiles. At most one is open; it registers itself
// with the application, which then keeps its menu item disabled.
#include "app/commands.h"
#include "documents/sample_readout.h"
#include "documents/windows/proof_manager.h"
#include "toolkit/view.h"

#include <array>

namespace vemoraVeriglow {

class VG_SamplePanel : public vemora::nsp_Carbon::Window, public SampleListener {
public:
    static constexpr uint32_t kSignature = commandCode("SMPL");
    static constexpr uint32_t kCommandSampleSize = commandCode("SM01");
    // Controls by id.
    enum ControlId : int32_t {
        kSizeLabel = 1,
        kPosition = 2,
        kDisplayLabel = 3,
        kDeltaELabel = 4,
        kGamutLabel = 5,
        kInkLabel = 6,
        kCompareLabel = 7,    // the second proof of a comparison
        kProofDeltaELabel = 8, // ΔE00 between the two proofs
        kMonitorLabel = 9,
        kSizePopup = 10,
        kFirstName = 20,  // … 23: chain nodes 0 to 3
        kFirstValue = 30, // … 37: the image value, then one colour per profile use
        kLastValue = 37,
        kDisplayValue = 38, // the value the screen shows
        kDeltaEValue = 39,  // ΔE00 source to proof
        kGamutValue = 40,   // inside or outside the last proof device's gamut
        kInkValue = 41,     // total ink of the last CMYK step
        kCompareValue = 42, // the second chain's last step and what the screen shows for it
        kProofDeltaEValue = 43,
        kMonitorValue = 49, // whether the monitor shows the proof colour exactly
        kFirstWell = 100, // … 103
    };
    static constexpr int32_t kNodeCount = 4;
    // The sizes of the popup's items 1 to 5.
    static constexpr int32_t kSampleSizes[] = {1, 3, 5, 10, 20};

    // Loads the window, titles it, registers with the application; is_built() tells whether
    // the window could be made.
    VG_SamplePanel();
    ~VG_SamplePanel() override;
    bool is_built() const { return built_; }

    vemora::platform::OSStatus handle_event_self(vemora::platform::EventHandlerCallRef call,
                                                 vemora::platform::EventRef event) override;
    void draw_self() override;

    void listen(const SampleSignal& signal) override;
    // Hides (or shows) the position, the names and the values.
    void blank_panel(bool hide);
    void print_color(const vemora::cms::vemICC::nsp_VCE::VCEColor& color, int32_t id);
    void arrange_language();

    int32_t get_sample_size() const { return sample_size_; }
    bool is_blank() const { return blank_; }

    // What a node's well shows: the sampled colour on screen through the chain cut after that
    // node (the source's well is the proof turned off, the last node's the proof itself); not
    // `shown` past the chain or while the panel is blank (then the empty well's picture).
    struct Well {
        bool shown = false;
        uint8_t red = 0, green = 0, blue = 0;
    };
    const Well& get_well(int32_t node) const { return wells_[std::size_t(node)]; }

private:
    using Wells = std::array<Well, kNodeCount>;
    void show_readout(const SampleReadout& readout, const Wells& wells);
    void set_text(int32_t id, const std::string& text);
    // The wells for the sampled square of a proof's image.
    Wells sample_wells(const Proof& proof, const vemora::GenericImage& image, long x, long y);
    void draw_wells();

    int32_t sample_size_ = 1;
    bool blank_ = false;
    // The last reading, shown again while the pointer is over the panel (so that it can be
    // selected and copied); dropped when its proof closes.
    SampleReadout held_;
    Wells held_wells_;
    bool has_held_ = false;
    Wells wells_;
    // The links of the chain cut after each node, made for the proof link they were cut from.
    vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace> cut_from_;
    std::array<vemora::PointerHolder<vemora::cms::vemICC::nsp_VCE::ColorSpace>, kNodeCount> cut_links_;
    bool built_ = false; // the window was made (it is gone once closed)
};

} // namespace vemoraVeriglow

// What the monitor cannot show, on the running application: the display gamut warning from its
// shortcut and the View menu's command marks the pixels whose proof colour the display profile
// cannot show, in its own pattern with its legend, and nothing for an sRGB image on the sRGB
// display; the sampler says per sample whether the monitor shows it exactly, in English and
// German. The chart is read as ProPhoto RGB (colord-data's profile), so its saturated patches lie
// outside the sRGB display and its neutrals inside. Screenshots in both palettes and languages.
#include "panels/sample_panel.h"

#include "tests/panels/panel_support.h"

#include "render/page_convert.h"
#include "render/page_overlay.h"

using namespace vgtest;
using vemora::cms::vemICC::nsp_VCE::ColorSpace;

namespace {

const fs::path kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";

// Places on the chart (resources/README.md) inside the window's view at 100 %: the full green of
// its ramp, and its 50 % grey patch.
constexpr QPoint kGreen(599, 498), kGreyPatch(600, 344);

class DisplayGamut : public PanelTest {
protected:
    // The chart at 100 %, its source ProPhoto RGB (or its embedded sRGB), 900 × 620 pixels.
    std::pair<VGImageScrollWindowC1*, Proof*> openChart(bool proPhoto)
    {
        auto opened = open(kChart);
        if (!opened.first)
            return opened;
        Proof* proof = opened.second;
        if (proPhoto) {
            ProfilePack pack;
            EXPECT_TRUE(app_->get_manager()->get_profile_pack_by_location(&pack, FileLocation(refOf(kProPhoto)), 0));
            proof->setting.use_embedded = false;
            proof->setting.nodes[0].pack = pack;
            proof->update_link();
            app_->get_manager()->update_proof_window(proof);
        }
        pf::Rect bounds;
        pf::GetWindowBounds(opened.first->get_window_ref(), &bounds);
        opened.first->set_view_rect(R(bounds.top, bounds.left, bounds.top + 620, bounds.left + 900));
        opened.first->zoom_100();
        pump();
        return opened;
    }
    // The page the tiles should hold: the image through the proof's link, then its overlay.
    static GenericImage expected(Proof* proof)
    {
        const GenericImage& image = *proof->image.image;
        GenericImage page;
        page.create(page_format(image.format.width, image.format.height));
        convert_page_rect(&page, image, proof->link.get(), 0, 0, image.format.width, image.format.height);
        if (PointerHolder<PageOverlay> o = proof->page_overlay(); !o.isNull())
            overlay_page_rect(&page, image, *o, 0, 0, image.format.width, image.format.height);
        return page;
    }
    static QImage port(VGImageScrollWindowC1* w) { return portRect(w, imageArea(w->get_scroll_view()->get_image_view())); }
    // Where image pixel p is painted in the window's port.
    static QPoint painted(VGImageScrollWindowC1* w, QPoint p)
    {
        ImageViewC1* view = w->get_scroll_view()->get_image_view();
        const QRect area = imageArea(view);
        return {area.left() + p.x() - int(view->get_engine().get_view_x()),
                area.top() + p.y() - int(view->get_engine().get_view_y())};
    }
    static bool isDisplayGamutMark(QRgb c)
    {
        const PageOverlay::Settings s;
        for (const uint8_t* m : {s.display_gamut_color, s.display_gamut_color2})
            if ((c & 0xFFFFFF) == (qRgb(m[0], m[1], m[2]) & 0xFFFFFF))
                return true;
        return false;
    }
    VG_SamplePanel* showSampler() { return showByCommand<VG_SamplePanel>(kCommandSamplePanel); }
    static std::string text(VG_SamplePanel* p, int32_t id)
    {
        QLabel* l = controlOf<QLabel>(p, VG_SamplePanel::kSignature, id);
        return l ? l->text().toStdString() : "(missing)";
    }
};

bool startsWith(const std::string& s, const std::string& head)
{
    return s.rfind(head, 0) == 0;
}

} // namespace

TEST_F(DisplayGamut, TheWindowMarksWhatTheMonitorCannotShowWithItsLegend)
{
    ASSERT_TRUE(fs::exists(kProPhoto)) << "colord-data is a test package";
    auto [window, proof] = openChart(true);
    ASSERT_TRUE(window);
    const QImage plain = port(window);
    ASSERT_TRUE(showsImageAtOrigin(window, window->get_scroll_view()->get_image_view(), expected(proof)));

    // From its shortcut: the ramp's full green takes the pattern, the grey stays the proof's.
    QTest::keyClick(handle(window), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    pump();
    ASSERT_EQ(proof->overlay, PageOverlay::kDisplayGamut);
    EXPECT_TRUE(showsImageAtOrigin(window, window->get_scroll_view()->get_image_view(), expected(proof)));
    const QImage marked = portPixels(window);
    const QPoint green = painted(window, kGreen), grey = painted(window, kGreyPatch);
    EXPECT_TRUE(isDisplayGamutMark(marked.pixel(green))) << std::hex << marked.pixel(green);
    EXPECT_TRUE(isDisplayGamutMark(marked.pixel(green + QPoint(int(kDisplayGamutPatternBlock), 0))));
    EXPECT_NE(marked.pixel(green) & 0xFFFFFF, marked.pixel(green + QPoint(int(kDisplayGamutPatternBlock), 0)) & 0xFFFFFF)
        << "a pattern, not a flat colour";
    const QPoint origin = imageArea(window->get_scroll_view()->get_image_view()).topLeft();
    EXPECT_EQ(marked.pixel(grey), plain.pixel(grey - origin));
    // No overlay button is pressed: the warning has none.
    for (int32_t b : {kGamutButton, kDeltaEButton, kInkButton})
        EXPECT_FALSE(window->get_button(b)->is_toggle()) << b;

    // Its legend right of the buttons: the pattern in blocks of its size, then its text.
    const PageOverlay::Settings s;
    const int swatchTop = (VGImageScrollWindowC1::kButtonTop + VGImageScrollWindowC1::kButtonBottom -
                           VGImageScrollWindowC1::kLegendSwatch) / 2;
    const int left = VGImageScrollWindowC1::kLegendLeft + 4;
    for (const auto& [dx, dy] : {std::pair{1, 1}, std::pair{5, 1}, std::pair{1, 5}, std::pair{5, 5}}) {
        const uint8_t* want = display_gamut_mark_color(s, dx, dy);
        EXPECT_EQ(pixel(window, left + dx, swatchTop + dy), qRgb(want[0], want[1], want[2]) & 0xFFFFFF) << dx << "," << dy;
    }

    // Off from the View menu's command: the proof's pixels exactly, and no legend.
    sendCommand(*app_, kCommandDisplayGamutOverlay);
    pump();
    EXPECT_EQ(proof->overlay, PageOverlay::kNone);
    EXPECT_EQ(port(window), plain);
    EXPECT_FALSE(isDisplayGamutMark(pixel(window, left + 1, swatchTop + 1)));
}

// The chart as it is (sRGB) on the sRGB display: the monitor shows every pixel, nothing is marked.
TEST_F(DisplayGamut, AnSrgbImageOnTheSrgbDisplayMarksNothing)
{
    auto [window, proof] = openChart(false);
    ASSERT_TRUE(window);
    const QImage plain = port(window);
    sendCommand(*app_, kCommandDisplayGamutOverlay);
    pump();
    ASSERT_EQ(proof->overlay, PageOverlay::kDisplayGamut);
    ASSERT_TRUE(proof->chain_analysis()->hasDisplay());
    EXPECT_EQ(port(window), plain);
}

// The pointer over the ramp's full green and over the grey patch: the sampler's monitor line says the monitor
// cannot show the one exactly and shows the other, in English and in German.
TEST_F(DisplayGamut, TheSamplerSaysWhetherTheMonitorShowsTheSampleExactly)
{
    ASSERT_TRUE(fs::exists(kProPhoto));
    auto [window, proof] = openChart(true);
    ASSERT_TRUE(window);
    VG_SamplePanel* panel = showSampler();
    ASSERT_TRUE(panel);
    const struct {
        long region;
        const char *label, *shows, *cannot;
    } languages[] = {{1, "Monitor:", "shows it exactly (", "cannot show it exactly ("},
                     {2, "Monitor:", "genau darstellbar (", "nicht genau darstellbar ("}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.region);
        read_string_by_region_code(l.region);
        panel->arrange_language();
        showActive(window);
        moveTo(window, painted(window, kGreen).x(), painted(window, kGreen).y());
        ASSERT_FALSE(panel->is_blank());
        EXPECT_TRUE(startsWith(text(panel, VG_SamplePanel::kMonitorValue), l.cannot)) << text(panel, VG_SamplePanel::kMonitorValue);
        moveTo(window, painted(window, kGreyPatch).x(), painted(window, kGreyPatch).y());
        EXPECT_TRUE(startsWith(text(panel, VG_SamplePanel::kMonitorValue), l.shows)) << text(panel, VG_SamplePanel::kMonitorValue);
        EXPECT_EQ(text(panel, VG_SamplePanel::kMonitorLabel), l.label);
    }
    read_string_by_region_code(1);
}

TEST_F(DisplayGamut, ScreenshotsOfTheOverlayItsLegendAndTheSamplerLine)
{
    ASSERT_TRUE(fs::exists(kProPhoto));
    forEachLook([&](const std::string& palette, const std::string& language) {
        app_->refresh_menu_by_language();
        auto [window, proof] = openChart(true);
        ASSERT_TRUE(window);
        sendCommand(*app_, kCommandDisplayGamutOverlay);
        pump();
        VG_SamplePanel* panel = showSampler();
        ASSERT_TRUE(panel);
        showActive(window);
        moveTo(window, painted(window, kGreen).x(), painted(window, kGreen).y());
        saveScreenshot(window, "proof-display-gamut", palette, language);
        EXPECT_TRUE(nothingClipped(panel));
        saveScreenshot(panel, "sampler-display-gamut", palette, language);
        server_.close_window(panel);
        server_.close_window(window);
        pump();
    });
}

// A proof window on the bundled sample chart, on a light and on a dark palette; the screenshots
// are written to the build folder (proof-window-light.png, proof-window-dark.png) to be looked at.
#include "view_support.h"

#include "foundation/stream.h"
#include "image/pixel_ops.h"
#include "image/tiff/tiff.h"

#include <QPalette>
#include <QStyle>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace vgtest;

namespace {

// The chart as the document manager opens it: decoded, 8-bit RGB widened to four bytes.
GenericImageHolder readChart()
{
    FSRef ref;
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, VERIGLOW_SOURCE_DIR "/resources/samples/veriglow-chart.tif"))
        return GenericImageHolder();
    dxStream s(dxStream::sourceFile);
    if (!s.open(FileLocation(ref), dxStream::readPermission, false))
        return GenericImageHolder();
    dxTIFF tiff;
    tiff.Read(s);
    GenericImageHolder image(new GenericImage);
    if (tiff.GetIFDCount() == 0 || !tiff.Is_IFDOK(0) || !tiff.load_image(image.get(), 0))
        return GenericImageHolder();
    canvas_pixel_byte(image.get(), 1, false, 255);
    return image;
}

double luminance(QRgb c)
{
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}

} // namespace

TEST(Screenshot, ProofWindowOnTheSampleChartInLightAndDarkPalettes)
{
    WindowServer server;
    ImgResourceMng pictures;
    ASSERT_TRUE(loadPictures(pictures));
    GenericImageHolder chart = readChart();
    ASSERT_FALSE(chart.isNull());
    ASSERT_EQ(chart->format.width, 1200);
    const QPalette original = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        QApplication::setPalette(look.palette);
        auto* w = newProofWindow(R(60, 60, 760, 960)); // content 900 x 700
        w->set_control_image(pictures);
        w->get_scroll_view()->set_image(chart);
        w->set_title(UniString::fromUTF8("veriglow-chart.tif"));
        showActive(w);
        // At 75 % the chart is a little wider than the view and shorter: a scroll-bar thumb
        // below, the grey surround with the frame above and below the image.
        w->get_scroll_view()->zoom_to(0.75);
        w->get_button(kHandButton)->do_command();
        moveTo(w, 400, 300);
        w->draw();
        moveTo(w, 400, 300);
        ImageScrollViewC1* sv = w->get_scroll_view();
        EXPECT_EQ(sv->get_scale_text()->get_text().toUTF8(), "75%");
        EXPECT_FALSE(w->get_h_text()->get_text().toUTF8().empty());
        EXPECT_TRUE(sv->is_drag_enable());
        EXPECT_GT(sv->get_h_bar()->get_max_value(), 0);
        // The surround is the neutral grey in either palette, and the texts stand out from
        // their placards.
        EXPECT_EQ(pixel(w, 400, 32), 0x777777u);
        ThemeTextBox* text = sv->get_scale_text();
        Rect placard = sv->get_scale_placard()->get_local_view_rect();
        double darkest = 255, lightest = 0;
        for (int y = placard.top + 2; y < placard.bottom - 2; ++y)
            for (int x = text->get_local_view_rect().left; x < placard.right - 2; ++x) {
                darkest = std::min(darkest, luminance(pixel(w, x, y)));
                lightest = std::max(lightest, luminance(pixel(w, x, y)));
            }
        EXPECT_GT(lightest - darkest, 100) << "the zoom text is hard to read";

        QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
        const QString path = QStringLiteral(VERIGLOW_BINARY_DIR "/proof-window-%1.png").arg(look.name);
        ASSERT_TRUE(shot.save(path));
        std::printf("screenshot: %s\n", path.toUtf8().constData());
        server.close_window(w);
        pump();
    }
    QApplication::setPalette(original);
}

// A small image opens in a small window: the tool bar in three rows, no scroll bars; written to
// the build folder as proof-window-small-light.png and proof-window-small-dark.png.
TEST(Screenshot, ASmallProofWindowWithItsToolBarInRows)
{
    WindowServer server;
    ImgResourceMng pictures;
    ASSERT_TRUE(loadPictures(pictures));
    const QPalette original = QApplication::palette();
    for (const auto& [name, palette] : {std::pair{"light", QApplication::style()->standardPalette()},
                                        std::pair{"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        auto* w = newProofWindow(R(60, 60, 360, 360));
        w->set_control_image(pictures);
        w->get_scroll_view()->set_image(rgbImage(120, 80));
        w->fit_to_screen();
        showActive(w);
        w->draw();
        const Rect r = w->get_local_view_rect();
        EXPECT_EQ(r.right, VGImageScrollWindowC1::kMinContentSize);
        EXPECT_EQ(w->get_toolbar()->get_local_view_rect().bottom, 3 * VGImageScrollWindowC1::kToolBarHeight);
        EXPECT_FALSE(w->get_scroll_view()->get_h_bar()->is_show());
        EXPECT_FALSE(w->get_scroll_view()->get_v_bar()->is_show());
        QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
        const QString path = QStringLiteral(VERIGLOW_BINARY_DIR "/proof-window-small-%1.png").arg(name);
        ASSERT_TRUE(shot.save(path));
        server.close_window(w);
        pump();
    }
    QApplication::setPalette(original);
}

// The chart while it still decodes: 45 % of its rows painted, grey below, the progress bar along
// the bottom of the image; written to the build folder as proof-window-arriving-light.png and
// proof-window-arriving-dark.png. The arrival adds no text to the window.
TEST(Screenshot, TheSampleChartPaintedAsItArrives)
{
    WindowServer server;
    ImgResourceMng pictures;
    ASSERT_TRUE(loadPictures(pictures));
    GenericImageHolder chart = readChart();
    ASSERT_FALSE(chart.isNull());
    const QPalette original = QApplication::palette();
    for (const auto& [name, palette] : {std::pair{"light", QApplication::style()->standardPalette()},
                                        std::pair{"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        GenericImageHolder live(new GenericImage);
        live->create(chart->format);
        auto arrival = std::make_shared<ImageArrival>(chart->format.height);
        auto* w = newProofWindow(R(60, 60, 760, 960));
        w->set_control_image(pictures);
        w->get_scroll_view()->set_image(live);
        w->set_title(UniString::fromUTF8("veriglow-chart.tif"));
        showActive(w);
        w->get_scroll_view()->zoom_to(0.75);
        ImageViewC1* view = w->get_scroll_view()->get_image_view();
        view->set_arrival(arrival);
        const int32_t rows = chart->format.height * 45 / 100;
        std::memcpy(live->get_bitmap(), chart->get_bitmap(), size_t(rows) * size_t(chart->format.row_bytes));
        arrival->publish_rows(rows);
        w->draw();
        for (int i = 0; i < 200 && view->get_engine().arrival_moved(); ++i)
            pump(10);
        pump(50);
        EXPECT_FALSE(view->get_engine().arrival_moved());
        QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
        const QString path = QStringLiteral(VERIGLOW_BINARY_DIR "/proof-window-arriving-%1.png").arg(name);
        ASSERT_TRUE(shot.save(path));
        std::printf("screenshot: %s\n", path.toUtf8().constData());
        arrival->finish();
        for (int i = 0; i < 200 && view->is_arriving(); ++i)
            pump(10);
        server.close_window(w);
        pump();
    }
    QApplication::setPalette(original);
}

// The image view in a window: what it paints into the port (image, surround, frame), its
// coordinate conversions and its scrolls, on screens of one and two device pixels a unit.
#include "view_support.h"

using namespace vgtest;

namespace {

constexpr QRgb kGrey = 0x777777; // the surround: sRGB 119, 119, 119
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;

class ImageViewTest : public ::testing::Test {
protected:
    WindowServer server;
    Window* window = nullptr;
    ImageViewC1* view = nullptr;

    ~ImageViewTest() override
    {
        server.close_all_window();
        pump();
    }
    // A window with one image view, its content painted red first so that anything the
    // view paints outside its rectangle shows.
    void make(const pf::Rect& viewRect)
    {
        window = newWindow(R(100, 100, 400, 500));
        view = View::create_view<ImageViewC1>();
        view->enter_to_super(window);
        view->set_view_rect(viewRect);
        showActive(window);
        pf::CGContextRef ctx = pf::QDBeginCGContext(window->get_window_ref());
        pf::CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
        pf::CGContextFillRect(ctx, {0, 0, 400, 300});
        pf::QDEndCGContext(window->get_window_ref(), &ctx);
    }
};

struct FrameCase {
    int image_w, image_h; // the image, shown at 100 % in a 200 x 150 view
    int margin_x, margin_y;
    bool top, bottom, left, right; // which sides have a surround (and a frame line)
};

} // namespace

// Every pixel of the view is an image pixel, a frame pixel or the grey surround, and nothing
// outside the view changes. The frame lies in the surround's pixels next to the image.
TEST_F(ImageViewTest, ImageSurroundAndFramePixelByPixel)
{
    const FrameCase cases[] = {
        {51, 40, 74, 55, true, true, true, true},       // smaller both ways: centred, all four sides
        {300, 40, 0, 55, true, true, false, false},     // wider than the view: above and below only
        {51, 300, 74, 0, false, false, true, true},     // taller: left and right only
        {300, 300, 0, 0, false, false, false, false},   // larger: no surround, no frame
        {199, 149, 0, 0, false, true, false, true},     // one pixel short: one column and row of frame
    };
    const int vx = 20, vy = 30, vw = 200, vh = 150;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image_w << " x " << c.image_h);
        make(R(vy, vx, vy + vh, vx + vw));
        GenericImageHolder img = rgbImage(c.image_w, c.image_h);
        view->set_image(img);
        view->set_view_rect(R(vy, vx, vy + vh, vx + vw));
        view->draw_self();
        EXPECT_EQ(view->get_port_x(), c.margin_x);
        EXPECT_EQ(view->get_port_y(), c.margin_y);
        const int iw = std::min(c.image_w, vw), ih = std::min(c.image_h, vh);
        const int mx = c.margin_x, my = c.margin_y;
        // The frame rows run from the left frame column (or the view's edge) to the right one
        // (or the view's last column).
        const int rowFrom = c.left ? mx - 1 : 0, rowTo = c.right ? mx + iw : vw - 1;
        auto expected = [&](int x, int y) -> QRgb {
            if (x >= mx && x < mx + iw && y >= my && y < my + ih)
                return imagePixel(*img, x - mx, y - my);
            if (c.top && y == my - 1 && x >= rowFrom && x <= rowTo)
                return kBlack;
            if (c.bottom && y == my + ih && x >= rowFrom && x <= rowTo)
                return kBlack;
            if (c.left && x == mx - 1 && y >= my && y < my + ih)
                return kBlack;
            if (c.right && x == mx + iw && y >= my && y < my + ih)
                return kBlack;
            return kGrey;
        };
        int wrong = 0;
        for (int y = -1; y <= vh; ++y)
            for (int x = -1; x <= vw; ++x) {
                const bool outside = x < 0 || y < 0 || x >= vw || y >= vh;
                QRgb want = outside ? kRed : expected(x, y);
                QRgb got = pixel(window, vx + x, vy + y);
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " of the view is " << std::hex << got << ", not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
        server.close_all_window();
        pump();
    }
}

TEST_F(ImageViewTest, CornersOfTheFrameAroundASmallImage)
{
    make(R(30, 20, 180, 220));
    view->set_image(rgbImage(51, 40));
    view->set_view_rect(R(30, 20, 180, 220));
    view->draw_self();
    // The image runs from (94, 85) to (144, 124) in the window.
    EXPECT_EQ(pixel(window, 93, 84), kBlack);  // top-left corner of the frame
    EXPECT_EQ(pixel(window, 145, 84), kBlack); // top-right
    EXPECT_EQ(pixel(window, 93, 125), kBlack); // bottom-left
    EXPECT_EQ(pixel(window, 145, 125), kBlack); // bottom-right
    EXPECT_EQ(pixel(window, 92, 100), kGrey);
    EXPECT_EQ(pixel(window, 146, 100), kGrey);
    EXPECT_EQ(pixel(window, 94, 85), imagePixel(*rgbImage(51, 40), 0, 0));
}

TEST_F(ImageViewTest, WithoutAnImageTheWholeViewIsTheSurround)
{
    make(R(30, 20, 180, 220));
    view->draw_self();
    for (int y = 30; y < 180; y += 7)
        for (int x = 20; x < 220; x += 7)
            ASSERT_EQ(pixel(window, x, y), kGrey) << x << "," << y;
    EXPECT_EQ(pixel(window, 19, 30), kRed);
    EXPECT_EQ(pixel(window, 220, 179), kRed);
}

TEST_F(ImageViewTest, WindowPointsToTheImageArea)
{
    make(R(30, 20, 180, 220));
    view->set_image(rgbImage(51, 40));
    view->set_view_rect(R(30, 20, 180, 220));
    // The image area starts 74 and 55 pixels into the view.
    int x = 20 + 74, y = 30 + 55;
    EXPECT_TRUE(view->is_local_point_in_port(x, y));
    view->local_to_port(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    struct {
        int x, y;
        bool control, port;
    } points[] = {
        {20, 30, true, false},         // the view's corner lies in the surround
        {219, 179, true, false},       // its last pixel
        {220, 100, false, false},      // right and bottom edges are outside
        {100, 180, false, false},
        {93, 85, true, false},         // the frame column
        {144, 124, true, true},        // the image's last pixel
        {145, 124, true, false},
        {144, 125, true, false},
    };
    for (const auto& p : points) {
        EXPECT_EQ(view->is_local_point_in_control(p.x, p.y), p.control) << p.x << "," << p.y;
        EXPECT_EQ(view->is_local_point_in_port(p.x, p.y), p.port) << p.x << "," << p.y;
    }
}

TEST_F(ImageViewTest, ScrollDrawFollowsADragAndZeroPaintsNothing)
{
    make(R(30, 20, 180, 220));
    GenericImageHolder img = rgbImage(500, 400);
    view->set_image(img);
    view->set_view_rect(R(30, 20, 180, 220));
    view->get_engine().set_view_x(100);
    view->get_engine().set_view_y(100);
    view->draw_self();
    // A mark painted over the image stays: a drag by nothing paints nothing.
    pf::CGContextRef ctx = pf::QDBeginCGContext(window->get_window_ref());
    pf::CGContextSetRGBFillColor(ctx, 1, 0, 1, 1);
    pf::CGContextFillRect(ctx, {50, 50, 10, 10});
    pf::QDEndCGContext(window->get_window_ref(), &ctx);
    view->scroll_draw(0, 0);
    EXPECT_EQ(pixel(window, 55, 55), 0xFF00FFu);
    view->draw_self();

    // The content follows the pointer: a drag to the left and up shows what lies right and below.
    const struct {
        int dx, dy;
        long x, y;
    } drags[] = {{-10, 0, 110, 100}, {0, -7, 110, 107}, {25, 31, 85, 76}, {-130, 90, 215, 0}, {5000, 5000, 0, 0}};
    for (const auto& d : drags) {
        view->scroll_draw(d.dx, d.dy);
        EXPECT_EQ(view->get_engine().get_view_x(), d.x);
        EXPECT_EQ(view->get_engine().get_view_y(), d.y);
        EXPECT_TRUE(showsImageAtOrigin(window, view, *img));
        EXPECT_TRUE(sameAsFullDraw(window, view));
    }
}

// On a screen of two device pixels a unit, 100 % is one image pixel a device pixel: the engine
// is sized in device pixels and the port is painted at the screen's resolution.
TEST(HiDpi, ImageViewPaintsOneImagePixelPerDevicePixel)
{
    WindowServer server;
    Window* window = newWindow(R(100, 100, 400, 500));
    auto* view = View::create_view<ImageViewC1>();
    view->enter_to_super(window);
    showActive(window);
    ASSERT_EQ(pf::GetWindowBackingScaleFactor(window->get_window_ref()), 2.0);
    EXPECT_EQ(pf::windowBackingStore(window->get_window_ref()).size(), QSize(800, 600));
    GenericImageHolder img = rgbImage(300, 200);
    view->set_image(img);
    view->set_view_rect(R(30, 20, 180, 220)); // 200 x 150 units: 400 x 300 device pixels
    EXPECT_EQ(view->get_engine().get_bound_width(), 400u);
    EXPECT_EQ(view->get_engine().get_bound_height(), 300u);
    view->draw_self();
    EXPECT_EQ(imageArea(view), QRect(40 + 50, 60 + 50, 300, 200));
    EXPECT_TRUE(showsImageAtOrigin(window, view, *img));
    QImage port = portPixels(window);
    EXPECT_EQ(port.pixel(89, 109) & 0xFFFFFF, kBlack); // a one-device-pixel frame
    EXPECT_EQ(port.pixel(88, 108) & 0xFFFFFF, kGrey);
    EXPECT_EQ(port.pixel(390, 310) & 0xFFFFFF, kBlack);
    // A window point is the device pixel under its top-left corner.
    int x = 20 + 25 + 3, y = 30 + 25;
    EXPECT_TRUE(view->is_local_point_in_port(x, y));
    view->local_to_port(x, y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 0);
    // A drag by one unit moves the content by two device pixels.
    GenericImageHolder big = rgbImage(900, 700);
    view->set_image(big);
    view->set_view_rect(R(30, 20, 180, 220));
    view->draw_self();
    view->scroll_draw(-3, -1);
    EXPECT_EQ(view->get_engine().get_view_x(), 6);
    EXPECT_EQ(view->get_engine().get_view_y(), 2);
    EXPECT_TRUE(showsImageAtOrigin(window, view, *big));
    EXPECT_TRUE(sameAsFullDraw(window, view));
    server.close_all_window();
    pump();
}

#pragma once
// Helpers of the image view's window tests: synthetic images, proof windows on the offscreen
// screen, the pixels of the window's port and the interface pictures of the source tree.
#include "tests/toolkit/gui_support.h"
#include "tests/view/test_images.h"

#include "toolkit/image_resources.h"
#include "toolkit/picture_file.h"
#include "view/proof_window.h"

#include <QImage>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vgtest {

inline QRgb imagePixel(const GenericImage& img, int x, int y)
{
    const unsigned char* p = img.get_bitmap() + size_t(y) * img.format.row_bytes + size_t(x) * 4;
    return qRgb(p[0], p[1], p[2]) & 0xFFFFFF;
}

// The window's port in device pixels (the backing store), as a copy.
inline QImage portPixels(Window* w)
{
    QImage img = pf::windowBackingStore(w->get_window_ref()).copy();
    img.setDevicePixelRatio(1);
    return img;
}

inline QImage portRect(Window* w, const QRect& devicePixels)
{
    return portPixels(w).copy(devicePixels);
}

// The image area of an image view, in device pixels of the window.
inline QRect imageArea(ImageViewC1* v)
{
    Rect r = v->get_local_view_rect();
    const double s = v->get_backing_scale();
    return QRect(int(std::lround(r.left * s)) + v->get_port_x(), int(std::lround(r.top * s)) + v->get_port_y(),
                 v->get_port_width(), v->get_port_height());
}

// The image view's pixels equal the image at the engine's origin (at 100 %).
inline ::testing::AssertionResult showsImageAtOrigin(Window* w, ImageViewC1* v, const GenericImage& img)
{
    QImage port = portPixels(w);
    QRect area = imageArea(v);
    const long ox = v->get_engine().get_view_x(), oy = v->get_engine().get_view_y();
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            QRgb got = port.pixel(area.left() + x, area.top() + y) & 0xFFFFFF;
            QRgb want = imagePixel(img, int(ox + x), int(oy + y));
            if (got != want)
                return ::testing::AssertionFailure() << "port pixel " << x << "," << y << " is " << std::hex << got
                                                     << ", image pixel " << std::dec << ox + x << "," << oy + y
                                                     << " is " << std::hex << want;
        }
    return ::testing::AssertionSuccess();
}

// What the view shows now is what a whole new draw at the same origin paints.
inline ::testing::AssertionResult sameAsFullDraw(Window* w, ImageViewC1* v)
{
    QRect all(0, 0, portPixels(w).width(), portPixels(w).height());
    QImage before = portRect(w, all);
    v->draw_self();
    QImage after = portRect(w, all);
    if (before == after)
        return ::testing::AssertionSuccess();
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                return ::testing::AssertionFailure() << "first difference at device pixel " << x << "," << y << ": "
                                                     << std::hex << (before.pixel(x, y) & 0xFFFFFF) << " against "
                                                     << (after.pixel(x, y) & 0xFFFFFF);
    return ::testing::AssertionFailure() << "images differ";
}

// The interface pictures of the source tree, read with the system's own TIFF reader.
inline bool loadPictures(ImgResourceMng& pictures)
{
    set_picture_file_reader(nullptr);
    FSRef res;
    nsp_MacCarbonFile::getFSRefByPosixPath(&res, VERIGLOW_SOURCE_DIR "/resources");
    DirLocation resources(res), folder;
    return resources.getSubDir(&folder, UniString::fromUTF8("pictures")) &&
           pictures.read_image(resources, UniString::fromUTF8("pictures.txt"), folder);
}

// A proof window made the way toolkit windows are, with its content at the given global place.
inline VGImageScrollWindowC1* newProofWindow(const pf::Rect& content)
{
    auto* w = View::create_view<VGImageScrollWindowC1>();
    w->set(pf::kDocumentWindowClass, 0, content);
    return w;
}

// Window points.
inline QPoint windowPoint(Window* w, int x, int y)
{
    return QPoint(x, y) + contentOffset(w);
}

inline void sendWindowEvent(Window* w, uint32_t kind, uint32_t attributes = 0)
{
    pf::Event e;
    e.eventClass = pf::kEventClassWindow;
    e.kind = kind;
    e.attributes = attributes;
    pf::SendEventToWindow(w->get_window_ref(), e);
    pump();
}

// A wheel turned by steps notches (positive away from the user) over a window point.
inline void wheel(Window* w, int x, int y, int steps, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::Orientation o = Qt::Vertical)
{
    QWindow* h = handle(w);
    QPointF local = windowPoint(w, x, y);
    QPointF global = h->mapToGlobal(local.toPoint());
    QPoint angle = o == Qt::Vertical ? QPoint(0, 120 * steps) : QPoint(120 * steps, 0);
    QWheelEvent e(local, global, QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(h, &e);
    pump();
}

// The port's image area against an RGB image (3 bytes a pixel) from the engine's origin on.
inline ::testing::AssertionResult portShows(VGImageScrollWindowC1* w, const unsigned char* rgb, long width)
{
    ImageViewC1* v = w->get_scroll_view()->get_image_view();
    const QImage port = portPixels(w);
    const QRect area = imageArea(v);
    const long ox = v->get_engine().get_view_x(), oy = v->get_engine().get_view_y();
    long differing = 0;
    std::string first;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb got = port.pixel(area.left() + x, area.top() + y);
            const unsigned char* want = rgb + ((oy + y) * width + ox + x) * 3;
            if (qRed(got) != want[0] || qGreen(got) != want[1] || qBlue(got) != want[2]) {
                if (differing++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
            }
        }
    if (differing == 0)
        return ::testing::AssertionSuccess() << area.width() << " x " << area.height() << " pixels";
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first;
}

} // namespace vgtest

/*
 * Tests the pf:: platform calls, which carry Carbon and Core Graphics names and are observed here
 * through Qt widgets, menus, message boxes and cursors. The calls cover drawing through window
 * contexts, scrolling, images over caller memory, timers, alerts, the shared menu bar and command
 * routing, dropped files, cursors, display services, the open dialog, and keyboard, wheel and
 * pointer input turned into window events. The Platform fixture owns a WindowServer. On teardown
 * it closes every window and pumps the event queue, so no window from one test remains in the
 * next. Each test makes and shows its own window, then checks pixels or the events its callback
 * recorded.
 */
#include "gui_support.h"

#include "toolkit/platform/display.h"

#include "../support/temp_dir.h"

#include <QAbstractButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QFileDialog>
#include <QCursor>
#include <QMimeData>
#include <QWheelEvent>

#include <cstring>
#include <tuple>

using namespace vgtest;

namespace {

class Platform : public ::testing::Test {
protected:
    WindowServer server;
    ~Platform() override
    {
        // Pumping after closing lets the queued events from the close run before the next test
        // starts.
        server.close_all_window();
        pump();
    }
};

// Converts a 0xRRGGBB value to the 0 to 1 components the context takes, and the rectangle's edges
// to an origin and a size. For example, edges 20 to 30 give a width of 10.
void fill(Window* w, const pf::Rect& r, QRgb c)
{
    pf::CGContextRef ctx = pf::QDBeginCGContext(w->get_window_ref());
    pf::CGContextSetRGBFillColor(ctx, qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1);
    pf::CGContextFillRect(ctx, {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)});
    pf::QDEndCGContext(w->get_window_ref(), &ctx);
}

} // namespace

TEST_F(Platform, ScrollRectMovesPixelsInsideTheRectangleOnly)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    fill(w, R(0, 0, 100, 200), 0x000000);
    fill(w, R(20, 20, 30, 30), 0xFF0000);
    fill(w, R(0, 150, 100, 200), 0x00FF00); // outside the scrolled area
    // The red square covers x and y 20 to 29. Scrolling by 5 right and 3 down moves it to x 25 to
    // 34 and y 23 to 32, and the next checks bound that area on both sides. The green pixel at x
    // 160 lies outside the scrolled rectangle and stays put.
    pf::ScrollRect(w->get_window_ref(), R(10, 10, 90, 140), 5, 3);
    EXPECT_EQ(pixel(w, 25, 23), 0xFF0000u);
    EXPECT_EQ(pixel(w, 34, 32), 0xFF0000u);
    EXPECT_EQ(pixel(w, 24, 22), 0x000000u);
    EXPECT_EQ(pixel(w, 160, 50), 0x00FF00u);
    // Scrolling back brings the square to 20 to 29 again, so (30, 30) just past it is black.
    pf::ScrollRect(w->get_window_ref(), R(10, 10, 90, 140), -5, -3); // and back, the other way
    EXPECT_EQ(pixel(w, 20, 20), 0xFF0000u);
    EXPECT_EQ(pixel(w, 30, 30), 0x000000u);
}

TEST_F(Platform, ImagesDrawOverCallerMemoryWithoutCopying)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    // A 4 by 4 tile of 4-byte pixels, 16 bytes per row, every pixel the colour 10, 200, 30.
    std::vector<unsigned char> tile(4 * 4 * 4, 0);
    for (size_t i = 0; i < tile.size(); i += 4) {
        tile[i] = 10;
        tile[i + 1] = 200;
        tile[i + 2] = 30;
        tile[i + 3] = 0xFF;
    }
    // 4 by 4 pixels with 8 bits per component, 32 bits per pixel, and 16 bytes per row over the
    // tile's memory.
    pf::CGImageRef img = pf::CGImageCreate(4, 4, 8, 32, 16, pf::kCGImageAlphaNoneSkipLast, tile.data());
    ASSERT_NE(img, nullptr);
    // The change after creation still shows when the image is drawn, because the image reads the
    // tile directly.
    tile[0] = 250; // changed after the image was made
    pf::CGContextRef ctx = pf::QDBeginCGContext(w->get_window_ref());
    pf::CGContextSetShouldAntialias(ctx, false);
    // 4 source pixels across 40 device pixels, so each covers 10. (12, 12) falls in the changed
    // first pixel, and (25, 25) falls in the unchanged pixel at column 1, row 1.
    pf::CGContextDrawImage(ctx, {10, 10, 40, 40}, img); // scaled 10 x
    pf::QDEndCGContext(w->get_window_ref(), &ctx);
    EXPECT_EQ(pixel(w, 12, 12), qRgb(250, 200, 30) & 0xFFFFFF);
    EXPECT_EQ(pixel(w, 25, 25), qRgb(10, 200, 30) & 0xFFFFFF);
    pf::CGImageRelease(img);
    // 12 row bytes are fewer than the 16 that four 4-byte pixels need, so no image is made. A null
    // pixel pointer is refused the same way.
    EXPECT_EQ(pf::CGImageCreate(4, 4, 8, 32, 12, 5, tile.data()), nullptr); // rows too short
    EXPECT_EQ(pf::CGImageCreate(4, 4, 8, 32, 16, 5, nullptr), nullptr);
}

TEST_F(Platform, LinesAndPenDrawing)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    fill(w, R(0, 0, 100, 200), 0xFFFFFF);
    // 16-bit components. The window shows the high byte, 40000 >> 8 = 156.
    pf::RGBForeColor(w->get_window_ref(), {40000, 40000, 40000});
    pf::MoveTo(w->get_window_ref(), 10, 50);
    pf::LineTo(w->get_window_ref(), 100, 50);
    EXPECT_EQ(pixel(w, 50, 50), qRgb(40000 >> 8, 40000 >> 8, 40000 >> 8) & 0xFFFFFF);
    // The line from MoveTo to LineTo covers only row 50.
    EXPECT_EQ(pixel(w, 50, 51), 0xFFFFFFu); // one pixel wide
    pf::CGContextRef ctx = pf::QDBeginCGContext(w->get_window_ref());
    pf::CGContextSetRGBStrokeColor(ctx, 1, 0, 0, 1);
    pf::CGContextMoveToPoint(ctx, 20, 70);
    pf::CGContextAddLineToPoint(ctx, 20, 90);
    pf::CGContextStrokePath(ctx);
    pf::QDEndCGContext(w->get_window_ref(), &ctx);
    EXPECT_EQ(pixel(w, 20, 80), 0xFF0000u);
    // Two pixels beside the stroke stay white, so the stroke does not spread that far.
    EXPECT_EQ(pixel(w, 22, 80), 0xFFFFFFu);
}

TEST_F(Platform, OneShotTimerFiresOnceAndRemovedTimerNever)
{
    int fired = 0, removedFired = 0;
    pf::EventLoopTimerRef t = nullptr;
    // A negative interval, which this test expects to fire exactly once.
    ASSERT_EQ(pf::InstallEventLoopTimer(0.01, -1, [&](pf::EventLoopTimerRef) { ++fired; }, &t), pf::noErr);
    pf::EventLoopTimerRef gone = nullptr;
    pf::InstallEventLoopTimer(0.01, -1, [&](pf::EventLoopTimerRef) { ++removedFired; }, &gone);
    // Removed before the event loop runs, so its callback must never run.
    pf::RemoveEventLoopTimer(gone);
    // 80 ms is many 10 ms delays, so a timer that repeated would count more than 1.
    QTest::qWait(80);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(removedFired, 0);
    pf::RemoveEventLoopTimer(t);
    pump();
}

TEST_F(Platform, AlertAnsweredByATimer)
{
    struct Case {
        bool cancel;
        int clickIndex; // -1: Escape
        int16_t expected;
    };
    // The result is 1 for OK at button index 0 and 2 for Cancel at index 1. Escape counts as
    // Cancel.
    for (Case c : {Case{false, 0, 1}, Case{true, 1, 2}, Case{true, -1, 2}}) {
        pf::AlertStdCFStringAlertParamRec params;
        params.hasCancel = c.cancel;
        params.cancelText = UniString::fromUTF8("Cancel");
        pf::DialogRef alert = nullptr;
        UniString message = UniString::fromUTF8("The file could not be opened.");
        ASSERT_EQ(pf::CreateStandardAlert(pf::kAlertCautionAlert, message, nullptr, params, &alert), pf::noErr);
        QStringList texts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Returns false for any modal that is not a message box, leaving it unanswered. Otherwise
        // it records the icon and button texts before pressing.
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            icon = box->icon();
            texts.clear();
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            if (c.clickIndex < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->buttons().at(c.clickIndex)->click();
            return true;
        });
        int16_t hit = 0;
        ASSERT_EQ(pf::RunStandardAlert(alert, &hit), pf::noErr);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(hit, c.expected);
        // A caution alert shows the warning icon.
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_TRUE(texts.contains(QStringLiteral("OK")));
        EXPECT_EQ(texts.contains(QStringLiteral("Cancel")), c.cancel);
    }
}

namespace {

// Records what reaches the application handler. While refuseQuit is true, the quit handler answers
// noErr, taking the quit so nothing closes.
struct AppLog {
    std::vector<uint32_t> commands;
    int quits = 0;
    bool refuseQuit = true;
};

} // namespace

TEST_F(Platform, SharedMenuBarItemsEnabledAndTitledEverywhere)
{
    pf::NibRef nib = nullptr;
    ASSERT_EQ(pf::CreateNibReference(VERIGLOW_SOURCE_DIR "/resources/interface", &nib), pf::noErr);
    ASSERT_EQ(pf::SetMenuBarFromNib(nib, UniString::fromUTF8("menubar")), pf::noErr);
    // Menus are numbered from 1. Menu 3 is the one shown at index 2 of the bar below, and menu 6
    // does not exist.
    pf::MenuRef proof = pf::GetMenuHandle(3);
    ASSERT_NE(proof, nullptr);
    ASSERT_NE(pf::GetMenuHandle(5), nullptr); // Compare
    EXPECT_EQ(pf::GetMenuHandle(6), nullptr);
    // 15 items, including the separator at item 3, whose text is "-".
    EXPECT_EQ(pf::CountMenuItems(proof), 15); // with a separator, Save and Delete Proof Setup at the end
    EXPECT_EQ(pf::GetMenuItemCommandID(proof, 2), pf::fourCC("VGSM"));
    EXPECT_EQ(pf::GetMenuItemText(proof, 3).toUTF8(), "-");

    Window* w = newWindow(R(100, 100, 300, 400), pf::kDocumentWindowClass);
    showActive(w);
    auto* bar = pf::windowFrameWidget(w->get_window_ref())->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // Five top-level menus. Action index 2 is menu 3, as the title change below confirms.
    ASSERT_EQ(bar->actions().size(), 5);
    QMenu* shown = bar->actions().at(2)->menu();
    ASSERT_NE(shown, nullptr);
    // Item 2 of the menu, since items count from 1 and actions from 0. Changes made through pf::
    // calls show on this action.
    QAction* sample = shown->actions().at(1);
    pf::DisableMenuItem(proof, 2);
    EXPECT_FALSE(sample->isEnabled());
    EXPECT_FALSE(pf::IsMenuItemEnabled(proof, 2));
    pf::EnableAllMenuItems(proof);
    EXPECT_TRUE(sample->isEnabled());
    pf::SetMenuItemText(proof, 2, UniString::fromUTF8("Probe"));
    EXPECT_EQ(sample->text(), QStringLiteral("Probe"));
    pf::SetMenuTitle(proof, UniString::fromUTF8("Épreuve"));
    EXPECT_EQ(bar->actions().at(2)->text(), QStringLiteral("Épreuve"));
    // The home window shares the very same menus.
    pf::WindowRef home = pf::GetHomeWindow();
    ASSERT_NE(home, nullptr);
    auto* homeBar = pf::windowFrameWidget(home)->findChild<QMenuBar*>();
    ASSERT_NE(homeBar, nullptr);
    // The home window's bar holds the same QMenu object, so one change to a menu applies to every
    // window.
    EXPECT_EQ(homeBar->actions().at(2)->menu(), shown);

    // A triggered item goes to the active window first, then to the application.
    AppLog app;
    // Command events are recorded and answered noErr, so they stop here. A quit returns noErr
    // while refuseQuit is set and eventNotHandledErr otherwise.
    pf::InstallApplicationEventHandler(
        [&](pf::EventHandlerCallRef, pf::EventRef e) {
            if (e->eventClass == pf::kEventClassApplication && e->kind == pf::kEventAppQuit) {
                ++app.quits;
                return app.refuseQuit ? pf::noErr : pf::eventNotHandledErr;
            }
            app.commands.push_back(e->command);
            return pf::noErr;
        },
        {{pf::kEventClassCommand, pf::kEventCommandProcess}, {pf::kEventClassApplication, pf::kEventAppQuit}});
    std::vector<uint32_t> windowSaw;
    // Without this registration the window would not see command events, and every command would
    // go straight to the application.
    w->add_event(pf::kEventClassCommand, pf::kEventCommandProcess);
    struct Ctx {
        std::vector<uint32_t>* saw;
    } ctx{&windowSaw};
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            static_cast<Ctx*>(d)->saw->push_back(e->command);
            // Only VGZI is taken. Every other command returns eventNotHandledErr and goes on to
            // the application handler.
            return e->command == pf::fourCC("VGZI") ? pf::noErr : pf::eventNotHandledErr;
        },
        &ctx);
    // Action 5 is item 6 of the menu.
    shown->actions().at(5)->trigger(); // Zoom In: the window takes it
    sample->trigger();                 // Sample: the window passes it on
    // The window saw both commands, but only the one it passed on reached the application.
    EXPECT_EQ(windowSaw, (std::vector<uint32_t>{pf::fourCC("VGZI"), pf::fourCC("VGSM")}));
    EXPECT_EQ(app.commands, (std::vector<uint32_t>{pf::fourCC("VGSM")}));

    // Closing the home window is the quit command; a refused quit keeps everything open.
    pf::windowFrameWidget(home)->close();
    pump();
    // The close arrives at the application handler as a command whose id is 'quit'.
    EXPECT_EQ(app.commands.back(), pf::fourCC("quit"));
    // The application handler and the nib are removed so later tests start without them.
    pf::RemoveApplicationEventHandler();
    pf::DisposeNibReference(nib);
}

TEST_F(Platform, DroppedFilesReachTheOpenDocumentHandler)
{
    TempDir dir;
    writeFile(dir / "a.tif", {1, 2, 3});
    std::vector<FSRef> got;
    pf::SetOpenDocumentHandler([&](const std::vector<FSRef>& files) { got = files; });
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "a.tif").string())),
                  QUrl(QStringLiteral("https://example.invalid/b.tif"))});
    QWidget* content = pf::windowContentWidget(w->get_window_ref());
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &enter);
    // The drag must be accepted on entering, or the drop that follows is not delivered.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &drop);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, (dir / "a.tif").string());
    // Clears the handler so later drops in other tests reach nothing.
    pf::SetOpenDocumentHandler(nullptr);
}

TEST_F(Platform, ThemeAndPictureCursors)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    QWidget* content = pf::windowContentWidget(w->get_window_ref());
    struct Case {
        int32_t theme;
        Qt::CursorShape shape;
    };
    // Theme numbers map to Qt shapes, and a number with no mapping, 42 here, falls back to the
    // arrow.
    for (Case c : {Case{5, Qt::CrossCursor}, Case{8, Qt::ClosedHandCursor}, Case{9, Qt::OpenHandCursor},
                   Case{0, Qt::ArrowCursor}, Case{42, Qt::ArrowCursor}}) {
        pf::SetThemeCursor(c.theme);
        EXPECT_EQ(content->cursor().shape(), c.shape) << c.theme;
    }
    // Both buffers start with every byte 255. Along the diagonal, bytes 1 to 3 of each pixel
    // become 0.
    std::vector<unsigned char> pixels(16 * 16 * 4, 255), mask(16 * 16 * 4, 255);
    for (int i = 0; i < 16; ++i) // a black diagonal, the mask showing only it
        for (int k = 1; k < 4; ++k) {
            pixels[size_t(i * 16 + i) * 4 + size_t(k)] = 0;
            mask[size_t(i * 16 + i) * 4 + size_t(k)] = 0;
        }
    // 16 by 16 pixels with 64 bytes per row, 4 bytes for each of 16 pixels.
    pf::PixMapDesc p{pixels.data(), 16, 16, 64}, m{mask.data(), 16, 16, 64};
    ASSERT_EQ(pf::QDRegisterNamedPixMapCursor(p, &m, 6, 7, "test\n"), pf::noErr);
    // Registering the same name twice fails.
    EXPECT_NE(pf::QDRegisterNamedPixMapCursor(p, &m, 6, 7, "test\n"), pf::noErr);
    pf::PixMapDesc small{mask.data(), 8, 8, 32};
    // An 8 by 8 mask does not match the 16 by 16 picture, so it is refused.
    EXPECT_NE(pf::QDRegisterNamedPixMapCursor(p, &small, 0, 0, "mismatch"), pf::noErr);
    ASSERT_EQ(pf::QDSetNamedPixMapCursor("test\n"), pf::noErr);
    QCursor cur = content->cursor();
    EXPECT_EQ(cur.shape(), Qt::BitmapCursor);
    // The hot spot 6, 7 given at registration comes back as x 7, y 6, so the first value of the
    // pair is the vertical coordinate.
    EXPECT_EQ(cur.hotSpot(), QPoint(7, 6));
    QImage img = cur.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // A diagonal pixel is opaque and its right neighbour transparent, so the mask shows only the
    // diagonal.
    EXPECT_EQ(qAlpha(img.pixel(3, 3)), 255);
    EXPECT_EQ(qAlpha(img.pixel(4, 3)), 0);
    EXPECT_EQ(pf::GetCurrentCursorState().name, "test\n");
    EXPECT_EQ(pf::QDUnregisterNamedPixMapCursur("test\n"), pf::noErr);
    // Unregistering the cursor in use returns to theme 0.
    EXPECT_EQ(pf::GetCurrentCursorState().theme, 0); // back to the arrow
}

TEST_F(Platform, DisplayServicesOnTheOffscreenScreen)
{
    namespace d = vemora::nsp_MacDisplayCalibrateUtility;
    std::vector<d::CMDeviceInfo> list;
    ASSERT_TRUE(d::getSystemDisplayList(list));
    ASSERT_FALSE(list.empty());
    uint32_t main = d::getMainDisplayID();
    EXPECT_NE(main, 0u);
    // The main display comes first in the list.
    EXPECT_EQ(main, list[0].deviceID);
    EXPECT_EQ(list[0].deviceClass, d::kMonitorDeviceClass);
    pf::Rect b;
    ASSERT_TRUE(d::getDisplayBounds(main, &b));
    EXPECT_EQ(d::getDisplayIDByPoint({b.left + 1.0, b.top + 1.0}, 1000), main);
    // The right edge belongs to no display, and a far-off point finds none.
    EXPECT_EQ(d::getDisplayIDByPoint({double(b.right), b.top + 1.0}, 1000), 0u); // right edge is outside
    EXPECT_EQ(d::getDisplayIDByPoint({-100000.0, -100000.0}, 1000), 0u);
    // With 0 as the last argument, even the inside point finds no display.
    EXPECT_EQ(d::getDisplayIDByPoint({b.left + 1.0, b.top + 1.0}, 0), 0u);
    // No X server here: the bundled sRGB profile.
    FSRef profile;
    d::ProfileSource source = d::ProfileSource::None;
    // The profile source is reported through the third argument.
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&profile, main, &source));
    EXPECT_EQ(source, d::ProfileSource::Bundled);
    EXPECT_NE(profile.path.find("/share/veriglow/profiles/"), std::string::npos);
    // An id that differs from main finds no profile.
    EXPECT_FALSE(d::getDisplayProfileByDisplayID(&profile, main ^ 0x5A5A5A5Au));
    // An empty name still yields a display id.
    EXPECT_NE(d::displayIDOfName(""), 0u);
}

TEST_F(Platform, OpenDialogIsInstalledInTheFileLayer)
{
    TempDir dir;
    writeFile(dir / "pick.tif", {0});
    ModalAnswer answer([&](QWidget* modal) {
        auto* fd = qobject_cast<QFileDialog*>(modal);
        if (!fd)
            return false;
        // selectFile leaves a focused file name field as it is.
        if (QWidget* focused = fd->focusWidget())
            focused->clearFocus();
        fd->selectFile(QString::fromStdString((dir / "pick.tif").string()));
        // accept is called through the meta-object system, as the dialog's own button would call
        // it.
        QMetaObject::invokeMethod(fd, "accept");
        return true;
    });
    std::vector<FSRef> out;
    FSRef start{dir.str()};
    UniString title = UniString::fromUTF8("Open");
    // The dialog is answered by the ModalAnswer above while this call waits. The result comes back
    // as FSRefs in out.
    ASSERT_TRUE(nsp_MacCarbonFile::dialogChooseFile(out, nullptr, pf::fourCC("****"), &start, &title, false));
    EXPECT_TRUE(answer.answered());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, (dir / "pick.tif").string());
}

TEST_F(Platform, KeysAndCloseShortcutBecomeWindowEvents)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    struct Seen {
        std::vector<std::tuple<uint32_t, uint32_t, char, uint32_t>> events;
    } seen;
    // Raw key down, key up and modifier changes are all registered, so each reaches the callback.
    w->add_event({{pf::kEventClassKeyboard, pf::kEventRawKeyDown},
                  {pf::kEventClassKeyboard, pf::kEventRawKeyUp},
                  {pf::kEventClassKeyboard, pf::kEventRawKeyModifiersChanged}});
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            if (e->eventClass == pf::kEventClassKeyboard ||
                (e->eventClass == pf::kEventClassWindow && e->kind == pf::kEventWindowClose))
                static_cast<Seen*>(d)->events.emplace_back(e->eventClass, e->kind, e->character, e->modifiers);
            // The close request is taken, so the window stays.
            return e->eventClass == pf::kEventClassWindow ? pf::noErr : pf::eventNotHandledErr;
        },
        &seen);
    showActive(w);
    QWindow* h = handle(w);
    QTest::keyClick(h, Qt::Key_A);
    QTest::keyClick(h, Qt::Key_0, Qt::ControlModifier); // Ctrl goes down and up around it
    // Ctrl+W yields a window close event and no key events for W, as the expected list shows.
    QTest::keyClick(h, Qt::Key_W, Qt::ControlModifier);
    pump();
    using E = std::tuple<uint32_t, uint32_t, char, uint32_t>;
    const uint32_t K = pf::kEventClassKeyboard;
    // Ctrl arrives as cmdKey. The last entry is the close request from Ctrl+W.
    std::vector<E> want = {E{K, 1, 'a', 0},          E{K, 3, 'a', 0},
                           E{K, 4, 0, pf::cmdKey},   E{K, 1, '0', pf::cmdKey},
                           E{K, 3, '0', pf::cmdKey}, E{pf::kEventClassWindow, pf::kEventWindowClose, 0, 0}};
    std::vector<E> got;
    int modifierChanges = 0;
    for (const E& e : seen.events) {
        // The number of modifier-change events (kind 4) is not fixed. Only the first, Ctrl going
        // down, is compared, and the rest are just counted.
        if (std::get<1>(e) == 4 && std::get<0>(e) == K) {
            if (modifierChanges++ == 0)
                got.push_back(e); // the first: Ctrl down
        } else {
            got.push_back(e);
        }
    }
    EXPECT_EQ(got, want);
    // At least Ctrl down and Ctrl up.
    EXPECT_GE(modifierChanges, 2);
    // The callback took the close request, so the window is still there.
    EXPECT_TRUE(server.find(w));
}

// A held key repeats as 'keyb' 2; the releases between the repeats are not sent, so a key
// held down is released once.
TEST_F(Platform, HeldKeyRepeatsWithoutReleases)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    std::vector<std::pair<uint32_t, char>> seen;
    w->add_event({{pf::kEventClassKeyboard, pf::kEventRawKeyDown},
                  {pf::kEventClassKeyboard, pf::kEventRawKeyRepeat},
                  {pf::kEventClassKeyboard, pf::kEventRawKeyUp}});
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            if (e->eventClass == pf::kEventClassKeyboard)
                static_cast<std::vector<std::pair<uint32_t, char>>*>(d)->emplace_back(e->kind, e->character);
            return pf::eventNotHandledErr;
        },
        &seen);
    showActive(w);
    QWindow* h = handle(w);
    QTest::keyPress(h, Qt::Key_Space);
    for (int i = 0; i < 2; ++i) {
        // An auto-repeated release, then an auto-repeated press, twice. Only the presses become
        // repeat events.
        QTest::simulateEvent(h, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QTest::simulateEvent(h, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    }
    QTest::keyRelease(h, Qt::Key_Space);
    pump();
    using K = std::pair<uint32_t, char>;
    EXPECT_EQ(seen, (std::vector<K>{K{pf::kEventRawKeyDown, ' '}, K{pf::kEventRawKeyRepeat, ' '},
                                    K{pf::kEventRawKeyRepeat, ' '}, K{pf::kEventRawKeyUp, ' '}}));
}

// The wheel becomes 'mous' 10 with whole steps per axis (positive away from the user); finer
// wheels add up to a step.
TEST_F(Platform, WheelBecomesWheelEventsOfWholeSteps)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    struct Wheel {
        uint16_t axis;
        int32_t delta;
        uint32_t modifiers;
        double x, y;
        bool operator==(const Wheel& o) const
        {
            return axis == o.axis && delta == o.delta && modifiers == o.modifiers && x == o.x && y == o.y;
        }
    };
    std::vector<Wheel> seen;
    w->add_event(pf::kEventClassMouse, pf::kEventMouseWheelMoved);
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            if (e->eventClass == pf::kEventClassMouse && e->kind == pf::kEventMouseWheelMoved)
                static_cast<std::vector<Wheel>*>(d)->push_back(
                    {e->wheelAxis, e->wheelDelta, e->modifiers, e->mouseLocation.x, e->mouseLocation.y});
            return pf::noErr;
        },
        &seen);
    showActive(w);
    QWindow* h = handle(w);
    auto turn = [&](QPoint angle, Qt::KeyboardModifiers mods) {
        // A content point moved by where the content sits in the window. It is reported as 130,
        // 140, the content point offset by 100 on each axis.
        QPointF local = QPoint(30, 40) + contentOffset(w);
        QWheelEvent e(local, h->mapToGlobal(local.toPoint()), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(h, &e);
        pump();
    };
    // 240 counts as two steps, so one step is 120.
    turn(QPoint(0, 240), Qt::NoModifier);
    // The next turn adds another -60 to make one step, reported with Ctrl as cmdKey.
    turn(QPoint(0, -60), Qt::ControlModifier); // half a step: nothing yet
    turn(QPoint(0, -60), Qt::ControlModifier);
    // A horizontal turn gives an X axis event, with Shift reported as shiftKey.
    turn(QPoint(-120, 0), Qt::ShiftModifier);
    const uint16_t X = pf::kEventMouseWheelAxisX, Y = pf::kEventMouseWheelAxisY;
    EXPECT_EQ(seen, (std::vector<Wheel>{{Y, 2, 0, 130, 140}, {Y, -1, pf::cmdKey, 130, 140},
                                        {X, -1, pf::shiftKey, 130, 140}}));
}

// The pointer leaving the content is a move to where it went, so views following it know.
TEST_F(Platform, LeavingTheContentSendsAMoveToThePointer)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    std::vector<pf::HIPoint> moves;
    w->set_event_callback(
        [](EventHandlerCallRef, EventRef e, void* d) {
            if (e->eventClass == pf::kEventClassMouse && e->kind == pf::kEventMouseMoved)
                static_cast<std::vector<pf::HIPoint>*>(d)->push_back(e->mouseLocation);
            return pf::eventNotHandledErr;
        },
        &moves);
    showActive(w);
    moveTo(w, 30, 40);
    // Clears the moves from moveTo, so only those caused by leaving remain.
    moves.clear();
    QCursor::setPos(QPoint(20, 20));
    QEvent leave(QEvent::Leave);
    QGuiApplication::sendEvent(handle(w), &leave);
    pump();
    ASSERT_FALSE(moves.empty());
    // The move carries the pointer position set above, 20, 20.
    EXPECT_EQ(moves.back().x, 20.0);
    EXPECT_EQ(moves.back().y, 20.0);
}

TEST_F(Platform, PlacardTextColourFollowsThePalette)
{
    const QPalette original = QApplication::palette();
    for (QColor c : {QColor(20, 30, 40), QColor(230, 220, 210)}) {
        QPalette p = original;
        p.setColor(QPalette::ButtonText, c);
        QApplication::setPalette(p);
        pf::RGBColor out;
        ASSERT_EQ(pf::GetThemeTextColor(pf::kThemeTextColorPlacardActive, 32, true, &out), pf::noErr);
        // The result holds 16-bit components whose high byte is the palette's 8-bit value.
        EXPECT_EQ(out.red >> 8, c.red());
        EXPECT_EQ(out.green >> 8, c.green());
        EXPECT_EQ(out.blue >> 8, c.blue());
    }
    // Restores the palette so later tests see the original colours.
    QApplication::setPalette(original);
    // A null output is refused with paramErr.
    EXPECT_EQ(pf::GetThemeTextColor(pf::kThemeTextColorPlacardActive, 32, true, nullptr), pf::paramErr);
}

// Device-pixel drawing: the scaled context and the device-pixel scroll on a one-to-one port.
TEST_F(Platform, ScaledContextAndDeviceScrollOnAOneToOnePort)
{
    Window* w = newWindow(R(100, 100, 200, 300));
    showActive(w);
    // A one-to-one port, and a null window also gives 1.
    EXPECT_EQ(pf::GetWindowBackingScaleFactor(w->get_window_ref()), 1.0);
    EXPECT_EQ(pf::GetWindowBackingScaleFactor(nullptr), 1.0);
    fill(w, R(0, 0, 100, 200), 0x000000);
    pf::CGContextRef ctx = pf::QDBeginCGContext(w->get_window_ref());
    pf::CGContextScaleCTM(ctx, 0.5, 0.5);
    pf::CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
    // At scale 0.5, units 40 to 60 become pixels 20 to 30. Pixel 29 is red and 30 is not.
    pf::CGContextFillRect(ctx, {40, 40, 20, 20}); // units of half a pixel: (20, 20) to (30, 30)
    pf::QDEndCGContext(w->get_window_ref(), &ctx);
    EXPECT_EQ(pixel(w, 20, 20), 0xFF0000u);
    EXPECT_EQ(pixel(w, 29, 29), 0xFF0000u);
    EXPECT_EQ(pixel(w, 30, 30), 0x000000u);
    // On this port the device scroll moves by the same 5 and 3 pixels as ScrollRect, so the
    // square's corner goes from (20, 20) to (25, 23).
    pf::ScrollDeviceRect(w->get_window_ref(), R(10, 10, 90, 140), 5, 3);
    EXPECT_EQ(pixel(w, 25, 23), 0xFF0000u);
    EXPECT_EQ(pixel(w, 24, 22), 0x000000u);
}

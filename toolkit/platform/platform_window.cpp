// Windows, their backing-store port, immediate drawing and event translation.
#include "toolkit/platform/qt_platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QMimeData>
#include <QMenuBar>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QScreen>
#include <QWindow>
#include <QGuiApplication>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vemora::platform {

// ---------------------------------------------------------------- helpers

QRect toQRect(const Rect& r)
{
    // Rect keeps right and bottom exclusive, while QRect's corner form is inclusive, so one is
    // taken off each: left 0 and right 10 give a QRect ten pixels wide, 0 through 9.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Builds right and bottom from top plus height and left plus width, which keeps them exclusive
// again. Every field is narrowed to int16_t, so coordinates outside that range do not survive.
Rect toRect(const QRect& r)
{
    Rect out;
    out.top = static_cast<int16_t>(r.top());
    out.left = static_cast<int16_t>(r.left());
    out.bottom = static_cast<int16_t>(r.top() + r.height());
    out.right = static_cast<int16_t>(r.left() + r.width());
    return out;
}

QString toQString(const UniString& s)
{
    // The UniString's units are read as UTF-16, and its length counts code units rather than
    // characters.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.data()), static_cast<qsizetype>(s.length()));
}

UniString fromQString(const QString& s)
{
    // QString::size() counts UTF-16 units, so every unit is copied, including both halves of a
    // surrogate pair.
    std::vector<unsigned short> units(s.utf16(), s.utf16() + s.size());
    return UniString(std::move(units));
}

// Only a string of exactly four Latin-1 bytes makes a code, and any other length gives 0. The
// first character goes in the top byte, so "mous" puts 'm' in bits 24 to 31.
FourCharCode fourCCFromString(const QString& s)
{
    QByteArray b = s.toLatin1();
    if (b.size() != 4)
        return 0;
    return (FourCharCode(uint8_t(b[0])) << 24) | (FourCharCode(uint8_t(b[1])) << 16) |
           (FourCharCode(uint8_t(b[2])) << 8) | FourCharCode(uint8_t(b[3]));
}

QString stringFromFourCC(FourCharCode c)
{
    // The code's bytes are taken top byte first, the reverse of fourCCFromString. No terminator is
    // needed because the length is passed.
    char s[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
    return QString::fromLatin1(s, 4);
}

// Qt's Control modifier is reported as cmdKey and Meta as controlKey, so a Ctrl shortcut reaches
// handlers as a command-key one.
uint32_t toModifiers(Qt::KeyboardModifiers m)
{
    uint32_t out = 0;
    if (m & Qt::ControlModifier)
        out |= cmdKey;
    if (m & Qt::ShiftModifier)
        out |= shiftKey;
    if (m & Qt::AltModifier)
        out |= optionKey;
    if (m & Qt::MetaModifier)
        out |= controlKey;
    return out;
}

bool IsEventClass(const Event& e, FourCharCode cls, uint32_t kind)
{
    return e.eventClass == cls && e.kind == kind;
}

PlatformWindow* windowOfWidget(QWidget* w)
{
    // Walks up from the widget to the first content or frame widget and returns its owner. That
    // owner is null once its window has been destroyed, and a null or foreign widget also gives
    // nullptr.
    for (; w; w = w->parentWidget()) {
        if (auto* c = qobject_cast<ContentWidget*>(w))
            return c->owner;
        if (auto* f = qobject_cast<FrameWidget*>(w))
            return f->owner;
    }
    return nullptr;
}

// ---------------------------------------------------------------- PlatformWindow

namespace {
// The windows of the layer, the last activated first.
std::vector<PlatformWindow*>& activationOrder()
{
    // Holds raw pointers. Each window takes itself out in its destructor, so the list never
    // outlives its entries.
    static std::vector<PlatformWindow*> order;
    return order;
}

void forgetActivation(PlatformWindow* w)
{
    auto& order = activationOrder();
    // Removes every occurrence of the window; a window that is absent leaves the list unchanged.
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
}
} // namespace


PlatformWindow::PlatformWindow(QWidget* frame, ContentWidget* content, bool withMenuBar)
    : frame_(frame), content_(content)
{
    // This colour fills the backing store wherever nothing has been drawn yet.
    themePen = QApplication::palette().color(QPalette::Active, QPalette::Window);
    // The back links let events reaching either widget find this window; a frame of another type
    // is not linked.
    if (auto* f = qobject_cast<FrameWidget*>(frame))
        f->owner = this;
    content->owner = this;
    auto* layout = new QVBoxLayout(frame);
    // With no margins or spacing, the content fills the frame apart from the menu bar.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (withMenuBar) {
        auto* bar = new QMenuBar(frame);
        // A non-native bar stays inside the frame instead of moving to a desktop-wide menu, which
        // is what SetWindowBounds relies on when it subtracts the bar's height.
        bar->setNativeMenuBar(false);
        extern void attachSharedMenus(QMenuBar*);
        attachSharedMenus(bar);
        // The layout's menu bar sits above the content, so the content's origin starts below the
        // bar.
        layout->setMenuBar(bar);
    }
    // Adding the content to the layout makes it a child of the frame, so the frame's deletion
    // takes the content with it.
    layout->addWidget(content);
}

PlatformWindow::~PlatformWindow()
{
    // The window leaves the activation order first, so GetWindowsInActivationOrder cannot hand out
    // a pointer to a destroyed window.
    forgetActivation(this);
    controls.clear();
    // The owner links are cleared before the frame is hidden, so activation or move events that
    // the hiding or later deletion raise find no owner and do nothing.
    if (content_)
        content_->owner = nullptr;
    if (auto* f = qobject_cast<FrameWidget*>(frame_.data()))
        f->owner = nullptr;
    if (frame_) {
        frame_->hide();
        frame_->deleteLater(); // may be inside one of its own event handlers
    }
}

QImage& PlatformWindow::backingStore()
{
    // The image is resized to the widget first, so the reference returned is valid only until the
    // next resize or screen change replaces it.
    content_->ensureBacking();
    return content_->backing;
}

void PlatformWindow::markDirty(const QRect& r)
{
    // Empty rectangles are dropped. update() only schedules a paint, and paintEvent then copies
    // from the backing store.
    if (content_ && !r.isEmpty())
        content_->update(r);
}

OSStatus PlatformWindow::dispatch(Event& e)
{
    // e.window is set even when the event is refused, so callers can always see which window it
    // was sent to.
    e.window = this;
    // A disposed window, one with no handler, or an event type never registered all give
    // eventNotHandledErr.
    if (disposed || !handler || !wants(e.eventClass, e.kind))
        return eventNotHandledErr;
    EventHandler h = handler; // the handler may dispose of the window
    // The call runs on the local copy, so it stays alive even if this object is deleted inside it;
    // nothing touches members afterwards.
    return h(nullptr, &e);
}

// ---------------------------------------------------------------- ContentWidget

ContentWidget::ContentWidget(QWidget* parent) : QWidget(parent)
{
    // Mouse tracking lets moves without a button reach mouseMoveEvent as kEventMouseMoved. The
    // opaque-paint attribute holds because paintEvent covers every exposed pixel from the backing
    // image.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The image is sized in device pixels, rounded up: 101 by 50 at a ratio of 1.5 gives 152 by 75. A
// zero-size widget still gets a 1 by 1 image.
void ContentWidget::ensureBacking()
{
    const qreal ratio = devicePixelRatioF();
    QSize logical = size().expandedTo(QSize(1, 1));
    QSize want(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio));
    if (backing.size() == want && backing.devicePixelRatio() == ratio)
        return;
    // The new image starts in the background colour, and the old image is drawn at its top-left. A
    // resize therefore keeps what was drawn, and newly exposed area shows the background.
    QImage fresh(want, QImage::Format_RGB32);
    fresh.setDevicePixelRatio(ratio);
    fresh.fill(owner ? owner->themePen : palette().color(QPalette::Window));
    if (!backing.isNull()) {
        QPainter p(&fresh);
        p.drawImage(0, 0, backing);
    }
    backing = fresh;
}

void ContentWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ensureBacking();
    // The next paint asks the handler for a full redraw at the new size.
    needsFullDraw = true;
}

void ContentWidget::paintEvent(QPaintEvent* e)
{
    ensureBacking();
    // On the first paint after a resize or theme change, the handler draws everything into the
    // backing store before anything is copied. The flag is cleared before the dispatch, so a
    // resize during the handler sets it again for the following paint.
    if (needsFullDraw && owner) {
        needsFullDraw = false;
        Event ev;
        ev.eventClass = kEventClassWindow;
        ev.kind = kEventWindowDrawContent;
        QPointer<ContentWidget> self(this);
        owner->dispatch(ev);
        // The handler may have destroyed this widget; if so, nothing more is touched.
        if (!self)
            return;
    }
    QPainter p(this);
    const qreal ratio = backing.devicePixelRatio();
    // Each exposed rectangle is copied from the matching device pixels: at ratio 2, the region
    // (10,10,20,5) reads the source (20,20,40,10).
    for (const QRect& r : e->region())
        p.drawImage(QRectF(r), backing, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
}

bool ContentWidget::event(QEvent* e)
{
    if (e->type() == QEvent::ScreenChangeInternal) {
        // Another screen may have another pixel density: a new backing store, drawn whole.
        ensureBacking();
        needsFullDraw = true;
        update();
    }
    if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) && owner) {
        // A new desktop palette (light to dark): the background anew, and the window drawn whole.
        owner->themePen = QApplication::palette().color(QPalette::Active, QPalette::Window);
        // The fill discards the old drawing; the full draw requested below paints it again in the
        // new colours.
        if (!backing.isNull())
            backing.fill(owner->themePen);
        needsFullDraw = true;
        update();
    }
    if (e->type() == QEvent::ShortcutOverride && owner) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Ctrl+W is taken at the shortcut-override stage and sent as a close request. Accepting
        // the override still lets the key press arrive later, and sendKey then swallows it so it
        // is not sent twice.
        if (k->key() == Qt::Key_W && (k->modifiers() & Qt::ControlModifier)) {
            Event ev;
            ev.eventClass = kEventClassWindow;
            ev.kind = kEventWindowClose;
            owner->dispatch(ev);
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

bool ContentWidget::sendMouse(QMouseEvent* e, uint32_t kind)
{
    // Without an owner the event stays unaccepted, so Qt passes it on to the parent widget.
    if (!owner)
        return false;
    Event ev;
    ev.eventClass = kEventClassMouse;
    ev.kind = kind;
    QPointF g = mapToGlobal(e->position());
    ev.mouseLocation = {g.x(), g.y()};
    ev.modifiers = toModifiers(e->modifiers());
    // Left and any other button give 1, right gives 2 and middle gives 3. Move events have no
    // button() and report 1.
    ev.mouseButton = e->button() == Qt::RightButton ? 2 : e->button() == Qt::MiddleButton ? 3 : 1;
    // Only a handler answering noErr counts as handled.
    return owner->dispatch(ev) == noErr;
}

void ContentWidget::mousePressEvent(QMouseEvent* e)
{
    // Focus moves before the dispatch, so the keys after a click come here even when the handler
    // declines the click.
    setFocus(Qt::MouseFocusReason);
    e->setAccepted(sendMouse(e, kEventMouseDown));
}

void ContentWidget::mouseReleaseEvent(QMouseEvent* e)
{
    e->setAccepted(sendMouse(e, kEventMouseUp));
}

void ContentWidget::mouseMoveEvent(QMouseEvent* e)
{
    // Any button held during a move makes it a drag.
    e->setAccepted(sendMouse(e, e->buttons() ? kEventMouseDragged : kEventMouseMoved));
}

// 'mous' 10, one event per axis with whole wheel steps (120 eighths of a degree); finer
// wheels and touchpads add up until they make a step.
void ContentWidget::wheelEvent(QWheelEvent* e)
{
    if (!owner) {
        e->ignore();
        return;
    }
    // Integer division truncates toward zero, so the remainder keeps its sign. Three touchpad
    // deltas of 50 add up to 150, which gives one step and leaves 30; a total of -130 gives -1 and
    // leaves -10.
    constexpr int kStep = 120;
    wheelRest_ += e->angleDelta();
    const QPoint steps(wheelRest_.x() / kStep, wheelRest_.y() / kStep);
    wheelRest_ -= steps * kStep;
    QPointF g = e->globalPosition();
    bool handled = false;
    // The vertical axis is sent before the horizontal one, and an axis with no whole step sends
    // nothing.
    for (uint16_t axis : {kEventMouseWheelAxisY, kEventMouseWheelAxisX}) {
        int n = axis == kEventMouseWheelAxisY ? steps.y() : steps.x();
        if (n == 0)
            continue;
        Event ev;
        ev.eventClass = kEventClassMouse;
        ev.kind = kEventMouseWheelMoved;
        ev.mouseLocation = {g.x(), g.y()};
        ev.modifiers = toModifiers(e->modifiers());
        ev.wheelAxis = axis;
        ev.wheelDelta = n;
        QPointer<ContentWidget> self(this);
        // The event counts as handled if either axis was handled.
        handled = owner->dispatch(ev) == noErr || handled;
        // A handler that destroyed the widget or its window ends the loop without touching this
        // object again.
        if (!self || !owner)
            return;
    }
    e->setAccepted(handled);
}

// The pointer left the content (for another window, or none): a move to where it is now, so
// whatever followed it learns that it is gone.
void ContentWidget::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (!owner)
        return;
    Event ev;
    ev.eventClass = kEventClassMouse;
    // A button still held while leaving is reported as a drag, so a dragging handler sees the
    // pointer leave.
    ev.kind = QGuiApplication::mouseButtons() ? kEventMouseDragged : kEventMouseMoved;
    QPoint g = QCursor::pos();
    ev.mouseLocation = {double(g.x()), double(g.y())};
    ev.modifiers = toModifiers(QGuiApplication::keyboardModifiers());
    owner->dispatch(ev);
}

// 'keyb' 1 or 3 for a key, 4 when the key is a modifier.
void ContentWidget::sendKey(QKeyEvent* e, uint32_t kind)
{
    if (!owner)
        return;
    // This is the press whose shortcut override event() already turned into a close request.
    if (e->key() == Qt::Key_W && (e->modifiers() & Qt::ControlModifier)) {
        e->accept(); // already sent as the close request
        return;
    }
    // A held key repeats as presses; the releases between them are not real.
    if (e->isAutoRepeat() && kind == kEventRawKeyUp) {
        e->accept();
        return;
    }
    Event ev;
    ev.eventClass = kEventClassKeyboard;
    // A modifier key is reported as kEventRawKeyModifiersChanged for both its press and its
    // release.
    bool modifierKey = e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift || e->key() == Qt::Key_Alt ||
                       e->key() == Qt::Key_Meta;
    ev.modifiers = toModifiers(e->modifiers());
    // The native scan code's value depends on the platform, so key codes are not portable between
    // platforms.
    ev.keyCode = static_cast<uint32_t>(e->nativeScanCode());
    QString t = e->text();
    // The character comes from the text only when that text is a single ASCII character. Otherwise
    // a printable key code is used, lower-cased: empty text with Qt::Key_A (0x41) gives 'a'.
    // Anything else gives 0.
    ev.character = (t.size() == 1 && t[0].unicode() < 128) ? char(t[0].unicode()) : 0;
    if (!ev.character && e->key() >= 0x20 && e->key() < 0x7F)
        ev.character = char(QChar(e->key()).toLower().unicode());
    // A modifier key takes precedence; after that, an auto-repeated press becomes
    // kEventRawKeyRepeat, since repeated releases were already dropped above.
    ev.kind = modifierKey ? kEventRawKeyModifiersChanged : e->isAutoRepeat() ? kEventRawKeyRepeat : kind;
    e->setAccepted(owner->dispatch(ev) == noErr);
}

void ContentWidget::keyPressEvent(QKeyEvent* e)
{
    sendKey(e, kEventRawKeyDown);
}

void ContentWidget::keyReleaseEvent(QKeyEvent* e)
{
    sendKey(e, kEventRawKeyUp);
}

void ContentWidget::dragEnterEvent(QDragEnterEvent* e)
{
    // Only drags that carry URLs are offered a drop.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ContentWidget::dropEvent(QDropEvent* e)
{
    QStringList paths;
    // Non-local URLs are skipped. If none are left, the drop is not accepted and nothing is
    // delivered.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (!paths.isEmpty()) {
        e->acceptProposedAction();
        deliverOpenFiles(paths);
    }
}

// ---------------------------------------------------------------- FrameWidget

FrameWidget::FrameWidget(QWidget* parent) : QWidget(parent)
{
    // Every move restarts this single-shot timer, so kEventWindowDragCompleted is sent once, after
    // moves have stopped for 300 ms.
    dragTimer_.setSingleShot(true);
    dragTimer_.setInterval(300);
    QObject::connect(&dragTimer_, &QTimer::timeout, this, [this] {
        // The window may have been destroyed while the timer ran.
        if (!owner)
            return;
        Event ev;
        ev.eventClass = kEventClassWindow;
        ev.kind = kEventWindowDragCompleted;
        owner->dispatch(ev);
    });
}


std::vector<WindowRef> GetWindowsInActivationOrder()
{
    std::vector<WindowRef> out;
    // The most recently activated window comes first; disposed and hidden windows are skipped.
    for (PlatformWindow* w : activationOrder())
        if (!w->disposed && IsWindowVisible(w))
            out.push_back(w);
    return out;
}

bool FrameWidget::event(QEvent* e)
{
    if (owner && (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)) {
        if (e->type() == QEvent::WindowActivate) {
            // Removing the window before inserting it keeps it in the list once, at the front.
            // Deactivation leaves the order unchanged.
            forgetActivation(owner);
            activationOrder().insert(activationOrder().begin(), owner);
        }
        bool result = QWidget::event(e);
        Event ev;
        ev.eventClass = kEventClassWindow;
        ev.kind = e->type() == QEvent::WindowActivate ? kEventWindowActivated : kEventWindowDeactivated;
        owner->dispatch(ev);
        return result;
    }
    return QWidget::event(e);
}

void FrameWidget::closeEvent(QCloseEvent* e)
{
    // The window's own close handling decides; the frame never closes itself.
    e->ignore();
    // Because the event was ignored, the frame stays open unless the handler disposes of the
    // window.
    if (!owner)
        return;
    Event ev;
    ev.eventClass = kEventClassWindow;
    ev.kind = kEventWindowClose;
    owner->dispatch(ev);
}

void FrameWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves of a hidden frame, such as SetWindowBounds placing it before the first show, are not
    // reported and do not start the drag timer.
    if (!owner || !isVisible())
        return;
    Event ev;
    ev.eventClass = kEventClassWindow;
    ev.kind = kEventWindowBoundsChanged;
    ev.attributes = kWindowBoundsChangeOriginChanged;
    owner->dispatch(ev);
    dragTimer_.start();
}

void FrameWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!owner)
        return;
    // Without this activation, the layout would resize the content only later, and the handler
    // would see the old size. Unlike moves, size changes are reported even while the frame is
    // hidden.
    if (auto* c = owner->content()) {
        // Lay out now, so the content has its new size when the handler asks for it.
        if (layout())
            layout()->activate();
        c->ensureBacking();
    }
    Event ev;
    ev.eventClass = kEventClassWindow;
    ev.kind = kEventWindowBoundsChanged;
    ev.attributes = kWindowBoundsChangeSizeChanged;
    owner->dispatch(ev);
}

// ---------------------------------------------------------------- window services

static bool hasMenuBarFor(uint32_t windowClass)
{
    // Only document windows get a menu bar.
    return windowClass == kDocumentWindowClass;
}

OSStatus CreateNewWindow(uint32_t windowClass, uint32_t, const Rect& contentBounds, WindowRef* out)
{
    // Creation fails with paramErr when there is nowhere to return the window or the platform
    // application is not ready.
    if (!out || !IsPlatformApplicationReady())
        return paramErr;
    auto* frame = new FrameWidget();
    // Document windows and any unknown class keep Qt's default top-level flags.
    if (windowClass == kFloatingWindowClass)
        frame->setWindowFlags(Qt::Tool);
    else if (windowClass == kPlainWindowClass)
        frame->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    else if (windowClass == kMovableModalWindowClass)
        frame->setWindowFlags(Qt::Dialog);
    auto* content = new ContentWidget();
    // The frame has no parent, so it becomes a top-level window. It is created hidden, and the
    // caller owns the result until DisposeWindow.
    auto* w = new PlatformWindow(frame, content, hasMenuBarFor(windowClass));
    SetWindowBounds(w, contentBounds);
    *out = w;
    return noErr;
}

void DisposeWindow(WindowRef w)
{
    if (!w)
        return;
    // The flag is set first, so any dispatch reached while the destructor runs returns
    // eventNotHandledErr.
    w->disposed = true;
    delete w;
}

void ShowWindow(WindowRef w)
{
    if (!w || !w->frame())
        return;
    w->frame()->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) // it cannot raise
        w->frame()->raise();
    // The window is activated after it is shown, so it normally comes up as the active window.
    w->frame()->activateWindow();
}

void HideWindow(WindowRef w)
{
    if (w && w->frame())
        w->frame()->hide();
}

bool IsWindowVisible(WindowRef w)
{
    return w && w->frame() && w->frame()->isVisible();
}

bool IsWindowActive(WindowRef w)
{
    return w && w->frame() && w->frame()->isActiveWindow();
}

void SelectWindow(WindowRef w)
{
    if (!w || !w->frame())
        return;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->frame()->raise();
    w->frame()->activateWindow();
    // Activation is also requested on the native window, when one exists.
    if (QWindow* h = w->frame()->windowHandle())
        h->requestActivate();
}

OSStatus GetWindowBounds(WindowRef w, Rect* out)
{
    if (!w || !out || !w->content())
        return paramErr;
    ContentWidget* c = w->content();
    // The bounds are the content's global rectangle, without the menu bar or the frame's
    // decorations, and right and bottom are exclusive.
    QPoint g = c->mapToGlobal(QPoint(0, 0));
    *out = toRect(QRect(g, c->size()));
    return noErr;
}

OSStatus SetWindowBounds(WindowRef w, const Rect& r)
{
    if (!w || !w->frame())
        return paramErr;
    QWidget* f = w->frame();
    int barHeight = 0;
    // The rectangle describes the content, so the frame starts a bar's height higher: a top of 100
    // with a 24-pixel bar puts the frame at 76 and makes it 24 pixels taller.
    if (f->layout() && f->layout()->menuBar())
        barHeight = f->layout()->menuBar()->sizeHint().height();
    // A degenerate or inverted rectangle still gives at least one pixel in each direction.
    int width = std::max(1, r.right - r.left);
    int height = std::max(1, r.bottom - r.top);
    f->setGeometry(r.left, r.top - barHeight, width, height + barHeight);
    if (f->layout())
        f->layout()->activate();
    // The content is sized directly, so its size and backing store are right even before the frame
    // is first shown.
    w->content()->resize(width, height);
    w->content()->ensureBacking();
    return noErr;
}

OSStatus SetWindowFullScreen(WindowRef w, bool on)
{
    if (!w || !w->frame() || !w->content())
        return paramErr;
    QWidget* f = w->frame();
    QWidget* bar = f->layout() ? f->layout()->menuBar() : nullptr;
    // Asking for the current state does nothing.
    if (on == IsWindowFullScreen(w))
        return noErr;
    if (on) {
        ContentWidget* c = w->content();
        // The screen under the content's centre is used, falling back to the frame's own screen.
        QScreen* screen = QGuiApplication::screenAt(c->mapToGlobal(c->rect().center()));
        if (!screen)
            screen = f->screen();
        // The saved geometry also serves as the full-screen flag that IsWindowFullScreen reads.
        w->normalGeometry = f->geometry();
        if (bar)
            bar->hide();
        if (QWindow* h = f->windowHandle())
            h->setScreen(screen);
        // Without a window manager nobody acts on the full-screen state: the geometry does it.
        f->setGeometry(screen->geometry());
        f->showFullScreen();
    } else {
        // The saved geometry is cleared before the window is restored, so the window already
        // counts as normal when the restore's events arrive.
        const QRect normal = w->normalGeometry;
        w->normalGeometry = QRect();
        f->showNormal();
        if (bar)
            bar->show();
        f->setGeometry(normal);
    }
    if (f->layout())
        f->layout()->activate();
    w->content()->ensureBacking();
    return noErr;
}

bool IsWindowFullScreen(WindowRef w)
{
    // The state comes only from the saved geometry, not from Qt's window state.
    return w && w->frame() && !w->normalGeometry.isNull();
}

OSStatus SetWindowTitle(WindowRef w, const UniString& title)
{
    if (!w || !w->frame())
        return paramErr;
    w->frame()->setWindowTitle(toQString(title));
    return noErr;
}

UniString GetWindowTitle(WindowRef w)
{
    return (w && w->frame()) ? fromQString(w->frame()->windowTitle()) : UniString();
}

OSStatus InstallWindowEventHandler(WindowRef w, EventHandler handler, const std::vector<EventTypeSpec>& types)
{
    if (!w)
        return paramErr;
    // Any earlier handler and its registered types are replaced; only the types given here and
    // later added reach the handler.
    w->handler = std::move(handler);
    w->handledTypes.clear();
    return AddEventTypesToHandler(w, types);
}

OSStatus AddEventTypesToHandler(WindowRef w, const std::vector<EventTypeSpec>& types)
{
    if (!w)
        return paramErr;
    for (const EventTypeSpec& t : types)
        w->handledTypes.insert({t.eventClass, t.eventKind});
    return noErr;
}

void RemoveWindowEventHandler(WindowRef w)
{
    if (!w)
        return;
    w->handler = nullptr;
    w->handledTypes.clear();
}

OSStatus SendEventToWindow(WindowRef w, Event& e)
{
    // Sent events go through the same checks as those coming from Qt.
    return w ? w->dispatch(e) : paramErr;
}

WindowRef GetActiveWindow()
{
    // The active top-level widget is a frame, which maps back to its window. With no active
    // window, or a foreign one, the result is nullptr.
    return windowOfWidget(QApplication::activeWindow());
}

OSStatus SetThemeWindowBackground(WindowRef w, int16_t, bool update)
{
    if (!w)
        return paramErr;
    w->themePen = QApplication::palette().color(QPalette::Active, QPalette::Window);
    if (update) {
        // Only with update set is the whole image repainted in the new colour and redrawn;
        // otherwise the colour waits for the next backing store or theme change.
        w->backingStore().fill(w->themePen);
        w->markDirty(w->backingStore().rect());
    }
    return noErr;
}

double GetWindowBackingScaleFactor(WindowRef w)
{
    if (!w || !w->content())
        return 1.0;
    // The ratio is the one ensureBacking last took from the widget, and 1.0 is returned when there
    // is no window.
    return w->backingStore().devicePixelRatio();
}

void SetWindowUserData(WindowRef w, void* data)
{
    if (w)
        w->userData = data;
}

void* GetWindowUserData(WindowRef w)
{
    return w ? w->userData : nullptr;
}

QImage& windowBackingStore(WindowRef w)
{
    // Unlike its neighbours, this function does not check w, so callers must pass a live window.
    return w->backingStore();
}

QWidget* windowFrameWidget(WindowRef w)
{
    return w ? w->frame() : nullptr;
}

QWidget* windowContentWidget(WindowRef w)
{
    return w ? w->content() : nullptr;
}

// ---------------------------------------------------------------- drawing

PlatformContext::PlatformContext(PlatformWindow* w) : window(w), painter(&w->backingStore())
{
    // Drawing starts aliased so fills land on whole pixels; CGContextSetShouldAntialias turns it
    // on. The painter stays active on the image until QDEndCGContext.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void PlatformContext::touch(const QRectF& r)
{
    // The dirty area is in window units, whatever the context's user space.
    dirty |= painter.worldTransform().mapRect(r).toAlignedRect().adjusted(-1, -1, 1, 1);
}

CGContextRef QDBeginCGContext(WindowRef w)
{
    if (!w || !w->content())
        return nullptr;
    // Each call creates a new context, which must be ended with QDEndCGContext.
    return new PlatformContext(w);
}

void CGContextSynchronize(CGContextRef ctx)
{
    if (!ctx)
        return;
    // The dirty area is not reset here, so later synchronisations mark it again, and the painter
    // stays open.
    ctx->window->markDirty(ctx->dirty);
}

void QDEndCGContext(WindowRef, CGContextRef* ctx)
{
    if (!ctx || !*ctx)
        return;
    (*ctx)->painter.end();
    (*ctx)->window->markDirty((*ctx)->dirty);
    delete *ctx;
    *ctx = nullptr;
}

void CGContextSetShouldAntialias(CGContextRef ctx, bool on)
{
    if (!ctx)
        return;
    ctx->painter.setRenderHint(QPainter::Antialiasing, on);
    ctx->painter.setRenderHint(QPainter::SmoothPixmapTransform, on);
}

static QColor colorOf(double r, double g, double b, double a)
{
    // Each component is clamped to 0 to 1, so 1.2 becomes 1.0 and -0.1 becomes 0.
    return QColor::fromRgbF(float(std::clamp(r, 0.0, 1.0)), float(std::clamp(g, 0.0, 1.0)),
                            float(std::clamp(b, 0.0, 1.0)), float(std::clamp(a, 0.0, 1.0)));
}

void CGContextSetRGBFillColor(CGContextRef ctx, double r, double g, double b, double a)
{
    if (ctx)
        ctx->fill = colorOf(r, g, b, a);
}

void CGContextSetRGBStrokeColor(CGContextRef ctx, double r, double g, double b, double a)
{
    if (ctx)
        ctx->stroke = colorOf(r, g, b, a);
}

void CGContextFillRect(CGContextRef ctx, const CGRect& r)
{
    if (!ctx)
        return;
    QRectF q(r.x, r.y, r.width, r.height);
    ctx->painter.fillRect(q, ctx->fill);
    ctx->touch(q);
}

void CGContextMoveToPoint(CGContextRef ctx, double x, double y)
{
    if (ctx)
        ctx->path.moveTo(x, y);
}

void CGContextAddLineToPoint(CGContextRef ctx, double x, double y)
{
    if (ctx)
        ctx->path.lineTo(x, y);
}

void CGContextStrokePath(CGContextRef ctx)
{
    if (!ctx)
        return;
    QPen pen(ctx->stroke);
    pen.setWidth(1);
    // A cosmetic pen stays one device pixel wide whatever scale the context has.
    pen.setCosmetic(true);
    ctx->painter.strokePath(ctx->path, pen);
    ctx->touch(ctx->path.boundingRect());
    ctx->path = QPainterPath();
}

void CGContextDrawImage(CGContextRef ctx, const CGRect& r, CGImageRef image)
{
    if (!ctx || !image)
        return;
    QRectF q(r.x, r.y, r.width, r.height);
    // The image is scaled to fill the rectangle.
    ctx->painter.drawImage(q, image->image);
    ctx->touch(q);
}

void CGContextScaleCTM(CGContextRef ctx, double sx, double sy)
{
    if (ctx)
        ctx->painter.scale(sx, sy);
}

void RGBForeColor(WindowRef w, const RGBColor& c)
{
    if (w)
        w->foreColor = QColor::fromRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
}

void MoveTo(WindowRef w, int16_t h, int16_t v)
{
    if (w)
        w->penPosition = QPoint(h, v);
}

void LineTo(WindowRef w, int16_t h, int16_t v)
{
    if (!w)
        return;
    // The line goes straight into the backing store, outside any context. Its bounding box, grown
    // by one, is redrawn.
    QPainter p(&w->backingStore());
    p.setPen(QPen(w->foreColor, 0));
    QPoint to(h, v);
    p.drawLine(w->penPosition, to);
    w->markDirty(QRect(w->penPosition, to).normalized().adjusted(-1, -1, 1, 1));
    // The pen moves to the end point, so successive LineTo calls draw a connected polyline.
    w->penPosition = to;
}

void PaintRect(WindowRef w, const Rect& r)
{
    if (!w)
        return;
    QPainter p(&w->backingStore());
    // Right and bottom are exclusive here, as in toQRect.
    QRect q = toQRect(r);
    p.fillRect(q, w->foreColor);
    w->markDirty(q);
}

void SetThemePen(WindowRef w, int16_t, int16_t, bool)
{
    if (!w)
        return;
    // Every background brush of the system is the window colour of the desktop's palette.
    QPalette::ColorGroup group = IsWindowActive(w) ? QPalette::Active : QPalette::Inactive;
    // The window's active or inactive state picks the palette group.
    w->foreColor = QApplication::palette().color(group, QPalette::Window);
}

void ScrollRect(WindowRef w, const Rect& r, int16_t dh, int16_t dv)
{
    if (!w)
        return;
    // Logical units become device pixels, rounded to the nearest: at ratio 1.5, a top of 7 becomes
    // 11 and dv 3 becomes 5.
    const double ratio = GetWindowBackingScaleFactor(w);
    auto px = [ratio](int v) { return int16_t(std::lround(v * ratio)); };
    Rect device;
    device.top = px(r.top);
    device.left = px(r.left);
    device.bottom = px(r.bottom);
    device.right = px(r.right);
    ScrollDeviceRect(w, device, px(dh), px(dv));
}

void ScrollDeviceRect(WindowRef w, const Rect& r, int16_t dh, int16_t dv)
{
    if (!w)
        return;
    QImage& img = w->backingStore();
    // The area is first clipped to the image; if nothing is left, nothing happens.
    QRect area = toQRect(r).intersected(img.rect());
    if (area.isEmpty())
        return;
    // The part of the area whose pixels come from inside the area.
    QRect dst = area.translated(dh, dv).intersected(area);
    if (!dst.isEmpty()) {
        QRect src = dst.translated(-dh, -dv);
        // Four bytes per pixel, matching the backing store's RGB32 format.
        const int bpp = 4;
        const qsizetype bpl = img.bytesPerLine();
        uchar* bits = img.bits();
        size_t rowBytes = size_t(dst.width()) * bpp;
        auto copyRow = [&](int y) {
            std::memmove(bits + qsizetype(dst.top() + y) * bpl + dst.left() * bpp,
                         bits + qsizetype(src.top() + y) * bpl + src.left() * bpp, rowBytes);
        };
        // When moving down, rows are copied bottom first, so no source row is overwritten before
        // it is read. memmove handles overlap within a row. For a 100-row area and dv 10, source
        // rows 89 to 0 go to rows 99 to 10.
        if (dv > 0)
            for (int y = dst.height() - 1; y >= 0; --y)
                copyRow(y);
        else
            for (int y = 0; y < dst.height(); ++y)
                copyRow(y);
    }
    // The strip left uncovered keeps its old pixels. The whole area, converted back to logical
    // units and rounded outward, is redrawn.
    const qreal ratio = img.devicePixelRatio();
    w->markDirty(QRectF(area.x() / ratio, area.y() / ratio, area.width() / ratio, area.height() / ratio)
                     .toAlignedRect());
}

// ---------------------------------------------------------------- images

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t rowBytes,
                         uint32_t alphaInfo, const unsigned char* data)
{
    // Only 8-bit components in 32-bit pixels are accepted, with rows at least width times 4 bytes
    // long and sides up to 0x7FFF.
    if (!data || width == 0 || height == 0 || bitsPerComponent != 8 || bitsPerPixel != 32 ||
        rowBytes < width * 4 || width > 0x7FFF || height > 0x7FFF)
        return nullptr;
    // Premultiplied alpha-last data keeps its alpha; every other alpha setting is read as RGBX,
    // with the fourth byte ignored.
    QImage::Format f = alphaInfo == kCGImageAlphaPremultipliedLast ? QImage::Format_RGBA8888_Premultiplied
                                                                   : QImage::Format_RGBX8888;
    auto* img = new PlatformImage();
    // The image reads the caller's buffer directly, so that buffer must outlive the image.
    img->image = QImage(data, int(width), int(height), qsizetype(rowBytes), f); // no copy
    return img;
}

void CGImageRelease(CGImageRef image)
{
    delete image;
}

size_t CGImageGetWidth(CGImageRef image)
{
    return image ? size_t(image->image.width()) : 0;
}

size_t CGImageGetHeight(CGImageRef image)
{
    return image ? size_t(image->image.height()) : 0;
}

// ---------------------------------------------------------------- theme drawing

static QFont themeFont(uint16_t id)
{
    QFont f = QApplication::font();
    // Ids 1 and 3 use 85% of the application font, and never less than 6 points: 10 points gives
    // 8.5. A pixel-sized font, which has no point size, is treated as 10 points.
    if (id == 1 || id == 3) {
        qreal pt = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
        f.setPointSizeF(std::max(6.0, pt * 0.85));
    }
    if (id == 3)
        f.setBold(true);
    return f;
}

OSStatus DrawThemeTextBox(const UniString& text, uint16_t font, uint32_t, bool wrap, const Rect& r,
                          int16_t justification, CGContextRef ctx)
{
    if (!ctx)
        return paramErr;
    QRect q = toQRect(r);
    int flags = Qt::AlignTop;
    // 1 centres and -1 right-aligns, any other value aligns left; text is always top-aligned.
    flags |= justification == 1 ? Qt::AlignHCenter : justification == -1 ? Qt::AlignRight : Qt::AlignLeft;
    if (wrap)
        flags |= Qt::TextWordWrap;
    // Text is clipped to the box and drawn in the context's fill colour. Save and restore keep the
    // clip, font and pen from leaking into later drawing.
    ctx->painter.save();
    ctx->painter.setClipRect(q);
    ctx->painter.setFont(themeFont(font));
    ctx->painter.setPen(ctx->fill);
    ctx->painter.drawText(q, flags, toQString(text));
    ctx->painter.restore();
    ctx->touch(q);
    return noErr;
}

OSStatus GetThemeTextColor(int16_t themeTextColor, int16_t, bool, RGBColor* out)
{
    if (!out)
        return paramErr;
    // Placards are painted in the palette's button colour, so their text takes its text colour.
    QPalette::ColorGroup group = themeTextColor == kThemeTextColorPlacardInactive ? QPalette::Inactive
                                                                                 : QPalette::Active;
    QColor c = QApplication::palette().color(group, QPalette::ButtonText);
    // Multiplying by 257 spreads 8 bits over 16: 255 gives 65535 and 128 gives 32896.
    out->red = uint16_t(c.red() * 257);
    out->green = uint16_t(c.green() * 257);
    out->blue = uint16_t(c.blue() * 257);
    return noErr;
}

OSStatus DrawThemePlacard(const Rect& r, uint32_t state, CGContextRef ctx)
{
    if (!ctx)
        return paramErr;
    QRect q = toQRect(r);
    QStyleOptionFrame opt;
    opt.rect = q;
    opt.palette = QApplication::palette();
    // Any state other than active draws with the inactive colour group and without the enabled
    // flag.
    opt.palette.setCurrentColorGroup(state == kThemeStateActive ? QPalette::Active : QPalette::Inactive);
    opt.state = QStyle::State_Raised;
    if (state == kThemeStateActive)
        opt.state |= QStyle::State_Active | QStyle::State_Enabled;
    opt.lineWidth = 1;
    opt.frameShape = QFrame::Panel;
    // On a double-density port the style's one-unit lines straddle the edge: keep them inside.
    ctx->painter.save();
    ctx->painter.setClipRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    // The button colour is filled first, and the style's frame is drawn over it.
    ctx->painter.fillRect(q, opt.palette.color(QPalette::Button));
    QApplication::style()->drawPrimitive(QStyle::PE_Frame, &opt, &ctx->painter);
    ctx->painter.restore();
    ctx->touch(q);
    return noErr;
}

} // namespace vemora::platform

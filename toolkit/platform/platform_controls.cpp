// Platform controls: child widgets of a window's content, found by name.
#include "toolkit/platform/qt_platform.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

namespace vemora::platform {

namespace {

// Carbon's pop-up buttons count items from 1.
int comboValue(QComboBox* c)
{
    // A current index of -1 (no item chosen) gives 0, and the first item, index 0, gives 1.
    return c->currentIndex() + 1;
}

// A decimal spin box's value as an integer of its last decimal (100.0 with one decimal: 1000).
double decimalUnit(const QDoubleSpinBox* sp)
{
    // The number of decimals is turned into a power of ten: 2 decimals give 100, and 0 decimals
    // give 1.
    return std::pow(10.0, sp->decimals());
}

// The value is rounded, not truncated, so 12.34 with 2 decimals gives 1234 even when the product
// comes out as 1233.9999.
int32_t decimalValue(const QDoubleSpinBox* sp)
{
    return int32_t(std::lround(sp->value() * decimalUnit(sp)));
}

// Only the arrow, page and thumb actions map to a part. Slider actions that jump to the minimum or
// maximum, and no action at all, give 0 and so call no action callback.
int16_t partOfAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return kControlUpButtonPart;
    case QAbstractSlider::SliderSingleStepAdd: return kControlDownButtonPart;
    case QAbstractSlider::SliderPageStepSub: return kControlPageUpPart;
    case QAbstractSlider::SliderPageStepAdd: return kControlPageDownPart;
    case QAbstractSlider::SliderMove: return kControlIndicatorPart;
    default: return 0;
    }
}

void wireScrollBar(ControlRef c, QScrollBar* bar)
{
    // Qt emits actionTriggered after it has moved sliderPosition but before it sets the value, so
    // the handler can still undo or commit the move. The bar is the context object, so the
    // connection ends when the bar is destroyed.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [c, bar](int action) {
        int16_t part = partOfAction(action);
        if (!part)
            return;
        // Arrows and pages scroll by what the action callback decides, as with live
        // tracking; only the thumb moves by itself.
        if (part != kControlIndicatorPart)
            bar->setSliderPosition(bar->value());
        else
            bar->setValue(bar->sliderPosition());
        // The callback runs from a copy, so it may replace the control's action through
        // SetControlAction while it is still running.
        ControlActionProc action_ = c->action;
        if (action_)
            action_(c, part);
    });
}

// A bevel button's menu value: the number (from 1, separators counted) of its checked item,
// 0 when none is.
QToolButton* bevelWithMenu(QWidget* w)
{
    // Only tool buttons that have a menu count as bevel buttons here. A plain tool button falls
    // through to the checked-state branch of the value functions.
    auto* tb = qobject_cast<QToolButton*>(w);
    return tb && tb->menu() ? tb : nullptr;
}

int bevelMenuValue(QToolButton* tb)
{
    // Separators are counted in the index: with a separator as the second action, a checked third
    // action gives 3.
    const QList<QAction*> items = tb->menu()->actions();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isChecked())
            return i + 1;
    return 0;
}

void setBevelMenuValue(QToolButton* tb, int value)
{
    // Each call checks at most one action. A value of 0, or one past the last action, leaves every
    // action unchecked.
    const QList<QAction*> items = tb->menu()->actions();
    for (int i = 0; i < items.size(); ++i) {
        // A separator is never checkable, so a value that points at a separator checks nothing.
        items[i]->setCheckable(!items[i]->isSeparator());
        items[i]->setChecked(i + 1 == value);
    }
}

// Choosing an item of a bevel button's menu makes it the button's value and sends the item's
// command, else the button's own, to the button's window with the button as the control; the
// menu closing ends the menu tracking, as the menus of the menu bar do.
void wireBevelMenu(ControlRef c, QToolButton* tb)
{
    QMenu* menu = tb->menu();
    // The button is the context object, so the handler dies with the button. An action not found
    // by indexOf gives value 0, which clears every check.
    QObject::connect(menu, &QMenu::triggered, tb, [c, tb](QAction* chosen) {
        const QList<QAction*> items = tb->menu()->actions();
        setBevelMenuValue(tb, int(items.indexOf(chosen)) + 1);
        // The command is kept on the action as a text property. An absent or empty property
        // converts to 0, which triggers the fallback to the button's own command.
        FourCharCode command = fourCCFromString(chosen->property("command").toString());
        if (!command)
            command = fourCCFromString(tb->property("command").toString());
        // The control is captured as a raw pointer. DisposeControl destroys the control at once
        // but deletes the button only later, so the handle is checked before it is used.
        if (command && IsValidControlHandle(c))
            ProcessCommand(command, c->window, c);
    });
    // Nothing is dispatched once the control is gone or has no window.
    QObject::connect(menu, &QMenu::aboutToHide, tb, [c] {
        if (!IsValidControlHandle(c) || !c->window)
            return;
        // Only the class, the kind and the control are filled in, so the handler finds the bevel
        // button in the control field.
        Event e;
        e.eventClass = kEventClassMenu;
        e.kind = kEventMenuEndTracking;
        e.control = c;
        c->window->dispatch(e);
    });
}

// The set is allocated once and never freed, so controls destroyed late during program exit can
// still remove themselves from it.
std::set<const PlatformControl*>& liveControls()
{
    static auto* live = new std::set<const PlatformControl*>();
    return *live;
}

} // namespace

PlatformControl::PlatformControl(QWidget* w, PlatformWindow* owner) : widget(w), window(owner)
{
    // A control is registered for its whole life, and this is what IsValidControlHandle relies on.
    liveControls().insert(this);
}

PlatformControl::~PlatformControl()
{
    // The connection is dropped first, so a widget deleted after this control is gone no longer
    // erases entries from the window's map through this control.
    QObject::disconnect(destroyedConnection);
    liveControls().erase(this);
}

bool IsValidControlHandle(ControlRef c)
{
    // The pointer is only looked up, never dereferenced, so a handle whose control was already
    // destroyed is rejected without being touched.
    return c && liveControls().count(c) != 0;
}

ControlRef controlForWidget(PlatformWindow* w, QWidget* widget)
{
    if (!w || !widget)
        return nullptr;
    // operator[] creates an empty slot on the first lookup. Each widget therefore gets one control
    // per window, and calling GetControlByID twice returns the same handle.
    auto& slot = w->controls[widget];
    if (!slot) {
        slot = std::make_unique<PlatformControl>(widget, w);
        // Scroll bars are wired only once, when their control is first created.
        if (auto* bar = qobject_cast<QScrollBar*>(widget))
            wireScrollBar(slot.get(), bar);
        // When the widget is destroyed, for example together with the window's content, its map
        // entry is erased, and that destroys this control.
        slot->destroyedConnection =
            QObject::connect(widget, &QObject::destroyed, widget, [w, widget] { w->controls.erase(widget); });
    }
    return slot.get();
}

QWidget* controlWidget(ControlRef c)
{
    return c ? c->widget.data() : nullptr;
}

ControlRef GetControlByID(WindowRef w, FourCharCode signature, int32_t id)
{
    if (!w || !w->content())
        return nullptr;
    // The object name is the signature's four characters, an underscore and the decimal id, so id
    // 12 looks for a name ending in "_12". findChild searches all descendants and takes the first
    // match.
    QString name = stringFromFourCC(signature) + QLatin1Char('_') + QString::number(id);
    auto* widget = w->content()->findChild<QWidget*>(name);
    return widget ? controlForWidget(w, widget) : nullptr;
}

OSStatus CreateScrollBarControl(WindowRef w, const Rect& bounds, int32_t value, int32_t min, int32_t max,
                                int32_t viewSize, bool, ControlActionProc action, ControlRef* out)
{
    if (!w || !w->content() || !out)
        return paramErr;
    QRect q = toQRect(bounds);
    // A bar wider than it is tall is horizontal: 200 by 16 gives a horizontal bar. A square bounds
    // gives a vertical one.
    auto* bar = new QScrollBar(q.width() > q.height() ? Qt::Horizontal : Qt::Vertical, w->content());
    // A maximum below the minimum is raised to the minimum, which leaves an empty range, and
    // setValue then clamps the value into the range.
    bar->setRange(min, std::max(min, max));
    bar->setValue(value);
    // A view size of 0 or less becomes a page step of 1.
    bar->setPageStep(std::max(1, viewSize));
    bar->setGeometry(q);
    bar->show();
    ControlRef c = controlForWidget(w, bar);
    // The scroll-bar handler reads c->action each time an action fires, so storing the action
    // after the wiring is in place is enough.
    c->action = std::move(action);
    *out = c;
    return noErr;
}

void DisposeControl(ControlRef c)
{
    // A second dispose, or a dispose after the window has already freed its controls, does
    // nothing.
    if (!IsValidControlHandle(c))
        return; // already gone with its window
    // The window and the widget are read first, because erasing the map entry destroys c.
    PlatformWindow* w = c->window;
    QWidget* widget = c->widget;
    if (widget) {
        // The widget is hidden at once but deleted later, so it can be disposed from inside one of
        // its own signal handlers.
        widget->hide();
        widget->deleteLater();
    }
    if (w)
        w->controls.erase(widget); // destroys c
}

WindowRef GetControlOwner(ControlRef c)
{
    return c ? c->window : nullptr;
}

void SetControlBounds(ControlRef c, const Rect& r)
{
    if (c && c->widget)
        c->widget->setGeometry(toQRect(r));
}

void GetControlBounds(ControlRef c, Rect* r)
{
    if (!r)
        return;
    *r = (c && c->widget) ? toRect(c->widget->geometry()) : Rect();
}

OSStatus GetBestControlRect(ControlRef c, Rect* best)
{
    if (!c || !c->widget || !best)
        return paramErr;
    QRect g = c->widget->geometry();
    QWidget* w = c->widget;
    // Scroll bars, edit fields and group frames take the place they are given; buttons and
    // labels their preferred height, at least their given width.
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w) ||
        qobject_cast<QLabel*>(w)) {
        *best = toRect(g);
        return noErr;
    }
    // An invalid size hint leaves the geometry as it is. Given 50×30 and a hint of 80×22, the
    // result is 80×22; given 120×30, it is 120×22.
    QSize hint = w->sizeHint();
    if (hint.isValid())
        g.setSize(QSize(std::max(g.width(), hint.width()), hint.height()));
    *best = toRect(g);
    return noErr;
}

void SetControl32BitValue(ControlRef c, int32_t v)
{
    if (!c || !c->widget)
        return;
    QWidget* w = c->widget;
    // Bevel buttons are tested first because a QToolButton is also a QAbstractButton. Combo value
    // 0 becomes index -1, which clears the choice. For a decimal spin box, 1234 with 2 decimals
    // becomes 12.34.
    if (QToolButton* tb = bevelWithMenu(w))
        setBevelMenuValue(tb, v);
    else if (auto* s = qobject_cast<QAbstractSlider*>(w))
        s->setValue(v);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setChecked(v != 0);
    else if (auto* cb = qobject_cast<QComboBox*>(w))
        cb->setCurrentIndex(v - 1);
    else if (auto* sp = qobject_cast<QSpinBox*>(w))
        sp->setValue(v);
    else if (auto* dp = qobject_cast<QDoubleSpinBox*>(w))
        dp->setValue(v / decimalUnit(dp));
}

void SetControl32BitMinimum(ControlRef c, int32_t v)
{
    if (!c || !c->widget)
        return;
    // Only sliders and integer spin boxes take a minimum; calls for other widgets are ignored.
    if (auto* s = qobject_cast<QAbstractSlider*>(c->widget.data()))
        s->setMinimum(v);
    else if (auto* sp = qobject_cast<QSpinBox*>(c->widget.data()))
        sp->setMinimum(v);
}

void SetControl32BitMaximum(ControlRef c, int32_t v)
{
    if (!c || !c->widget)
        return;
    if (auto* s = qobject_cast<QAbstractSlider*>(c->widget.data()))
        s->setMaximum(v);
    else if (auto* sp = qobject_cast<QSpinBox*>(c->widget.data()))
        sp->setMaximum(v);
}

// The tests run in the same order as in SetControl32BitValue, so a value that is set reads back
// the same way.
int32_t GetControl32BitValue(ControlRef c)
{
    if (!c || !c->widget)
        return 0;
    QWidget* w = c->widget;
    if (QToolButton* tb = bevelWithMenu(w))
        return bevelMenuValue(tb);
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return s->value();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isChecked() ? 1 : 0;
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return comboValue(cb);
    if (auto* sp = qobject_cast<QSpinBox*>(w))
        return sp->value();
    if (auto* dp = qobject_cast<QDoubleSpinBox*>(w))
        return decimalValue(dp);
    return 0;
}

int32_t GetControl32BitMinimum(ControlRef c)
{
    if (!c || !c->widget)
        return 0;
    if (auto* s = qobject_cast<QAbstractSlider*>(c->widget.data()))
        return s->minimum();
    // A combo box's range is 1 to its item count, or 0 to 0 when it is empty.
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data()))
        return cb->count() ? 1 : 0;
    return 0;
}

int32_t GetControl32BitMaximum(ControlRef c)
{
    if (!c || !c->widget)
        return 0;
    if (auto* s = qobject_cast<QAbstractSlider*>(c->widget.data()))
        return s->maximum();
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data()))
        return cb->count();
    // A button's range is 0 to 1, matching its checked value.
    if (qobject_cast<QAbstractButton*>(c->widget.data()))
        return 1;
    return 0;
}

void SetControlViewSize(ControlRef c, int32_t size)
{
    if (!c || !c->widget)
        return;
    // The view size is clamped to at least 1, as at creation.
    if (auto* s = qobject_cast<QAbstractSlider*>(c->widget.data()))
        s->setPageStep(std::max(1, size));
}

int32_t GetControlViewSize(ControlRef c)
{
    if (!c || !c->widget)
        return 0;
    auto* s = qobject_cast<QAbstractSlider*>(c->widget.data());
    return s ? s->pageStep() : 0;
}

void EnableControl(ControlRef c)
{
    if (c && c->widget)
        c->widget->setEnabled(true);
}

void DisableControl(ControlRef c)
{
    if (c && c->widget)
        c->widget->setEnabled(false);
}

bool IsControlEnabled(ControlRef c)
{
    return c && c->widget && c->widget->isEnabled();
}

void ShowControl(ControlRef c)
{
    if (c && c->widget)
        c->widget->show();
}

void HideControl(ControlRef c)
{
    if (c && c->widget)
        c->widget->hide();
}

bool IsControlVisible(ControlRef c)
{
    // isHidden reports the widget's own hidden state, not whether its ancestors are shown.
    return c && c->widget && !c->widget->isHidden();
}

// Qt has no separate "active" state for a child widget: an inactive control is drawn and
// treated as disabled, and comes back enabled when activated (unless it was disabled).
void ActivateControl(ControlRef c)
{
    // Repeated activation does nothing. This also keeps a second DeactivateControl from
    // overwriting the saved state with "disabled".
    if (!c || c->active)
        return;
    c->active = true;
    // A missing property reads as false, so the control is enabled unless DeactivateControl
    // recorded that it was already disabled.
    if (c->widget && c->widget->property("vgDisabledBeforeDeactivate").toBool() == false)
        c->widget->setEnabled(true);
}

void DeactivateControl(ControlRef c)
{
    if (!c || !c->active)
        return;
    c->active = false;
    if (c->widget) {
        // Whether the widget was disabled before deactivation is recorded, so that ActivateControl
        // can leave it disabled.
        c->widget->setProperty("vgDisabledBeforeDeactivate", !c->widget->isEnabled());
        c->widget->setEnabled(false);
    }
}

bool IsControlActive(ControlRef c)
{
    return c && c->active;
}

void Draw1Control(ControlRef c)
{
    // update() schedules a repaint; it does not paint right away.
    if (c && c->widget)
        c->widget->update();
}

OSStatus SetControlTitle(ControlRef c, const UniString& title)
{
    if (!c || !c->widget)
        return errUnknownControl;
    QString t = toQString(title);
    QWidget* w = c->widget;
    // Buttons, group boxes, labels and edit fields each have their own text. Any other widget
    // stores the title as its window title, and CopyControlTitle reads it back in the same order.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else
        w->setWindowTitle(t);
    return noErr;
}

OSStatus CopyControlTitle(ControlRef c, UniString* title)
{
    if (!c || !c->widget || !title)
        return errUnknownControl;
    QWidget* w = c->widget;
    QString t;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        t = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        t = g->title();
    else if (auto* l = qobject_cast<QLabel*>(w))
        t = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        t = e->text();
    else
        t = w->windowTitle();
    *title = fromQString(t);
    return noErr;
}

OSStatus SetControlText(ControlRef c, const UniString& text)
{
    if (!c || !c->widget)
        return errUnknownControl;
    // Labels and edit fields set their text directly. Any other widget that is not a spin box goes
    // through SetControlTitle, so for buttons the text is the title.
    if (auto* l = qobject_cast<QLabel*>(c->widget.data()))
        l->setText(toQString(text));
    else if (auto* e = qobject_cast<QLineEdit*>(c->widget.data()))
        e->setText(toQString(text));
    else if (auto* sp = qobject_cast<QAbstractSpinBox*>(c->widget.data()))
        sp->setProperty("text", toQString(text));
    else
        return SetControlTitle(c, text);
    return noErr;
}

OSStatus GetControlText(ControlRef c, UniString* text)
{
    if (!c || !c->widget || !text)
        return errUnknownControl;
    // For anything but a label or an edit field, the text read back is the title.
    if (auto* l = qobject_cast<QLabel*>(c->widget.data()))
        *text = fromQString(l->text());
    else if (auto* e = qobject_cast<QLineEdit*>(c->widget.data()))
        *text = fromQString(e->text());
    else
        return CopyControlTitle(c, text);
    return noErr;
}

void SetControlReference(ControlRef c, void* ref)
{
    if (c)
        c->reference = ref;
}

void* GetControlReference(ControlRef c)
{
    return c ? c->reference : nullptr;
}

void SetControlAction(ControlRef c, ControlActionProc action)
{
    if (c)
        c->action = std::move(action);
}

MenuRef GetControlMenu(ControlRef c)
{
    if (!c || !c->widget)
        return nullptr;
    // The menu is made on first request and cached on the control. A combo box gets a menu bound
    // to the combo itself. A tool button gets a menu owned by the button, which pops up on a click
    // and is wired only when it is created here.
    if (!c->menu) {
        if (auto* cb = qobject_cast<QComboBox*>(c->widget.data())) {
            c->menu = std::make_unique<PlatformMenu>();
            c->menu->combo = cb;
        } else if (auto* tb = qobject_cast<QToolButton*>(c->widget.data())) {
            if (!tb->menu()) {
                tb->setMenu(new QMenu(tb));
                tb->setPopupMode(QToolButton::InstantPopup);
                wireBevelMenu(c, tb);
            }
            c->menu = std::make_unique<PlatformMenu>();
            c->menu->menu = tb->menu();
        } else {
            // Widgets that are neither a combo box nor a tool button have no menu, and nothing is
            // cached for them.
            return nullptr;
        }
    }
    return c->menu.get();
}

OSStatus SetControlHelpText(ControlRef c, const UniString& text)
{
    if (!c || !c->widget)
        return errUnknownControl;
    // The same text serves as the tooltip and as the accessible name.
    c->widget->setToolTip(toQString(text));
    c->widget->setAccessibleName(toQString(text));
    return noErr;
}

OSStatus SetKeyboardFocus(WindowRef w, ControlRef c)
{
    if (!w)
        return paramErr;
    // Passing no control moves the focus to the window's content, which takes it away from any
    // control.
    if (c && c->widget) {
        c->widget->setFocus(Qt::OtherFocusReason);
        // An edit field given the focus has its text selected, so typing replaces it.
        if (auto* e = qobject_cast<QLineEdit*>(c->widget.data()))
            e->selectAll();
    } else if (w->content())
        w->content()->setFocus(Qt::OtherFocusReason);
    return noErr;
}

FourCharCode GetControlCommandID(ControlRef c)
{
    // A widget without a command property gives 0.
    return (c && c->widget) ? fourCCFromString(c->widget->property("command").toString()) : 0;
}

} // namespace vemora::platform

namespace vemora::platform {

namespace {

// Paints a ruler over its widget: a base line, millimetre ticks, longer ones every 5 mm and
// centimetre numbers, `length` millimetres long at the display's pixels a millimetre times the
// factor the spin box holds (in percent); repainted as the spin box changes.
class RulerPainter : public QObject {
public:
    // The painter is a child of the area, so it is deleted with the area. The factor is guarded,
    // so a deleted spin box reads as no factor, which is 100 percent.
    RulerPainter(QWidget* area, QDoubleSpinBox* factor, double devicePixelsPerMm, double lengthMm)
        : QObject(area), area_(area), factor_(factor), pixelsPerMm_(devicePixelsPerMm), length_(lengthMm)
    {
        if (factor_)
            connect(factor_, &QDoubleSpinBox::valueChanged, area_, [this] { area_->update(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Returning true for paint events means the area's own paintEvent never runs; every other
        // event passes through.
        if (watched != area_ || e->type() != QEvent::Paint)
            return false;
        QPainter p(area_);
        const QPalette& pal = area_->palette();
        p.fillRect(area_->rect(), pal.color(QPalette::Base));
        p.setPen(pal.color(QPalette::Text));
        // Device pixels a millimetre in the widget's units: painted exactly on any density.
        const double factor = factor_ ? factor_->value() / 100 : 1;
        // The unit is in logical pixels. At 10 device pixels per millimetre, factor 1 and a pixel
        // ratio of 2, one millimetre is 5 logical pixels, which is 10 device pixels.
        const double unit = pixelsPerMm_ * factor / area_->devicePixelRatioF();
        const double left = 8, base = area_->height() - 4;
        p.drawLine(QPointF(left, base), QPointF(left + length_ * unit, base));
        // Ticks stop at the whole millimetre: a length of 25.7 draws ticks 0 to 25, while the base
        // line runs the full 25.7.
        for (int mm = 0; mm <= int(length_); ++mm) {
            const double x = left + mm * unit;
            // Millimetres 0, 10 and 20 get 16-pixel ticks, 5 and 15 get 11-pixel ticks, and all
            // others 6.
            const double tick = mm % 10 == 0 ? 16 : mm % 5 == 0 ? 11 : 6;
            p.drawLine(QPointF(x, base), QPointF(x, base - tick));
            // The number is the centimetre count: at mm 30 it is 3, drawn 2 pixels right of the
            // tick and 14 above the base.
            if (mm % 10 == 0)
                p.drawText(QPointF(x + 2, base - 14), QString::number(mm / 10));
        }
        return true;
    }

private:
    QWidget* area_;
    QPointer<QDoubleSpinBox> factor_;
    double pixelsPerMm_, length_;
};

} // namespace

OSStatus MakeRulerControl(ControlRef area, ControlRef factor, double devicePixelsPerMm, double lengthMm)
{
    // A length or pixel density of zero or less is rejected.
    if (!area || !area->widget || devicePixelsPerMm <= 0 || lengthMm <= 0)
        return paramErr;
    // The factor control is optional. If it is not a decimal spin box, the ruler stays at 100
    // percent.
    auto* spin = factor && factor->widget ? qobject_cast<QDoubleSpinBox*>(factor->widget.data()) : nullptr;
    QWidget* w = area->widget;
    // The minimum size is computed at the spin box's largest factor, so the ruler always fits. For
    // 200 mm at 4 pixels per mm, a 200 percent maximum and ratio 1, that is 1600 + 24 = 1624 by
    // 40.
    const double unit = devicePixelsPerMm * (spin ? spin->maximum() / 100 : 1) / w->devicePixelRatioF();
    w->setMinimumSize(int(std::ceil(lengthMm * unit)) + 24, 40);
    w->installEventFilter(new RulerPainter(w, spin, devicePixelsPerMm, lengthMm));
    w->update();
    return noErr;
}

} // namespace vemora::platform

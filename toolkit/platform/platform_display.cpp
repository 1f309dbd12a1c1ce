// Display geometry from Qt's screens; display profiles from X11 root-window properties,
// colord and the bundled sRGB profile; the notification that any of them changed.
#include "toolkit/platform/display.h"
#include "toolkit/platform/qt_platform.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace vemora::nsp_MacDisplayCalibrateUtility {

using platform::Rect;

namespace {

// Without a QGuiApplication, for example under a core application, there are no screens, and the
// callers then find nothing.
QList<QScreen*> screens()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return QGuiApplication::screens();
}

// Screens are matched by the hash of their name. If two names give the same hash, the first screen
// wins.
QScreen* screenOfID(uint32_t id)
{
    for (QScreen* s : screens())
        if (displayIDOfName(s->name().toStdString()) == id)
            return s;
    return nullptr;
}

// Largest property read: no display profile comes near it, and it bounds what a hostile
// property can make us allocate.
constexpr uint32_t kMaxProfileBytes = 16u << 20;

// X11 paths are used only on the xcb platform; on any other platform this returns null and they
// are skipped.
xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The root of the first screen the server lists, or 0 when it lists none.
xcb_window_t x11Root(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : 0;
}

// The number n of _ICC_PROFILE_n: the screen's place among the X monitors (RandR 1.5), else
// its place among Qt's screens.
int x11ScreenNumber(xcb_connection_t* c, QScreen* screen)
{
    // Only active monitors are asked for. A monitor matches when its rectangle equals the screen's
    // logical geometry scaled to device pixels: 1920,0 1280×720 at ratio 1.5 becomes 2880,0
    // 1920×1080.
    xcb_window_t root = x11Root(c);
    xcb_randr_get_monitors_cookie_t ck = xcb_randr_get_monitors(c, root, 1);
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&free)> reply(
        xcb_randr_get_monitors_reply(c, ck, nullptr), &free);
    if (reply) {
        QRect g = screen->geometry() ;
        qreal dpr = screen->devicePixelRatio();
        QRect px(g.topLeft() * dpr, g.size() * dpr);
        int n = 0;
        for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it), ++n) {
            if (it.data->x == px.x() && it.data->y == px.y() && it.data->width == px.width() &&
                it.data->height == px.height())
                return n;
        }
    }
    // Without RandR monitors or a match, the Qt index is used. A screen Qt no longer lists gives
    // -1.
    return int(screens().indexOf(screen));
}

QByteArray readRootProperty(xcb_connection_t* c, const QByteArray& name)
{
    // With only_if_exists set, a missing atom is not created, and it comes back as NONE.
    xcb_intern_atom_cookie_t ack = xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(xcb_intern_atom_reply(c, ack, nullptr), &free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units, so a quarter of the byte limit caps the read at
    // kMaxProfileBytes.
    xcb_get_property_cookie_t pck =
        xcb_get_property(c, 0, x11Root(c), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> prop(xcb_get_property_reply(c, pck, nullptr), &free);
    // Only 8-bit data is accepted. A property longer than the limit leaves bytes_after non-zero
    // and is rejected whole, not truncated.
    if (!prop || prop->format != 8 || prop->bytes_after != 0)
        return {};
    int len = xcb_get_property_value_length(prop.get());
    if (len <= 0)
        return {};
    // The bytes are copied out before the reply is freed.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(prop.get())), len);
}

// Each byte is XORed in and then multiplied, so any change to the content changes the 64-bit
// result.
uint64_t fnv1a64(const QByteArray& b)
{
    uint64_t h = 1469598103934665603ull;
    for (char ch : b) {
        h ^= uint8_t(ch);
        h *= 1099511628211ull;
    }
    return h;
}

QString cacheFolder()
{
    // A relative XDG_CACHE_HOME is ignored, as the XDG base-directory rule requires, and ~/.cache
    // is used instead.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    QString base = (xdg && xdg[0] == '/') ? QString::fromLocal8Bit(xdg) : QDir::homePath() + "/.cache";
    return base + "/veriglow";
}

// Writes the profile under a name made of its content, so a new calibration is a new file.
bool writeCachedProfile(const QByteArray& bytes, QString* path)
{
    QString folder = cacheFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The name is the 16-digit zero-padded hex hash plus the decimal size, so equal profiles share
    // a file.
    QString name = QStringLiteral("display-%1-%2.icc")
                       .arg(fnv1a64(bytes), 16, 16, QLatin1Char('0'))
                       .arg(bytes.size());
    QString full = folder + "/" + name;
    QFile existing(full);
    // A file that already holds exactly these bytes is reused without being rewritten. Different
    // content under the same name is overwritten.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
        *path = full;
        return true;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // partly written profile.
    QSaveFile out(full);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    *path = full;
    return true;
}

// colord's service, which is also its manager's interface, and the manager's object path.
constexpr char kColord[] = "org.freedesktop.ColorManager";
constexpr char kColordPath[] = "/org/freedesktop/ColorManager";

bool colordProfile(QScreen* screen, QString* path)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface manager(QString::fromLatin1(kColord), QString::fromLatin1(kColordPath), QString::fromLatin1(kColord),
                           bus);
    if (!manager.isValid())
        return false;
    // Each D-Bus call waits at most 500 ms, so a stalled colord service delays the profile lookup
    // only briefly.
    manager.setTimeout(500);
    // The device is found by its XRandR output name, which is the same name Qt gives the screen.
    QDBusReply<QDBusObjectPath> device =
        manager.call(QStringLiteral("FindDeviceByProperty"), QStringLiteral("XRANDR_name"), screen->name());
    if (!device.isValid())
        return false;
    QDBusInterface dev(QString::fromLatin1(kColord), device.value().path(),
                       QStringLiteral("org.freedesktop.ColorManager.Device"), bus);
    dev.setTimeout(500);
    QVariant profiles = dev.property("Profiles");
    QList<QDBusObjectPath> list = qvariant_cast<QList<QDBusObjectPath>>(profiles);
    if (list.isEmpty())
        return false;
    // The first profile listed for the device is used.
    QDBusInterface prof(QString::fromLatin1(kColord), list.first().path(),
                        QStringLiteral("org.freedesktop.ColorManager.Profile"), bus);
    prof.setTimeout(500);
    QString file = prof.property("Filename").toString();
    // A profile whose file is missing on this machine is treated as none.
    if (file.isEmpty() || !QFile::exists(file))
        return false;
    *path = file;
    return true;
}

// Waits for a burst of changes to end before telling the handler: a calibration sets several
// properties and colord reports the same change too.
constexpr int kBurstMs = 100;

// Declared ahead, so the shared state can hold a guarded pointer to it.
class DisplayWatcher;

// The handler and the one live watcher. The guarded pointer becomes null when the watcher is
// deleted, for example together with the application.
struct DisplaysChangedState {
    DisplaysChangedProc proc;
    QPointer<DisplayWatcher> watcher;
};

DisplaysChangedState& displaysChanged()
{
    // Allocated once and never freed, like the live-control set.
    static DisplaysChangedState* s = new DisplaysChangedState(); // the handler may outlive the app
    return *s;
}

// Watches the root window's profile properties, colord and Qt's screens while the application
// object lives (it is the parent).
class DisplayWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DisplayWatcher(QObject* app) : QObject(app)
    {
        // Every start() restarts the single-shot timer. Three changes 30 ms apart produce one
        // call, 100 ms after the last.
        burst_.setSingleShot(true);
        burst_.setInterval(kBurstMs);
        QObject::connect(&burst_, &QTimer::timeout, this, [this] {
            // A watcher already replaced may still see a late D-Bus signal.
            DisplaysChangedState& s = displaysChanged();
            // The timer only stops once the watcher retires, so a late signal is checked against
            // the current watcher before the handler runs.
            if (s.watcher != this || !s.proc)
                return;
            DisplaysChangedProc proc = s.proc; // the handler may replace itself
            proc();
        });
        watchX11();
        QDBusConnection bus = QDBusConnection::systemBus();
        // The string SLOT form is what QDBusConnection::connect takes. Each of the three colord
        // signals on the manager object restarts the burst timer.
        if (bus.isConnected())
            for (const char* member : {"Changed", "DeviceChanged", "ProfileChanged"})
                bus.connect(QString::fromLatin1(kColord), QString::fromLatin1(kColordPath),
                            QString::fromLatin1(kColord), QLatin1String(member), &burst_, SLOT(start()));
        for (QScreen* s : QGuiApplication::screens())
            watchScreen(s);
        // A new screen is watched and counts as a change; so does a removed screen.
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watchScreen(s);
            burst_.start();
        });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { burst_.start(); });
    }

    // Inert from now on; deleted later, since this may run inside the handler it calls.
    void retire()
    {
        // No more X events, no pending call, and the object itself is deleted once control returns
        // to the event loop.
        QCoreApplication::instance()->removeNativeEventFilter(this);
        burst_.stop();
        deleteLater();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!x11_ || type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client; it is masked off so those count as
        // property changes too.
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // Only profile properties on the root window start the burst.
        if (notify->window == root_ && namesProfile(notify->atom))
            burst_.start();
        return false; // Qt reads root properties of its own
    }

private:
    // The watcher needs an X connection and a root window; without them no filter is installed.
    void watchX11()
    {
        x11_ = x11Connection();
        if (!x11_)
            return;
        root_ = x11Root(x11_);
        // Our own connection's mask on the root: Qt's bits stay, PropertyChange is added.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attrs(
            xcb_get_window_attributes_reply(x11_, xcb_get_window_attributes(x11_, root_), nullptr), &free);
        uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x11_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x11_);
        // The filter is installed only after the mask has been flushed, so property events are
        // already on their way.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    void watchScreen(QScreen* s)
    {
        // Geometry changes of any watched screen count as a display change.
        QObject::connect(s, &QScreen::geometryChanged, this, [this] { burst_.start(); });
    }

    // Atom names never change on a server, and the root's properties are few: each atom is
    // asked for once.
    bool namesProfile(xcb_atom_t atom)
    {
        auto known = profileAtoms_.find(atom);
        if (known != profileAtoms_.end())
            return known->second;
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> reply(
            xcb_get_atom_name_reply(x11_, xcb_get_atom_name(x11_, atom), nullptr), &free);
        // A failed name lookup is not cached, so the same atom is asked about again next time.
        if (!reply)
            return false;
        static constexpr char kPrefix[] = "_ICC_PROFILE";
        const int len = xcb_get_atom_name_name_length(reply.get());
        // The prefix test, which excludes the terminator, matches both _ICC_PROFILE and
        // _ICC_PROFILE_n. Names shorter than the prefix are rejected before memcmp runs.
        bool profile = len >= int(sizeof kPrefix - 1) &&
                       std::memcmp(xcb_get_atom_name_name(reply.get()), kPrefix, sizeof kPrefix - 1) == 0;
        profileAtoms_.emplace(atom, profile);
        return profile;
    }

    QTimer burst_;
    xcb_connection_t* x11_ = nullptr;
    xcb_window_t root_ = 0;
    std::unordered_map<xcb_atom_t, bool> profileAtoms_;
};

} // namespace

uint32_t displayIDOfName(const std::string& name)
{
    // Each byte of the name is XORed in and then multiplied into a 32-bit value.
    uint32_t h = 2166136261u;
    for (char ch : name) {
        h ^= uint8_t(ch);
        h *= 16777619u;
    }
    // A hash of 0 becomes 1, because 0 is what getMainDisplayID and getDisplayIDByPoint return for
    // "no display".
    return h ? h : 1;
}

// Screens are appended without clearing the list first. The call returns false, leaving the list
// untouched, when there is no GUI application.
bool getSystemDisplayList(std::vector<CMDeviceInfo>& list)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    for (QScreen* s : screens()) {
        CMDeviceInfo info;
        info.name = s->name().toStdString();
        info.deviceID = displayIDOfName(info.name);
        info.bounds = platform::toRect(s->geometry());
        list.push_back(info);
    }
    return true;
}

uint32_t getMainDisplayID()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? displayIDOfName(s->name().toStdString()) : 0;
}

// Only the first max screens are tested, and a max of 0 tests none. With screens at 0–1920 and
// 1920–3840, x = 1920 falls in the second.
uint32_t getDisplayIDByPoint(const platform::HIPoint& point, uint32_t max)
{
    uint32_t seen = 0;
    for (QScreen* s : screens()) {
        if (seen++ >= max)
            break;
        QRectF g = s->geometry();
        // Left and top inclusive, right and bottom exclusive.
        if (point.x >= g.left() && point.x < g.left() + g.width() && point.y >= g.top() &&
            point.y < g.top() + g.height())
            return displayIDOfName(s->name().toStdString());
    }
    return 0;
}

bool getDisplayBounds(uint32_t id, Rect* bounds)
{
    QScreen* s = screenOfID(id);
    if (!s || !bounds)
        return false;
    *bounds = platform::toRect(s->geometry());
    return true;
}

bool getDisplayPhysicalSize(uint32_t id, DisplayPhysicalSize* size)
{
    QScreen* s = screenOfID(id);
    if (!s || !size)
        return false;
    // Pixel sizes are the logical geometry times the pixel ratio, rounded. Unknown physical sizes,
    // reported as zero or less, come back as 0 mm.
    const qreal dpr = s->devicePixelRatio();
    size->width_px = int(std::lround(s->geometry().width() * dpr));
    size->height_px = int(std::lround(s->geometry().height() * dpr));
    const QSizeF mm = s->physicalSize();
    size->width_mm = mm.width() > 0 ? mm.width() : 0;
    size->height_mm = mm.height() > 0 ? mm.height() : 0;
    return true;
}

// Sources are tried in order: the bundled sRGB profile when the session manages colour, then the
// X11 property, then colord, then the bundled profile as a last resort. Each later step runs only
// while no source has been chosen.
bool getDisplayProfileByDisplayID(FSRef* profile, uint32_t id, ProfileSource* source)
{
    QScreen* screen = screenOfID(id);
    if (!screen || !profile)
        return false;
    QString path;
    ProfileSource from = ProfileSource::None;
    const QString bundled =
        QString::fromStdString(platform::GetBundleResourcesPath()) + "/profiles/Veriglow sRGB.icc";
    if (sessionManagesColour() && QFile::exists(bundled)) {
        path = bundled;
        from = ProfileSource::CompositorSRGB;
    }
    xcb_connection_t* c = from == ProfileSource::None ? x11Connection() : nullptr;
    if (c) {
        int n = x11ScreenNumber(c, screen);
        // Screen 0, and a screen not found (-1), read the unnumbered property; screen 2 reads
        // _ICC_PROFILE_2.
        QByteArray name = n <= 0 ? QByteArray("_ICC_PROFILE") : QByteArray("_ICC_PROFILE_") + QByteArray::number(n);
        QByteArray bytes = readRootProperty(c, name);
        // A profile has at least its 128-byte header; anything shorter is not one.
        if (bytes.size() >= 128 && writeCachedProfile(bytes, &path))
            from = ProfileSource::X11Property;
    }
    if (from == ProfileSource::None && colordProfile(screen, &path))
        from = ProfileSource::Colord;
    if (from == ProfileSource::None && QFile::exists(bundled)) {
        path = bundled;
        from = ProfileSource::Bundled;
    }
    if (from == ProfileSource::None)
        return false;
    // A profile that cannot be turned into an FSRef fails the whole call, and *source is left
    // unchanged.
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(profile, path.toStdString()))
        return false;
    if (source)
        *source = from;
    return true;
}

// A null handler retires and forgets the watcher. A non-null handler keeps an existing watcher, or
// creates one if a GUI application is running.
void setDisplaysChangedHandler(DisplaysChangedProc proc)
{
    DisplaysChangedState& s = displaysChanged();
    s.proc = std::move(proc);
    if (!s.proc) {
        // The watcher is retired rather than deleted, because this call may come from inside the
        // handler that the watcher's timer is running.
        if (s.watcher)
            s.watcher->retire();
        s.watcher = nullptr;
        return;
    }
    if (!s.watcher && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        s.watcher = new DisplayWatcher(QCoreApplication::instance());
}

} // namespace vemora::nsp_MacDisplayCalibrateUtility

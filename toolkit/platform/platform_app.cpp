// The application object, the event loop, commands, menus, interface files, alerts, timers,
// cursors, the open-files notification and quitting on SIGTERM, SIGINT and SIGHUP.
#include "toolkit/platform/qt_platform.h"

#include "foundation/carbon_file.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QUiLoader>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iterator>
#include <map>

namespace vemora::platform {

namespace {

// Everything the layer keeps between calls, in one object reached through state(): the application
// handler, the command-line files, the shared menus and their handles, the home window, the
// cursors and the quit-signal watcher.
struct AppState {
    std::unique_ptr<QApplication> ownedApp;
    EventHandler appHandler;
    // The (class, kind) pairs the application handler asked for; sendToApplication passes on only
    // events found in this set.
    std::set<std::pair<FourCharCode, uint32_t>> appTypes;
    OpenDocumentHandler openHandler;
    QStringList commandLineFiles;
    // Set by the first DeliverCommandLineFiles, so the files reach the open handler once, whether
    // the loop or the caller delivers them.
    bool commandLineDelivered = false;
    std::vector<QPointer<QMenu>> menus;       // menus 1 to 4 of the shared menu bar
    // The MenuRef handed out for each menu number, made on the first GetMenuHandle and kept, so
    // repeated calls give the same pointer; cleared together with the menus.
    std::map<int16_t, std::unique_ptr<PlatformMenu>> menuRefs;
    PlatformWindow* home = nullptr;
    // A QPointer reads as null once the label is deleted with its window, so SetHomeWindowText
    // then answers paramErr instead of touching a deleted label.
    QPointer<QLabel> homeHint;
    std::map<std::string, QCursor> namedCursors;
    CursorState cursor;
    std::unique_ptr<QSocketNotifier> quitSignals;
    // True while quitSignalArrived runs RequestQuit; a signal that arrives during that call is
    // dropped.
    bool askingQuit = false;
};

AppState& state()
{
    static AppState* s = new AppState(); // lives to the end of the process, like the app
    return *s;
}

FSRef fsrefOf(const QString& path)
{
    FSRef ref;
    // A file that is not there (a folder missing on the way) keeps its absolute path, so that
    // the opener can say which file it is.
    if (!nsp_MacCarbonFile::getFSRefByPosixPath(&ref, path.toStdString()))
        ref.path = QFileInfo(path).absoluteFilePath().toStdString();
    return ref;
}

// The names files of a type code have; Linux knows files by their names, not by type codes.
struct TypeFilter {
    unsigned long type;
    const char* label;
    // Space-separated glob patterns; nameFilters also splits them to build the combined filter.
    const char* patterns;
};
constexpr TypeFilter kTypeFilters[] = {
    // The dialog matches names without regard to case.
    {nsp_MacCarbonFile::kFileTypeTIFF, "TIFF images", "*.tif *.tiff"},
    {nsp_MacCarbonFile::kFileTypeJPEG, "JPEG images", "*.jpg *.jpeg *.jpe"},
    {nsp_MacCarbonFile::kFileTypePNG, "PNG images", "*.png"},
    {nsp_MacCarbonFile::kFileTypeWebP, "WebP images", "*.webp"},
    {nsp_MacCarbonFile::kFileTypeHEIF, "HEIF images", "*.heic *.heif *.hif"},
    {nsp_MacCarbonFile::kFileTypeAVIF, "AVIF images", "*.avif"},
    {nsp_MacCarbonFile::kFileTypeJXL, "JPEG XL images", "*.jxl"},
    {nsp_MacCarbonFile::kFileTypeProfile, "ICC profiles", "*.icc *.icm"},
};

// The dialog's filters for the type codes: all of them together first, then each, then every
// file (a type code 0 stands for files without a type: the content decides).
QStringList nameFilters(const std::vector<unsigned long>* types)
{
    // For types {TIFF, PNG}: filters becomes "TIFF images (*.tif *.tiff)" and "PNG images
    // (*.png)", then "Images (*.tif *.tiff *.png)" goes in front and "All files (*)" at the end.
    // One match gives no combined entry; no match or a null list gives an empty list, and the
    // dialog keeps its default filter.
    QStringList filters, all;
    QString label;
    if (types)
        for (unsigned long t : *types)
            for (const TypeFilter& f : kTypeFilters)
                if (f.type == t) {
                    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.label), QLatin1String(f.patterns));
                    all << QString::fromLatin1(f.patterns).split(QLatin1Char(' '));
                }
    if (filters.size() > 1)
        filters.prepend(QStringLiteral("Images (%1)").arg(all.join(QLatin1Char(' '))));
    if (!filters.isEmpty())
        filters << QStringLiteral("All files (*)");
    return filters;
}

// The open dialog of the file layer.
bool chooseFileDialog(std::vector<FSRef>& out, const std::vector<unsigned long>* types, unsigned long,
                      const FSRef* startFolder, const BasicUniString<unsigned short>* title, bool allowMultiple)
{
    // Without the QApplication there can be no dialog, so the call fails before any widget is
    // made. The unnamed fourth parameter is not used.
    if (!IsPlatformApplicationReady())
        return false;
    // Parented to the active window so it opens over it; with no active window the dialog is
    // top-level.
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (title)
        dialog.setWindowTitle(toQString(*title));
    const QStringList filters = nameFilters(types);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // Wide enough for the names, and the size, type and date columns never cut short.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(880, 540)));
    // findChild finds a tree view only in Qt's own widget dialog; when there is none the columns
    // are left as they are.
    if (auto* details = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        // Column 0 (the file name) takes the spare width; every other column fits its content.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (startFolder && !startFolder->path.empty())
        dialog.setDirectory(QString::fromStdString(startFolder->path));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    bool any = false;
    // Paths whose FSRef path comes out empty are skipped; the answer is true only when at least
    // one file was kept.
    for (const QString& f : dialog.selectedFiles()) {
        FSRef ref = fsrefOf(f);
        if (!ref.path.empty()) {
            out.push_back(ref);
            any = true;
        }
    }
    return any;
}

// A session logging out (SIGHUP, SIGTERM) or Ctrl+C in a terminal (SIGINT) asks to quit like
// the Quit command: the handler only writes a byte to a pipe the main thread watches.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The disposition each signal had before catchQuitSignals, indexed like kQuitSignals; passOn calls
// it and releaseQuitSignals puts it back.
struct sigaction previousActions[std::size(kQuitSignals)];
// Which signals this layer actually installed its handler for; an ignored signal or a failed
// sigaction stays false and is not restored later.
bool caughtSignals[std::size(kQuitSignals)] = {};
// The read end is watched by the QSocketNotifier, the write end is written by the signal handler.
// Both are non-blocking, so the handler never waits and the drain loop stops once the pipe is
// empty.
int quitPipe[2] = {-1, -1};
// Outside RunApplicationEventLoop there is no loop a quit could end.
std::atomic<int> loopDepth{0};
// onQuitSignal reads loopDepth; a lock-free atomic is what makes that read allowed inside a signal
// handler.
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

// What the signal did before it was caught.
void passOn(int sig, siginfo_t* info, void* context)
{
    // Runs the signal's earlier disposition: an SA_SIGINFO handler with all three arguments, a
    // plain handler with the number alone, or, for SIG_DFL, the default action restored and the
    // signal raised again. SIG_IGN never reaches here, since an ignored signal is not caught.
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (kQuitSignals[i] != sig)
            continue;
        const struct sigaction& before = previousActions[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(sig, info, context);
        } else if (before.sa_handler != SIG_DFL) {
            before.sa_handler(sig);
        } else {
            // The default action (the end of the program) once this handler returns.
            sigaction(sig, &before, nullptr);
            raise(sig);
        }
    }
}

void onQuitSignal(int sig, siginfo_t* info, void* context)
{
    // write may change errno; restoring it keeps the errno of the interrupted code as it was.
    const int saved = errno;
    // Outside the event loop no notifier would ever read the pipe, so the signal acts as it did
    // before it was caught.
    if (loopDepth == 0) {
        passOn(sig, info, context);
    } else {
        const char byte = 1;
        // A full pipe already holds a quit request.
        [[maybe_unused]] ssize_t n = write(quitPipe[1], &byte, 1);
    }
    errno = saved;
}

// Runs on the main thread when the pipe becomes readable. Every byte is drained first, so a burst
// of signals makes one quit request and the notifier does not fire again for old bytes.
void quitSignalArrived()
{
    char bytes[64];
    while (read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
    AppState& s = state();
    // A window asking whether to save runs a nested loop: a second signal meanwhile is the
    // same request, not a second question.
    if (s.askingQuit)
        return;
    s.askingQuit = true;
    // RequestQuit may run a nested loop through the application's quit handler; askingQuit covers
    // that whole call.
    RequestQuit();
    s.askingQuit = false;
}

void catchQuitSignals()
{
    // Called by every InitPlatformApplication; an existing notifier makes a second call return at
    // once. The pipe is made only once, so after releaseQuitSignals a later call reuses it and
    // only rebuilds the notifier and the handlers.
    AppState& s = state();
    // The pipe stays open for good: a handler running on another thread as the signals are
    // released must not write to a number reused by then.
    if (s.quitSignals || (quitPipe[0] < 0 && pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0))
        return;
    s.quitSignals = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(s.quitSignals.get(), &QSocketNotifier::activated, [] { quitSignalArrived(); });
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
        struct sigaction action = {};
        action.sa_sigaction = &onQuitSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing with
        // EINTR; SA_SIGINFO selects sa_sigaction, whose arguments passOn forwards.
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        // The current disposition is read before anything is installed, so passOn and
        // releaseQuitSignals have something to fall back to.
        sigaction(kQuitSignals[i], nullptr, &previousActions[i]);
        // Started with nohup or in the background, the signal stays ignored as asked.
        if (previousActions[i].sa_handler == SIG_IGN)
            continue;
        caughtSignals[i] = sigaction(kQuitSignals[i], &action, nullptr) == 0;
    }
}

void releaseQuitSignals()
{
    // Restores only the signals this layer caught, then drops the notifier; the pipe stays open.
    AppState& s = state();
    if (!s.quitSignals)
        return;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
        if (caughtSignals[i])
            sigaction(kQuitSignals[i], &previousActions[i], nullptr);
    std::fill(std::begin(caughtSignals), std::end(caughtSignals), false);
    s.quitSignals.reset();
}

void deleteSharedMenus()
{
    // The MenuRef handles go first, so none outlives its menu. The list is swapped out before
    // deleting, so state().menus is already empty while the deletions run; a menu already gone
    // reads as null, and deleting null does nothing.
    AppState& s = state();
    s.menuRefs.clear();
    std::vector<QPointer<QMenu>> menus;
    menus.swap(s.menus);
    for (QPointer<QMenu>& m : menus)
        delete m.data(); // their actions leave every menu bar with them
}

} // namespace

void attachSharedMenus(QMenuBar* bar)
{
    // Adds the shared menus to a window's menu bar. Each bar shows the same QMenu objects, so
    // enabling or renaming an item shows in every window; deleted menus are skipped.
    for (const QPointer<QMenu>& m : state().menus)
        if (m)
            bar->addMenu(m);
}

void deliverOpenFiles(const QStringList& paths)
{
    // Converts the paths to FSRefs and drops those with empty paths; the open handler is called
    // once with the rest, and not at all when no file is left or no handler is set.
    std::vector<FSRef> refs;
    for (const QString& p : paths) {
        FSRef ref = fsrefOf(p);
        if (!ref.path.empty())
            refs.push_back(ref);
    }
    if (!refs.empty() && state().openHandler)
        state().openHandler(refs);
}

// ---------------------------------------------------------------- application

bool InitPlatformApplication(int& argc, char** argv)
{
    AppState& s = state();
    // An application object made by the caller is used as it is; only one made here is owned and
    // destroyed by ShutdownPlatformApplication.
    if (!QApplication::instance()) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        // An explicit QT_QPA_PLATFORM is left to Qt, including its own error when that platform
        // cannot start.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            // Qt would end the process with its plug-in error; the caller tells the user instead.
            if (!x11 && !wayland)
                return false;
            // Window positions and display profiles are known only to X11: XWayland when there.
            if (x11 && wayland)
                qputenv("QT_QPA_PLATFORM", "xcb");
        }
        s.ownedApp = std::make_unique<QApplication>(argc, argv);
        // Closing the last window does not end the loop; quitting goes through RequestQuit or
        // QuitApplicationEventLoop.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    QStringList args = QApplication::arguments();
    // Every argument after the program name is taken as a file to open.
    s.commandLineFiles = args.mid(1);
    // From here on the file layer's open dialog is chooseFileDialog.
    nsp_MacCarbonFile::setChooseFileDialog(&chooseFileDialog);
    catchQuitSignals();
    return true;
}

void ShutdownPlatformApplication()
{
    AppState& s = state();
    // The signals get their earlier handling back before the objects their notifier would reach
    // are destroyed.
    releaseQuitSignals();
    // The menus go while the application and its style are still there.
    deleteSharedMenus();
    // The home window and the named cursors are released before the application object goes.
    delete s.home;
    s.home = nullptr;
    s.namedCursors.clear();
    s.ownedApp.reset();
}

bool IsPlatformApplicationReady()
{
    // The running object must be a QApplication, not only a core application: widgets need the GUI
    // one.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void SetApplicationIdentity(const std::string& displayName, const std::string& desktopFileName)
{
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(displayName));
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopFileName));
}

void DeliverCommandLineFiles()
{
    AppState& s = state();
    if (s.commandLineDelivered)
        return;
    // Marked before the delivery, so a handler that calls this again, or the loop's own queued
    // call, delivers nothing a second time.
    s.commandLineDelivered = true;
    deliverOpenFiles(s.commandLineFiles);
}

bool HasCommandLineFiles()
{
    return !state().commandLineFiles.isEmpty();
}

void RunApplicationEventLoop()
{
    if (!IsPlatformApplicationReady())
        return;
    // Queued for the loop's first pass: the open handler then runs with the loop already going,
    // and the call does nothing if the caller has already delivered the files.
    QTimer::singleShot(0, [] { DeliverCommandLineFiles(); });
    // loopDepth counts nested runs; while it is above zero the quit signals go to the pipe instead
    // of their earlier handling.
    ++loopDepth;
    QApplication::exec();
    --loopDepth;
}

void QuitApplicationEventLoop()
{
    QCoreApplication::exit(0);
}

OSStatus InstallApplicationEventHandler(EventHandler handler, const std::vector<EventTypeSpec>& types)
{
    AppState& s = state();
    // Replaces any earlier handler and its event types together.
    s.appHandler = std::move(handler);
    s.appTypes.clear();
    for (const EventTypeSpec& t : types)
        s.appTypes.insert({t.eventClass, t.eventKind});
    return noErr;
}

void RemoveApplicationEventHandler()
{
    state().appHandler = nullptr;
    state().appTypes.clear();
}

static OSStatus sendToApplication(Event& e)
{
    AppState& s = state();
    if (!s.appHandler || !s.appTypes.count({e.eventClass, e.kind}))
        return eventNotHandledErr;
    // The handler is copied before the call, so it stays alive even if it replaces or removes
    // itself while running.
    EventHandler h = s.appHandler;
    return h(nullptr, &e);
}

void RequestQuit()
{
    Event e;
    e.eventClass = kEventClassApplication;
    e.kind = kEventAppQuit;
    // Any status but noErr, an error from the handler included, ends the loop; only a handler that
    // answers noErr keeps the program running.
    if (sendToApplication(e) != noErr)
        QuitApplicationEventLoop(); // the standard handling of quit
}

OSStatus ProcessCommand(FourCharCode command, WindowRef target, ControlRef control)
{
    Event e;
    e.eventClass = kEventClassCommand;
    e.kind = kEventCommandProcess;
    e.command = command;
    e.control = control;
    // With no target the active window gets the command first. Any window status other than
    // eventNotHandledErr ends the search, an error status included. A 'quit' that nobody handles
    // becomes RequestQuit and answers noErr.
    if (!target)
        target = GetActiveWindow();
    if (target) {
        OSStatus st = target->dispatch(e);
        if (st != eventNotHandledErr)
            return st;
    }
    OSStatus st = sendToApplication(e);
    if (st != eventNotHandledErr)
        return st;
    if (command == fourCC("quit")) {
        RequestQuit();
        return noErr;
    }
    return eventNotHandledErr;
}

void SetOpenDocumentHandler(OpenDocumentHandler handler)
{
    state().openHandler = std::move(handler);
}

// ---------------------------------------------------------------- menus

static void wireAction(QAction* a);

static QAction* itemAction(MenuRef m, uint16_t item)
{
    // Items count from 1 over the menu's actions, separators included; item 0, a number past the
    // end, or a handle without a QMenu (such as a pop-up button's) gives null.
    if (!m || !m->menu || item == 0)
        return nullptr;
    QList<QAction*> actions = m->menu->actions();
    return item <= actions.size() ? actions[item - 1] : nullptr;
}

MenuRef GetMenuHandle(int16_t menuID)
{
    AppState& s = state();
    // Menus are numbered from 1 to the number loaded; a number whose menu has been deleted gives
    // null.
    if (menuID < 1 || size_t(menuID) > s.menus.size() || !s.menus[size_t(menuID - 1)])
        return nullptr;
    // operator[] adds an empty entry on first use, which is filled just below.
    auto& ref = s.menuRefs[menuID];
    if (!ref) {
        ref = std::make_unique<PlatformMenu>();
        ref->menu = s.menus[size_t(menuID - 1)];
    }
    return ref.get();
}

void EnableAllMenuItems(MenuRef m)
{
    if (m && m->menu)
        for (QAction* a : m->menu->actions())
            a->setEnabled(true);
}

void DisableAllMenuItems(MenuRef m)
{
    if (m && m->menu)
        for (QAction* a : m->menu->actions())
            a->setEnabled(false);
}

void EnableMenuItem(MenuRef m, uint16_t item)
{
    if (QAction* a = itemAction(m, item))
        a->setEnabled(true);
}

void DisableMenuItem(MenuRef m, uint16_t item)
{
    if (QAction* a = itemAction(m, item))
        a->setEnabled(false);
}

bool IsMenuItemEnabled(MenuRef m, uint16_t item)
{
    QAction* a = itemAction(m, item);
    return a && a->isEnabled();
}

OSStatus SetMenuTitle(MenuRef m, const UniString& title)
{
    if (!m || !m->menu)
        return paramErr;
    m->menu->setTitle(toQString(title));
    return noErr;
}

UniString GetMenuTitle(MenuRef m)
{
    return (m && m->menu) ? fromQString(m->menu->title()) : UniString();
}

OSStatus SetMenuItemText(MenuRef m, uint16_t item, const UniString& text)
{
    // Pop-up buttons index their items from 0, so item n is index n - 1: item 1 is index 0.
    if (m && m->combo) {
        if (item == 0 || item > m->combo->count())
            return paramErr;
        m->combo->setItemText(item - 1, toQString(text));
        return noErr;
    }
    QAction* a = itemAction(m, item);
    if (!a)
        return paramErr;
    a->setText(toQString(text));
    return noErr;
}

UniString GetMenuItemText(MenuRef m, uint16_t item)
{
    if (m && m->combo)
        return (item >= 1 && item <= m->combo->count()) ? fromQString(m->combo->itemText(item - 1)) : UniString();
    QAction* a = itemAction(m, item);
    // A separator reads back as "-", the same text AppendMenuItemText turns into a separator.
    return a ? fromQString(a->isSeparator() ? QStringLiteral("-") : a->text()) : UniString();
}

FourCharCode GetMenuItemCommandID(MenuRef m, uint16_t item)
{
    QAction* a = itemAction(m, item);
    // The id is kept as text in the action's "command" property and turned back into a code by
    // fourCCFromString.
    return a ? fourCCFromString(a->property("command").toString()) : 0;
}

uint16_t CountMenuItems(MenuRef m)
{
    if (!m)
        return 0;
    if (m->combo)
        return uint16_t(m->combo->count());
    return m->menu ? uint16_t(m->menu->actions().size()) : 0;
}

OSStatus DeleteMenuItems(MenuRef m, uint16_t first, uint16_t count)
{
    if (!m || first == 0)
        return paramErr;
    // Every pass removes the item at position first, and the next item moves into that place:
    // first 2, count 3 on a five-item menu removes items 2, 3 and 4. Running past the end stops
    // quietly and still answers noErr.
    for (uint16_t i = 0; i < count; ++i) {
        if (m->combo) {
            if (first > m->combo->count())
                break;
            m->combo->removeItem(first - 1);
        } else if (QAction* a = itemAction(m, first)) {
            m->menu->removeAction(a);
            // Only actions the menu owns are deleted; an action owned elsewhere is only taken out
            // of this menu.
            if (a->parent() == m->menu)
                delete a;
        } else {
            break;
        }
    }
    return noErr;
}

OSStatus AppendMenuItemText(MenuRef m, const UniString& text, FourCharCode command)
{
    if (!m)
        return paramErr;
    QString t = toQString(text);
    // A command id is attached only to menu items; a pop-up button ignores it.
    if (m->combo) {
        if (t == QLatin1String("-"))
            m->combo->insertSeparator(m->combo->count());
        else
            m->combo->addItem(t);
        return noErr;
    }
    if (!m->menu)
        return paramErr;
    QAction* a = t == QLatin1String("-") ? m->menu->addSeparator() : m->menu->addAction(t);
    if (command) {
        a->setProperty("command", stringFromFourCC(command));
        wireAction(a);
    }
    return noErr;
}

// Every action with a command id sends it as a command event; one with a window event
// number sends that event to the active window.
static void wireAction(QAction* a)
{
    // The "vgWired" property marks an action already connected, so wiring it again does not
    // connect twice and send each command twice.
    if (a->property("vgWired").toBool())
        return;
    a->setProperty("vgWired", true);
    // The action is the connection's context, so the connection ends when the action is deleted.
    QObject::connect(a, &QAction::triggered, a, [a] {
        bool ok = false;
        int windowEvent = a->property("windowEvent").toInt(&ok);
        // A positive "windowEvent" property takes precedence over a command id: the event goes to
        // the most recently active window that listens for it, and nowhere if none does.
        if (ok && windowEvent > 0) {
            // To the front window that takes it (the home window has no tool bar to show).
            for (WindowRef w : GetWindowsInActivationOrder()) {
                if (!w->wants(kEventClassWindow, uint32_t(windowEvent)))
                    continue;
                Event e;
                e.eventClass = kEventClassWindow;
                e.kind = uint32_t(windowEvent);
                w->dispatch(e);
                break;
            }
            return;
        }
        FourCharCode c = fourCCFromString(a->property("command").toString());
        if (c)
            ProcessCommand(c, nullptr, nullptr);
    });
}

// ---------------------------------------------------------------- interface files

class PlatformNib {
public:
    QString folder;
    // The bytes of each file read, by name: later loads of the same name parse from memory, so a
    // file changed on disk after its first load is not seen again. A file that could not be opened
    // is not cached and is looked for again next time.
    std::map<QString, QByteArray> cache;
    bool read(const QString& name, QByteArray* out)
    {
        auto it = cache.find(name);
        if (it == cache.end()) {
            QFile f(QDir(folder).filePath(name + QStringLiteral(".ui")));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            it = cache.emplace(name, f.readAll()).first;
        }
        *out = it->second;
        return true;
    }
    // A fresh instance of the file's widgets; false when there is no such file.
    bool load(QUiLoader& loader, const QString& name, QWidget** out)
    {
        QByteArray bytes;
        if (!read(name, &bytes))
            return false;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        *out = loader.load(&buffer);
        return true;
    }
};

namespace {

// Makes the top level of a window file the layer's content widget.
class WindowLoader : public QUiLoader {
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        // Only the top-level widget (the one without a parent) becomes a ContentWidget with the
        // designed object name, and its designed class is kept in rootClass; every child is made
        // by QUiLoader as usual. Whatever class the file's top level has, CreateWindowFromNib
        // receives a ContentWidget.
        if (!parent) {
            auto* c = new ContentWidget();
            c->setObjectName(name);
            rootClass = className;
            return c;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
    QString rootClass;
};

// A subclass of FrameWidget of its own for the home window; it adds no members.
class HomeFrame : public FrameWidget {
public:
    using FrameWidget::FrameWidget;
};

} // namespace

OSStatus CreateNibReference(const std::string& folder, NibRef* out)
{
    // Only checks that the folder exists; each file is read when it is first needed. The folder is
    // kept absolute, so a later change of the working directory does not move it.
    if (!out)
        return paramErr;
    QDir dir(QString::fromStdString(folder));
    if (!dir.exists())
        return -43; // fnfErr
    auto* nib = new PlatformNib();
    nib->folder = dir.absolutePath();
    *out = nib;
    return noErr;
}

void DisposeNibReference(NibRef nib)
{
    delete nib;
}

OSStatus SetMenuBarFromNib(NibRef nib, const UniString& name)
{
    if (!nib || !IsPlatformApplicationReady())
        return paramErr;
    QUiLoader loader;
    QWidget* loaded = nullptr;
    if (!nib->load(loader, toQString(name), &loaded))
        return -43;
    // The menu bar file must have a QMainWindow with a menu bar at its top level; otherwise the
    // loaded widgets are deleted, -192 is answered and the current menus stay.
    auto* main = qobject_cast<QMainWindow*>(loaded);
    if (!main || !main->menuBar()) {
        delete loaded;
        return -192; // resNotFound
    }
    AppState& s = state();
    // The earlier menus are removed only now, so a failed load keeps them.
    deleteSharedMenus();
    // The menus outlive the loaded window: they belong to the layer from now on and are deleted
    // by it before the application object goes. They stay the toolkit's pop-up menus (a plain
    // setParent would make them top-level windows that a window manager frames).
    for (QAction* top : main->menuBar()->actions()) {
        if (QMenu* m = top->menu()) {
            m->setParent(nullptr, Qt::Popup);
            for (QAction* a : m->actions()) {
                a->setParent(m); // the loaded window that held the actions goes away below
                wireAction(a);
            }
            // Each time a shared menu closes, the active window, if there is one, gets 'menu' 2
            // (end of tracking); the menu is the connection's context.
            QObject::connect(m, &QMenu::aboutToHide, m, [] {
                if (WindowRef w = GetActiveWindow()) {
                    Event e;
                    e.eventClass = kEventClassMenu;
                    e.kind = kEventMenuEndTracking;
                    w->dispatch(e);
                }
            });
            // Kept as QPointer: a menu deleted elsewhere reads as null in GetMenuHandle and
            // attachSharedMenus.
            s.menus.emplace_back(m);
        }
    }
    // The home window: menu bar, a drop area and a one-line hint; closing it quits.
    auto* frame = new HomeFrame();
    frame->setWindowTitle(main->windowTitle().isEmpty() ? QStringLiteral("Veriglow") : main->windowTitle());
    auto* content = new ContentWidget();
    auto* hint = new QLabel(content);
    QWidget* central = main->centralWidget();
    // The first label in the designed central widget gives the hint text; without one a built-in
    // English hint is shown.
    QLabel* designed = central ? central->findChild<QLabel*>() : nullptr;
    hint->setText(designed ? designed->text() : QStringLiteral("Drop TIFF, JPEG, PNG, WebP, HEIF, AVIF or JPEG XL images here."));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    s.homeHint = hint;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(hint);
    // A second call replaces the home window: the old one is deleted before the new one is made.
    delete s.home;
    s.home = new PlatformWindow(frame, content, true);
    // The designed window's size is used when valid, otherwise 420 by 120.
    QSize size = main->size().isValid() ? main->size() : QSize(420, 120);
    frame->resize(size);
    // Deleted only now: its menus were taken out above, and its title, size and label have been
    // read.
    delete main;
    // Closing the home window is the Quit command, so it goes through the same command search and
    // quit handling as the menu item.
    InstallWindowEventHandler(s.home,
                              [](EventHandlerCallRef, EventRef e) {
                                  if (e->eventClass == kEventClassWindow && e->kind == kEventWindowClose) {
                                      ProcessCommand(fourCC("quit"), nullptr, nullptr);
                                      return noErr;
                                  }
                                  return eventNotHandledErr;
                              },
                              {{kEventClassWindow, kEventWindowClose}});
    return noErr;
}

WindowRef GetHomeWindow()
{
    return state().home;
}

OSStatus SetHomeWindowText(const UniString& text)
{
    if (!state().homeHint)
        return paramErr;
    state().homeHint->setText(toQString(text));
    return noErr;
}

namespace {

// A pop-up button's list closing ends the menu tracking, as a bevel button's menu does; the
// command of an item chosen in the list follows it. An arrow key on a closed pop-up changes its
// item without any tracking.
class PopupListWatcher : public QObject {
public:
    // Parented to the combo box, so the watcher is deleted with it.
    PopupListWatcher(PlatformWindow* w, QComboBox* combo) : QObject(combo), window_(w), combo_(combo) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Reacts to the hide of the combo's list window; the control handle is looked up each
        // time, and nothing is sent when none is found.
        if (e->type() == QEvent::Hide)
            if (ControlRef c = controlForWidget(window_, combo_)) {
                Event ev;
                ev.eventClass = kEventClassMenu;
                ev.kind = kEventMenuEndTracking;
                ev.control = c;
                window_->dispatch(ev);
            }
        // False lets the hide go on as normal.
        return false;
    }

private:
    PlatformWindow* window_;
    QComboBox* combo_;
};

} // namespace

OSStatus CreateWindowFromNib(NibRef nib, const UniString& name, WindowRef* out)
{
    if (!nib || !out || !IsPlatformApplicationReady())
        return paramErr;
    WindowLoader loader;
    QWidget* loaded = nullptr;
    if (!nib->load(loader, toQString(name), &loaded))
        return -43;
    auto* content = qobject_cast<ContentWidget*>(loaded);
    if (!content)
        return -192;
    QSize size = content->size();
    auto* frame = new FrameWidget();
    frame->setWindowTitle(content->windowTitle());
    // Dynamic properties in the file choose the frame. "menuBar" is handed to the PlatformWindow.
    // "windowClass" floating makes a tool window, modal an application-modal dialog, plain a
    // frameless splash window; any other value keeps the default frame.
    bool withMenu = content->property("menuBar").toBool();
    QString kind = content->property("windowClass").toString();
    if (kind == QLatin1String("floating"))
        frame->setWindowFlags(Qt::Tool);
    else if (kind == QLatin1String("modal")) {
        frame->setWindowFlags(Qt::Dialog);
        frame->setWindowModality(Qt::ApplicationModal);
    } else if (kind == QLatin1String("plain"))
        frame->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    auto* w = new PlatformWindow(frame, content, withMenu);
    // The frame grows by the menu bar's preferred height so the content keeps its designed size:
    // 400 by 300 content with a 24-pixel bar gives a 400 by 324 frame.
    frame->resize(size.width(), size.height() + (frame->layout()->menuBar() ? frame->layout()->menuBar()->sizeHint().height() : 0));
    // The layout is applied now, so the content has its final geometry when ensureBacking runs.
    frame->layout()->activate();
    content->ensureBacking();
    // A pop-up item "-" is a separator.
    for (QComboBox* combo : content->findChildren<QComboBox*>()) {
        // Each "-" item is replaced in place by a separator, so the count and the later indices
        // stay the same.
        for (int i = combo->count() - 1; i >= 0; --i)
            if (combo->itemText(i) == QLatin1String("-")) {
                combo->removeItem(i);
                combo->insertSeparator(i);
            }
        // The watcher goes on the list's pop-up window, whose hide marks the end of tracking.
        combo->view()->window()->installEventFilter(new PopupListWatcher(w, combo));
    }
    // Controls with a command id send it when they act.
    for (QWidget* child : content->findChildren<QWidget*>()) {
        // Any child with a "command" property sends it: buttons on a click, pop-up buttons on
        // activated, which is a choice by the user and not a change made in code. Other widget
        // kinds with a command send nothing.
        FourCharCode cmd = fourCCFromString(child->property("command").toString());
        if (!cmd)
            continue;
        // Sent to this window first, with the widget's control handle looked up at the moment it
        // acts.
        auto send = [w, child, cmd] { ProcessCommand(cmd, w, controlForWidget(w, child)); };
        if (auto* b = qobject_cast<QAbstractButton*>(child))
            QObject::connect(b, &QAbstractButton::clicked, b, send);
        else if (auto* c = qobject_cast<QComboBox*>(child))
            QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c, send);
    }
    *out = w;
    return noErr;
}

// ---------------------------------------------------------------- alerts

class PlatformAlert {
public:
    std::unique_ptr<QMessageBox> box;
    std::vector<QAbstractButton*> buttons; // in item order 1, 2, 3
};

OSStatus CreateStandardAlert(int16_t alertType, const UniString& message, const UniString* explanation,
                             const AlertStdCFStringAlertParamRec& params, DialogRef* out)
{
    if (!out || !IsPlatformApplicationReady())
        return paramErr;
    // Buttons are added in item order, the default first, then cancel, then other, so the item
    // numbers follow the buttons that exist: with hasCancel false and hasOther true, the other
    // button is item 2.
    auto* a = new PlatformAlert();
    a->box = std::make_unique<QMessageBox>(QApplication::activeWindow());
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (alertType == kAlertNoteAlert)
        icon = QMessageBox::Information;
    else if (alertType == kAlertCautionAlert)
        icon = QMessageBox::Warning;
    else if (alertType == kAlertPlainAlert)
        icon = QMessageBox::NoIcon;
    a->box->setIcon(icon);
    a->box->setText(toQString(message));
    if (explanation && !explanation->empty())
        a->box->setInformativeText(toQString(*explanation));
    // An empty default text gives "OK".
    QString def = params.defaultText.empty() ? QStringLiteral("OK") : toQString(params.defaultText);
    a->buttons.push_back(a->box->addButton(def, QMessageBox::AcceptRole));
    if (params.hasCancel)
        a->buttons.push_back(a->box->addButton(toQString(params.cancelText), QMessageBox::RejectRole));
    if (params.hasOther)
        a->buttons.push_back(a->box->addButton(toQString(params.otherText), QMessageBox::ActionRole));
    // defaultButton is clamped to the buttons that exist: 3 with only two buttons makes item 2 the
    // default.
    size_t d = size_t(std::clamp<int>(params.defaultButton, 1, int(a->buttons.size())));
    if (auto* pb = qobject_cast<QPushButton*>(a->buttons[d - 1]))
        a->box->setDefaultButton(pb);
    *out = a;
    return noErr;
}

OSStatus RunStandardAlert(DialogRef alert, int16_t* itemHit)
{
    // The alert is deleted here whatever is hit, so the DialogRef must not be used after this
    // call.
    if (!alert)
        return paramErr;
    alert->box->exec();
    QAbstractButton* hit = alert->box->clickedButton();
    // Starts at 1: with a single button, closing the box without a click still reports item 1.
    int16_t item = 1;
    for (size_t i = 0; i < alert->buttons.size(); ++i)
        if (alert->buttons[i] == hit)
            item = int16_t(i + 1);
    if (!hit && alert->buttons.size() > 1)
        item = 2; // Escape or the close box: the cancel button
    if (itemHit)
        *itemHit = item;
    delete alert;
    return noErr;
}

// ---------------------------------------------------------------- timers

class PlatformTimer {
public:
    QTimer timer;
    EventLoopTimerProc proc;
    bool firing = false; // inside its own procedure
};

OSStatus InstallEventLoopTimer(double delaySeconds, double intervalSeconds, EventLoopTimerProc proc,
                               EventLoopTimerRef* out)
{
    if (!IsPlatformApplicationReady())
        return paramErr;
    auto* t = new PlatformTimer();
    t->proc = std::move(proc);
    // A non-positive interval makes the timer single-shot. The first wait is the delay clamped to
    // between 0 and one day: 1.5 s becomes 1500 ms. A single-shot timer is not deleted when it
    // fires; RemoveEventLoopTimer still has to free it.
    t->timer.setSingleShot(intervalSeconds <= 0);
    t->timer.setInterval(int(std::clamp(delaySeconds, 0.0, 86400.0) * 1000.0));
    QObject::connect(&t->timer, &QTimer::timeout, &t->timer, [t, intervalSeconds] {
        // After the first firing the interval replaces the delay for the following ones, capped at
        // one day.
        if (intervalSeconds > 0)
            t->timer.setInterval(int(std::min(intervalSeconds, 86400.0) * 1000.0));
        EventLoopTimerProc p = t->proc; // the procedure may remove the timer
        // firing tells a RemoveEventLoopTimer called from inside p not to delete t while this
        // lambda still uses it.
        t->firing = true;
        if (p)
            p(t);
        // If p removed the timer, t is still alive here: its deletion is queued for the loop.
        t->firing = false;
    });
    t->timer.start();
    if (out)
        *out = t;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer)
{
    if (!timer)
        return paramErr;
    timer->timer.stop();
    timer->proc = nullptr;
    if (!timer->firing) {
        // Deleted now: a removal on the way out of the program finds no loop to run a later one.
        delete timer;
        return noErr;
    }
    // Inside its own procedure: deleted once that has returned.
    timer->firing = false;
    QTimer::singleShot(0, [timer] { delete timer; });
    return noErr;
}

// ---------------------------------------------------------------- cursors

static void applyCursor(const QCursor& c)
{
    // Sets the cursor on the content widget of every top-level frame that has an owner; other
    // top-level widgets, dialogs and menus among them, keep theirs, and windows made later do not
    // get it from here.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<FrameWidget*>(top))
            if (f->owner && f->owner->content())
                f->owner->content()->setCursor(c);
}

void InitCursor()
{
    SetThemeCursor(kThemeArrowCursor);
}

OSStatus SetThemeCursor(int32_t themeCursor)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (themeCursor) {
    case kThemeCrossCursor: shape = Qt::CrossCursor; break;
    case kThemeClosedHandCursor: shape = Qt::ClosedHandCursor; break;
    case kThemeOpenHandCursor: shape = Qt::OpenHandCursor; break;
    case 1: shape = Qt::IBeamCursor; break;
    case 7: shape = Qt::BusyCursor; break;
    case 4: shape = Qt::WaitCursor; break;
    case 10: shape = Qt::PointingHandCursor; break;
    // Unknown numbers fall back to the arrow and are recorded as kThemeArrowCursor, so
    // GetCurrentCursorState reports 0 for them.
    default: themeCursor = kThemeArrowCursor; break;
    }
    // Recorded even before the application exists; the shape is applied only when it does.
    state().cursor = {themeCursor, std::string()};
    if (IsPlatformApplicationReady())
        applyCursor(QCursor(shape));
    return noErr;
}

OSStatus QDRegisterNamedPixMapCursor(const PixMapDesc& image, const PixMapDesc* mask, int16_t hotV, int16_t hotH,
                                     const std::string& name)
{
    // At most 256 by 256 pixels of four bytes each; rowBytes may include padding past width times
    // 4.
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.rowBytes < image.width * 4 ||
        image.width > 256 || image.height > 256 || name.empty())
        return paramErr;
    if (mask && (!mask->pixels || mask->width != image.width || mask->height != image.height ||
                 mask->rowBytes < mask->width * 4))
        return paramErr;
    if (!IsPlatformApplicationReady())
        return paramErr;
    AppState& s = state();
    // A name already registered is refused; it has to be unregistered first.
    if (s.namedCursors.count(name))
        return -50;
    QImage argb(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* p = image.pixels + size_t(y) * size_t(image.rowBytes);
        const unsigned char* m = mask ? mask->pixels + size_t(y) * size_t(mask->rowBytes) : nullptr;
        for (int x = 0; x < image.width; ++x) {
            int alpha = 255;
            if (m) // black in the mask shows the pixel
                alpha = 255 - (m[x * 4 + 1] * 30 + m[x * 4 + 2] * 59 + m[x * 4 + 3] * 11) / 100;
            // The first byte of each pixel is the filler and is skipped; bytes 1 to 3 are red,
            // green and blue.
            argb.setPixel(x, y, qRgba(p[x * 4 + 1], p[x * 4 + 2], p[x * 4 + 3], alpha));
        }
    }
    // The hot spot is clamped into the image; in the (v, h) order hotH is x and hotV is y.
    int hx = std::clamp<int>(hotH, 0, image.width - 1), hy = std::clamp<int>(hotV, 0, image.height - 1);
    s.namedCursors.emplace(name, QCursor(QPixmap::fromImage(argb), hx, hy));
    return noErr;
}

OSStatus QDSetNamedPixMapCursor(const std::string& name)
{
    AppState& s = state();
    auto it = s.namedCursors.find(name);
    if (it == s.namedCursors.end())
        return paramErr;
    // Theme -1 marks a named cursor in the recorded state.
    s.cursor = {-1, name};
    applyCursor(it->second);
    return noErr;
}

OSStatus QDUnregisterNamedPixMapCursur(const std::string& name)
{
    AppState& s = state();
    if (!s.namedCursors.erase(name))
        return paramErr;
    // Unregistering the cursor now shown falls back to the arrow; any other current cursor stays.
    if (s.cursor.theme == -1 && s.cursor.name == name)
        SetThemeCursor(kThemeArrowCursor);
    return noErr;
}

CursorState GetCurrentCursorState()
{
    return state().cursor;
}

namespace {
// Nesting count of BeginBusyCursor calls; only the outermost pair sets and restores the override
// cursor.
int busyDepth = 0;
}

void BeginBusyCursor()
{
    // A call made without an application is not counted, because the short-circuit skips the
    // increment.
    if (!IsPlatformApplicationReady() || busyDepth++ > 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor request reaches the display server only when the loop runs; user input stays
    // queued for after the work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void EndBusyCursor()
{
    // An extra EndBusyCursor at depth 0 does nothing; the override is restored only when the count
    // comes back to 0.
    if (busyDepth == 0 || --busyDepth > 0 || !IsPlatformApplicationReady())
        return;
    QApplication::restoreOverrideCursor();
}

bool IsBusyCursorShown()
{
    return busyDepth > 0;
}

// ---------------------------------------------------------------- bundle

static std::string executableFolder()
{
    // readlink adds no terminating null; the count n gives the length, and at most PATH_MAX bytes
    // are read.
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return std::string();
    std::string path(buf, size_t(n));
    auto slash = path.rfind('/');
    // The executable's folder, /usr/local/bin for /usr/local/bin/prog; empty when the link cannot
    // be read.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string GetBundleResourcesPath()
{
    std::string bin = executableFolder();
    auto slash = bin.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // One level above the executable's folder, plus share/veriglow: /usr/local/bin/prog gives
    // /usr/local/share/veriglow. Empty when the executable's path is unknown.
    return bin.substr(0, slash) + "/share/veriglow";
}

std::string GetBundleSupportPath()
{
    std::string res = GetBundleResourcesPath();
    // An empty path stays empty instead of becoming "/support".
    return res.empty() ? res : res + "/support";
}

} // namespace vemora::platform

// The display services against a real X server: Xvfb with two monitors side by side, each
// with its own _ICC_PROFILE property on the root window, and a system bus of the test's own on
// which the test plays colord.
#include "toolkit/platform/display.h"
#include "toolkit/platform/platform.h"

#include "../support/temp_dir.h"
#include "../support/xvfb.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d = vemora::nsp_MacDisplayCalibrateUtility;
namespace pf = vemora::platform;

namespace {

// One server, bus and application for the whole suite: Qt connects to a display and to the
// system bus once per process.
struct Session {
    vgtest::Xvfb x;
    vgtest::TempDir folder;
    vgtest::ServerProcess bus;
    std::string busAddress; // empty without dbus-daemon
    std::string skip;       // why the suite cannot run here
    bool monitors = false;
    std::unique_ptr<vgtest::ScopedEnv> env[4];
    int argc = 1;
    char name[20] = "toolkit_display_x11";
    char* argv[2] = {name, nullptr};
};
Session* session = nullptr;

// Longer than any burst the layer waits out before calling the handler.
constexpr int kQuietMs = 500;

// Lets what the server or bus did reach the application: waits for the expected calls (at most
// a long while), then goes on handling events so that a call too many shows.
void settle(const int& calls, int expected)
{
    if (expected > 0)
        (void)QTest::qWaitFor([&] { return calls >= expected; }, 10000);
    QTest::qWait(kQuietMs);
}

std::string fakeProfile(char tag, size_t size)
{
    std::string p(size, tag);
    p[36] = 'a', p[37] = 'c', p[38] = 's', p[39] = 'p';
    return p;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DisplayX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session = new Session();
        Session& s = *session;
        if (!vgtest::Xvfb::available()) {
            s.skip = "Xvfb or xrandr is not installed";
            return;
        }
        if (!s.x.start(1600, 600)) {
            s.skip = "Xvfb did not start";
            return;
        }
        s.monitors = s.x.addMonitor("LEFT", 0, 0, 800, 600) && s.x.addMonitor("RIGHT", 800, 0, 800, 600);
        // Servers first: only this thread keeps them alive, and Qt's threads are not forked.
        std::string daemon = vgtest::findProgram("dbus-daemon");
        std::string socket = "unix:path=" + (s.folder / "system_bus").string();
        if (!daemon.empty() &&
            s.bus.start(daemon, {"--session", "--nofork", "--address=" + socket, "--print-address={fd}"}))
            s.busAddress = s.bus.line();
        // Without a bus of our own, none: the session's colord must not take part.
        s.env[0] = std::make_unique<vgtest::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS",
                                                       s.busAddress.empty() ? socket : s.busAddress);
        s.env[1] = std::make_unique<vgtest::ScopedEnv>("XDG_CACHE_HOME", (s.folder / "cache").string());
        s.env[2] = std::make_unique<vgtest::ScopedEnv>("DISPLAY", s.x.display());
        s.env[3] = std::make_unique<vgtest::ScopedEnv>("QT_QPA_PLATFORM", "xcb");
        pf::InitPlatformApplication(s.argc, s.argv);
    }

    static void TearDownTestSuite()
    {
        d::setDisplaysChangedHandler({});
        pf::ShutdownPlatformApplication(); // before our X server goes away
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        if (!session->skip.empty())
            GTEST_SKIP() << session->skip;
        ASSERT_TRUE(session->monitors);
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void TearDown() override { d::setDisplaysChangedHandler({}); }

    vgtest::Xvfb& x() { return session->x; }

    // The handler counts its calls.
    void countCalls()
    {
        calls = 0;
        d::setDisplaysChangedHandler([this] { ++calls; });
    }

    // One change the test makes, the calls it brings once events settle, and what holds then.
    struct Step {
        const char* what;
        std::function<bool()> act;
        int calls;
        std::function<void()> check;
    };

    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            calls = 0;
            ASSERT_TRUE(step.act());
            settle(calls, step.calls);
            EXPECT_EQ(calls, step.calls);
            if (step.check)
                step.check();
        }
    }

    int calls = 0;
};

} // namespace

TEST_F(DisplayX11, TwoMonitorsWithTheirOwnProfiles)
{
    std::string left = fakeProfile('L', 600), right = fakeProfile('R', 900);
    ASSERT_TRUE(x().setRootProperty("_ICC_PROFILE", left));
    ASSERT_TRUE(x().setRootProperty("_ICC_PROFILE_1", right));

    std::vector<d::CMDeviceInfo> list;
    ASSERT_TRUE(d::getSystemDisplayList(list));
    ASSERT_EQ(list.size(), 2u);
    uint32_t leftID = d::getDisplayIDByPoint({100, 100}, 1000);
    uint32_t rightID = d::getDisplayIDByPoint({1200, 300}, 1000);
    EXPECT_NE(leftID, 0u);
    EXPECT_NE(rightID, 0u);
    EXPECT_NE(leftID, rightID);
    EXPECT_EQ(d::getDisplayIDByPoint({799, 0}, 1000), leftID);
    EXPECT_EQ(d::getDisplayIDByPoint({800, 0}, 1000), rightID);
    EXPECT_EQ(d::getDisplayIDByPoint({1700, 100}, 1000), 0u); // outside both
    EXPECT_EQ(d::getDisplayIDByPoint({1200, 300}, 1), 0u);    // only the first display asked
    pf::Rect b;
    ASSERT_TRUE(d::getDisplayBounds(rightID, &b));
    EXPECT_EQ(b.left, 800);
    EXPECT_EQ(b.right, 1600);

    vemora::FSRef lp, rp;
    d::ProfileSource src = d::ProfileSource::None;
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&lp, leftID, &src));
    EXPECT_EQ(src, d::ProfileSource::X11Property);
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&rp, rightID, &src));
    EXPECT_EQ(src, d::ProfileSource::X11Property);
    EXPECT_EQ(slurp(lp.path), left);
    EXPECT_EQ(slurp(rp.path), right);
    EXPECT_EQ(lp.path.rfind((session->folder / "cache").string() + "/veriglow/", 0), 0u);

    // Asking again gives the same file; a new calibration gives a new one.
    vemora::FSRef again;
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&again, leftID));
    EXPECT_EQ(again.path, lp.path);
    std::string recalibrated = fakeProfile('N', 700);
    ASSERT_TRUE(x().setRootProperty("_ICC_PROFILE", recalibrated));
    vemora::FSRef changed;
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&changed, leftID));
    EXPECT_NE(changed.path, lp.path);
    EXPECT_EQ(slurp(changed.path), recalibrated);
    EXPECT_EQ(slurp(lp.path), left); // the old file is untouched

    // A property too short to be a profile falls back to the bundled sRGB.
    ASSERT_TRUE(x().setRootProperty("_ICC_PROFILE_1", "short"));
    ASSERT_TRUE(d::getDisplayProfileByDisplayID(&rp, rightID, &src));
    EXPECT_NE(src, d::ProfileSource::X11Property);
}

TEST_F(DisplayX11, ProfilePropertiesCallTheHandlerOncePerBurst)
{
    const uint32_t rightID = d::getDisplayIDByPoint({1200, 300}, 1000);
    const std::string first = fakeProfile('A', 640), second = fakeProfile('B', 641);
    // Asked again after the call, the layer reads the property anew; null: no property, the
    // bundled profile.
    auto rightProfileIs = [&](const std::string* expected) {
        return [=] {
            vemora::FSRef profile;
            d::ProfileSource src = d::ProfileSource::None;
            ASSERT_TRUE(d::getDisplayProfileByDisplayID(&profile, rightID, &src));
            EXPECT_EQ(src, expected ? d::ProfileSource::X11Property : d::ProfileSource::Bundled);
            if (expected) {
                EXPECT_EQ(slurp(profile.path), *expected);
            }
        };
    };
    countCalls();
    run({
        {"a new _ICC_PROFILE_1", [&] { return x().setRootProperty("_ICC_PROFILE_1", first); }, 1,
         rightProfileIs(&first)},
        {"three changes at once",
         [&] {
             return x().setRootProperty("_ICC_PROFILE", second) && x().setRootProperty("_ICC_PROFILE_1", second) &&
                    x().deleteRootProperty("_ICC_PROFILE");
         },
         1, rightProfileIs(&second)},
        {"another root property", [&] { return x().setRootProperty("VERIGLOW_TEST_OTHER", "x"); }, 0, nullptr},
        {"_ICC_PROFILE_1 deleted", [&] { return x().deleteRootProperty("_ICC_PROFILE_1"); }, 1,
         rightProfileIs(nullptr)},
        {"a change after the handler was removed",
         [&] {
             d::setDisplaysChangedHandler({});
             return x().setRootProperty("_ICC_PROFILE_1", first);
         },
         0, nullptr},
    });
}

TEST_F(DisplayX11, MonitorsRemovedAndAddedCallTheHandler)
{
    auto screensAre = [](qsizetype n) { return [n] { EXPECT_EQ(QGuiApplication::screens().size(), n); }; };
    countCalls();
    run({
        {"RIGHT removed", [&] { return x().removeMonitor("RIGHT"); }, 1, screensAre(1)},
        {"RIGHT back", [&] { return x().addMonitor("RIGHT", 800, 0, 800, 600); }, 1, screensAre(2)},
    });
}

TEST_F(DisplayX11, ColordChangesCallTheHandler)
{
    if (session->busAddress.empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString service = QStringLiteral("org.freedesktop.ColorManager");
    const QString path = QStringLiteral("/org/freedesktop/ColorManager");
    const QString address = QString::fromStdString(session->busAddress);
    QDBusConnection colord = QDBusConnection::connectToBus(address, QStringLiteral("colord"));
    QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("stranger"));
    ASSERT_TRUE(colord.isConnected());
    ASSERT_TRUE(stranger.isConnected());
    ASSERT_TRUE(colord.registerService(service));
    // colord's signals name the device or profile that changed; Changed names nothing.
    auto send = [&](QDBusConnection& from, const char* member) {
        return [&path, &service, sender = &from, member] {
            QDBusMessage signal = QDBusMessage::createSignal(path, service, QLatin1String(member));
            if (std::string(member) != "Changed")
                signal << QVariant::fromValue(QDBusObjectPath(path + QStringLiteral("/devices/xrandr_RIGHT")));
            return sender->send(signal);
        };
    };

    countCalls();
    // The bus learns of the application's interest a moment after the handler is set.
    for (int i = 0; i < 20 && calls == 0; ++i) {
        ASSERT_TRUE(send(colord, "Changed")());
        (void)QTest::qWaitFor([&] { return calls > 0; }, kQuietMs);
    }
    ASSERT_GT(calls, 0);
    settle(calls, 1);

    run({
        {"Changed", send(colord, "Changed"), 1, nullptr},
        {"DeviceChanged", send(colord, "DeviceChanged"), 1, nullptr},
        {"ProfileChanged", send(colord, "ProfileChanged"), 1, nullptr},
        {"SensorAdded", send(colord, "SensorAdded"), 0, nullptr},
        {"Changed from another sender", send(stranger, "Changed"), 0, nullptr},
    });
    colord.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("colord"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

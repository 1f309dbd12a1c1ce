// SIGTERM, SIGINT and SIGHUP sent to the program while its loop runs: each is the application's
// quit event, which the application may refuse. The tests make and end the application object
// themselves, since that is when the signals are caught and given back.
#include "toolkit/platform/platform.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pf = vemora::platform;

namespace {

class App {
public:
    App() { pf::InitPlatformApplication(argc_, argv_); }
    ~App()
    {
        pf::RemoveApplicationEventHandler();
        pf::ShutdownPlatformApplication();
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

private:
    int argc_ = 1;
    char name_[21] = "toolkit_quit_signals";
    char* argv_[2] = {name_, nullptr};
};

using Handling = void (*)(int);

Handling handlingOf(int sig)
{
    struct sigaction now = {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

volatile sig_atomic_t earlierCalls = 0;
void countEarlier(int)
{
    earlierCalls = earlierCalls + 1;
}

Handling setHandling(int sig, Handling h)
{
    struct sigaction action = {}, before = {};
    action.sa_handler = h;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &before);
    return before.sa_handler;
}

} // namespace

TEST(QuitSignals, EachSignalAsksTheApplicationToQuit)
{
    // A test run in the background may start with SIGINT ignored; a desktop session does not.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        setHandling(sig, SIG_DFL);
    App app;
    // The application's answers to successive quit events. After a refusal the loop goes on:
    // the test sends the same signal again while answers are left, else ends the loop itself.
    struct Case {
        int sig;
        std::vector<pf::OSStatus> answers;
    };
    const Case cases[] = {
        {SIGTERM, {pf::eventNotHandledErr}},
        {SIGINT, {pf::eventNotHandledErr}},
        {SIGHUP, {pf::eventNotHandledErr}},
        {SIGTERM, {pf::noErr, pf::eventNotHandledErr}},
        {SIGHUP, {pf::noErr, pf::noErr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + ", answers: " + std::to_string(c.answers.size()));
        QObject scope; // the test's pending timers go with it
        size_t quits = 0;
        bool endedByTest = false, stuck = false;
        pf::InstallApplicationEventHandler(
            [&](pf::EventHandlerCallRef, pf::EventRef) {
                pf::OSStatus answer = quits < c.answers.size() ? c.answers[quits] : pf::eventNotHandledErr;
                ++quits;
                if (answer == pf::noErr)
                    QTimer::singleShot(0, &scope, [&] {
                        if (quits < c.answers.size()) {
                            raise(c.sig);
                        } else {
                            endedByTest = true;
                            pf::QuitApplicationEventLoop();
                        }
                    });
                return answer;
            },
            {{pf::kEventClassApplication, pf::kEventAppQuit}});
        // Only against a hang: a signal that never arrives would keep the loop running.
        QTimer::singleShot(30000, &scope, [&] {
            stuck = true;
            pf::QuitApplicationEventLoop();
        });
        QTimer::singleShot(0, &scope, [&] { raise(c.sig); });
        pf::RunApplicationEventLoop();
        EXPECT_FALSE(stuck);
        EXPECT_EQ(quits, c.answers.size());
        EXPECT_EQ(endedByTest, c.answers.back() == pf::noErr);
    }
}

TEST(QuitSignals, ASignalWhileTheQuitIsAskedAsksNothingMore)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        setHandling(sig, SIG_DFL);
    App app;
    QObject scope;
    int quits = 0, depth = 0, deepest = 0;
    bool stuck = false;
    pf::InstallApplicationEventHandler(
        [&](pf::EventHandlerCallRef, pf::EventRef) {
            ++quits;
            deepest = std::max(deepest, ++depth);
            if (quits == 1) {
                // Asking whether to save runs a nested loop; Ctrl+C comes meanwhile.
                raise(SIGINT);
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
                QTimer::singleShot(0, &scope, [] { pf::QuitApplicationEventLoop(); });
            }
            --depth;
            return pf::noErr; // the user chose to stay
        },
        {{pf::kEventClassApplication, pf::kEventAppQuit}});
    QTimer::singleShot(30000, &scope, [&] {
        stuck = true;
        pf::QuitApplicationEventLoop();
    });
    QTimer::singleShot(0, &scope, [] { raise(SIGTERM); });
    pf::RunApplicationEventLoop();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(quits, 1);
}

TEST(QuitSignals, OutsideTheLoopTheyDoWhatTheyDidBefore)
{
    // SIGHUP ignored as nohup leaves it: the program keeps running when the terminal goes.
    struct Case {
        int sig;
        Handling before;
        bool caught;
    };
    const Case cases[] = {{SIGTERM, SIG_DFL, true}, {SIGINT, &countEarlier, true}, {SIGHUP, SIG_IGN, false}};
    Handling saved[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
        saved[i] = setHandling(cases[i].sig, cases[i].before);
    earlierCalls = 0;
    {
        App app;
        int quits = 0;
        pf::InstallApplicationEventHandler([&](pf::EventHandlerCallRef, pf::EventRef) { return ++quits, pf::noErr; },
                                           {{pf::kEventClassApplication, pf::kEventAppQuit}});
        for (const Case& c : cases)
            EXPECT_EQ(handlingOf(c.sig) != c.before, c.caught) << strsignal(c.sig);
        // No loop runs: nothing to quit, the earlier handler hears it.
        raise(SIGINT);
        raise(SIGHUP);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(earlierCalls, 1);
        EXPECT_EQ(quits, 0);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(handlingOf(cases[i].sig), cases[i].before) << strsignal(cases[i].sig);
        setHandling(cases[i].sig, saved[i]);
    }
}

TEST(QuitSignals, OutsideTheLoopTheDefaultStillEndsTheProgram)
{
    // Ctrl+C on a program that has not reached its loop (or on a test) still stops it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EXIT(
            {
                setHandling(sig, SIG_DFL);
                App app;
                raise(sig);
                QCoreApplication::processEvents();
                std::_Exit(0);
            },
            testing::KilledBySignal(sig), "")
            << strsignal(sig);
}

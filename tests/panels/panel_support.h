#pragma once
// Helpers of the panel tests: the application object with the panels registered on a fresh
// preference folder, the controls of a panel as widgets, clicks and keys through the window
// handles, a pop-up choice made in the pop-up's own list, and screenshots.
#include "app/menus.h"
#include "shell/string_table.h"
#include "shell/profile_catalogue.h"
#include "panels/panels.h"

#include "tests/app/application_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <filesystem>
#include <set>

namespace vgtest {

using namespace vemoraVeriglow;
namespace fs = std::filesystem;

inline const fs::path kSourceDir = VERIGLOW_SOURCE_DIR;
inline const fs::path kChart = kSourceDir / "resources/samples/veriglow-chart.tif";
inline const fs::path kFogra = kSourceDir / "resources/profiles/Veriglow Coated FOGRA39.icc";
inline const fs::path kSrgb = kSourceDir / "resources/profiles/Veriglow sRGB.icc";

// A control of a window as its widget.
template <class W>
W* controlOf(Window* w, uint32_t signature, int32_t id)
{
    return qobject_cast<W*>(pf::controlWidget(pf::GetControlByID(w->get_window_ref(), signature, id)));
}

// A click on a widget of a window, hit-tested through the window's handle like a real one.
inline void clickOn(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = widget->rect().center();
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    pump();
}

// A key typed into whatever has the focus in the widget's window.
inline void typeKey(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(inWindow->window()->windowHandle(), key, mods);
    pump();
}

// The key of a title's mnemonic (the letter after '&').
inline Qt::Key mnemonicKey(const QString& title)
{
    const int amp = title.indexOf('&');
    const QChar c = amp >= 0 && amp + 1 < title.size() ? title[amp + 1].toUpper() : QChar();
    return c.isLetter() && c.unicode() < 128 ? Qt::Key(Qt::Key_A + (c.unicode() - 'A')) : Qt::Key_unknown;
}

// Opens the pop-up with a click and clicks item `index` (from 0, separators counted) in its list;
// true when the list took the click and closed (what the pop-up shows then is the panel's to say).
inline bool choosePopupItem(QComboBox* combo, int index)
{
    clickOn(combo);
    QAbstractItemView* list = combo->view();
    if (!list || !list->isVisible())
        return false;
    const QModelIndex item = combo->model()->index(index, combo->modelColumn());
    list->scrollTo(item);
    pump();
    const QRect r = list->visualRect(item);
    QWidget* popup = list->window();
    // Near the list's left edge: the pop-up opens with the current item over the click that
    // opened it, and a second click there would count as a double click.
    const QPoint at(std::min(8, list->viewport()->width() / 2), r.center().y());
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, list->viewport()->mapTo(popup, at));
    pump();
    return !list->isVisible();
}

// The open dialog of the application answers with the files of `answers` in turn, then as
// cancelled; the titles it was shown with go to `titles` when given.
inline void answerFileDialogs(std::vector<fs::path>* answers, std::vector<std::string>* titles = nullptr)
{
    nsp_MacCarbonFile::setChooseFileDialog([answers, titles](std::vector<FSRef>& out, const std::vector<unsigned long>*,
                                                             unsigned long, const FSRef*, const UniString* title, bool) {
        if (titles)
            titles->push_back(title ? title->toUTF8() : std::string());
        if (answers->empty())
            return false;
        out = {refOf(answers->front())};
        answers->erase(answers->begin());
        return true;
    });
}

// What the profile pop-ups show for the catalogue's profile of this description in a file of
// this name: the description, or with the file's name beside it when the desktop's profile
// folders hold another profile of that description.
inline std::string catalogueText(const std::string& description, const std::string& fileName)
{
    ProfileGroups groups;
    build_profile_catalogue(&groups, 0x656E);
    for (const auto& g : groups)
        for (const auto& item : g)
            if (item.description.toUTF8() == description && item.location.getFileName().toUTF8() == fileName)
                return item.menu_text().toUTF8();
    ADD_FAILURE() << description << " (" << fileName << ") is not in the catalogue";
    return description;
}

// The open window of a panel class, or null.
template <class Panel>
Panel* openPanel(WindowServer& server)
{
    for (Window* w : server.windows())
        if (auto* p = dynamic_cast<Panel*>(w))
            return p;
    return nullptr;
}

// The application with every panel of this folder registered, in English.
class PanelTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        if (HasFatalFailure())
            return;
        register_panels(*app_);
        read_string_by_region_code(1);
        app_->refresh_menu_by_language();
    }
    void TearDown() override
    {
        nsp_MacCarbonFile::setChooseFileDialog(nullptr);
        ApplicationTest::TearDown();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // Shows a panel by its command, as the menu does, and waits for its window.
    template <class Panel>
    Panel* showByCommand(uint32_t code)
    {
        sendCommand(*app_, code);
        Panel* p = openPanel<Panel>(server_);
        if (p) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(pf::windowFrameWidget(p->get_window_ref())));
        }
        pump();
        return p;
    }
};

// The window's frame as the desktop shows it, written to the build folder as
// panel-<name>-<palette>-<language>.png.
inline QImage saveScreenshot(Window* w, const std::string& name, const std::string& palette,
                             const std::string& language)
{
    w->draw();
    pump();
    const QImage shot = pf::windowFrameWidget(w->get_window_ref())->grab().toImage();
    const std::string file = std::string(VERIGLOW_BINARY_DIR) + "/panel-" + name + "-" + palette + "-" + language + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(file))) << file;
    return shot;
}

// Every label and button shows its whole text: nothing is cut by the layout.
inline ::testing::AssertionResult nothingClipped(Window* w)
{
    QWidget* content = pf::windowContentWidget(w->get_window_ref());
    for (QWidget* child : content->findChildren<QWidget*>()) {
        if (!child->isVisible())
            continue;
        const bool label = qobject_cast<QLabel*>(child) && child->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
        if (!label && !qobject_cast<QPushButton*>(child))
            continue;
        const QSize need = child->minimumSizeHint();
        if (child->width() < need.width() || child->height() < need.height())
            return ::testing::AssertionFailure() << child->objectName().toStdString() << " is "
                                                 << child->width() << "x" << child->height() << ", needs "
                                                 << need.width() << "x" << need.height();
        if (!content->rect().contains(child->geometry()))
            return ::testing::AssertionFailure() << child->objectName().toStdString() << " reaches out of the window";
    }
    return ::testing::AssertionSuccess();
}

// For each look, the panel `make` builds (and shows) is checked for clipped texts and written
// to the build folder.
template <class Make>
void screenshotEachLook(const std::string& name, Make make)
{
    forEachLook([&](const std::string& palette, const std::string& language) {
        Window* panel = make();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(nothingClipped(panel));
        const QImage shot = saveScreenshot(panel, name, palette, language);
        EXPECT_GT(shot.width(), 200);
    });
}

} // namespace vgtest

#pragma once
// The application object under test: made with the build tree's bundle on a fresh preference
// folder, with files opened in proof windows that are made the active window.
#include "app/application.h"
#include "foundation/carbon_file.h"
#include "shell/string_table.h"

#include "tests/support/temp_dir.h"
#include "tests/view/view_support.h"

#include <QApplication>
#include <QStyle>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace vgtest {

using namespace vemoraVeriglow;

inline FSRef refOf(const std::filesystem::path& p)
{
    FSRef ref;
    nsp_MacCarbonFile::getFSRefByPosixPath(&ref, p.string());
    return ref;
}

// An event of the application's own (class, kind), as the platform would send it.
inline vemora::platform::OSStatus sendAppEvent(VG_Application& app, uint32_t eventClass, uint32_t kind,
                                               uint32_t command = 0)
{
    vemora::platform::Event e;
    e.eventClass = eventClass;
    e.kind = kind;
    e.command = command;
    return app.listener_application_event(&e);
}

// A command, as a menu item sends it.
inline vemora::platform::OSStatus sendCommand(VG_Application& app, uint32_t code)
{
    return sendAppEvent(app, vemora::platform::kEventClassCommand, vemora::platform::kEventCommandProcess, code);
}

inline bool menuEnabled(int16_t menu, uint16_t item)
{
    return vemora::platform::IsMenuItemEnabled(vemora::platform::GetMenuHandle(menu), item);
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_ = std::make_unique<VG_Application>();
        ASSERT_TRUE(app_->is_ready());
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
    }
    void TearDown() override
    {
        server_.close_all_window();
        pump();
        app_.reset();
    }
    // Opens a file and makes its window the active one.
    std::pair<VGImageScrollWindowC1*, Proof*> open(const std::filesystem::path& file)
    {
        std::set<VGImageScrollWindowC1*> before;
        for (auto& entry : app_->get_manager()->proofs)
            before.insert(entry.first);
        EXPECT_TRUE(app_->get_manager()->open_one_image(FileLocation(refOf(file))));
        for (auto& [window, proof] : app_->get_manager()->proofs)
            if (!before.count(window)) {
                showActive(window);
                // The image decodes in the background: wait until the view has painted its end.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return !window->get_scroll_view()->get_image_view()->is_arriving(); }, 20000));
                return {window, &proof};
            }
        return {nullptr, nullptr};
    }

    TempDir config_;
    ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
    WindowServer server_;
    std::unique_ptr<VG_Application> app_;
};

// Runs `shoot` on a light and a dark palette, in English and in German (the string table
// switched to the language, the panel to be made anew by `shoot`).
inline void forEachLook(const std::function<void(const std::string& palette, const std::string& language)>& shoot)
{
    const std::pair<const char*, QPalette> looks[] = {{"light", QApplication::style()->standardPalette()},
                                                      {"dark", darkPalette()}};
    for (const auto& [palette, colours] : looks)
        for (const auto& [region, language] : {std::pair{1L, "en"}, std::pair{2L, "de"}}) {
            SCOPED_TRACE(std::string(palette) + " " + language);
            QApplication::setPalette(colours);
            read_string_by_region_code(region);
            shoot(palette, language);
        }
}

} // namespace vgtest

#pragma once
// The settings a window test shares with the proof tool: a fresh user folder (read without
// writing), the parameter and string tables and the preferences, open while it lives.
#include "tests/tools/proof_tool.h"

#include "shell/preferences.h"
#include "shell/string_table.h"

#include <cstdlib>

namespace vgtest {

struct ToolSettings {
    TempDir config;
    ToolSettings()
    {
        setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
        EXPECT_TRUE(vemoraVeriglow::open_parambase_file("param.txt"));
        vemoraVeriglow::open_stringbase_file(vemoraVeriglow::get_param_string_by_id(100));
        vemoraVeriglow::open_pref_file(false);
    }
    ~ToolSettings()
    {
        vemoraVeriglow::close_pref_file();
        vemoraVeriglow::close_stringbase_file();
        vemoraVeriglow::close_parambase_file();
    }
    ToolSettings(const ToolSettings&) = delete;
    ToolSettings& operator=(const ToolSettings&) = delete;
};

} // namespace vgtest

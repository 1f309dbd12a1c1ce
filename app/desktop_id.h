#pragma once

namespace vemoraVeriglow {

// The application passes this to QGuiApplication::setDesktopFileName, so the desktop matches its
// windows to desktop/io.github.veriglow.Veriglow.desktop (name and icon).
constexpr const char* kDesktopFileName = "io.github.veriglow.Veriglow";

} // namespace vemoraVeriglow

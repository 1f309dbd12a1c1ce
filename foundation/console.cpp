/*
 * Formats printf-style text and hands it to one process-wide sink, or to standard output when none
 * is set. One mutex guards both the sink and each delivery, so a sink swap never overlaps a write.
 */
#include "foundation/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace vemora {

namespace {

std::mutex& consoleMutex()
{
    static std::mutex m;
    return m;
}

ConsoleSink& consoleSink()
{
    static ConsoleSink sink;
    return sink;
}

} // namespace

void set_console_sink(ConsoleSink sink)
{
    std::lock_guard<std::mutex> lock(consoleMutex());
    consoleSink() = std::move(sink);
}

void console_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring vsnprintf consumes args, so this copy feeds the second pass that fills the
    // buffer.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A format error (negative size) or empty output leaves text empty, and that empty text is
    // still delivered.
    if (size > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(size));
    }
    va_end(again);
    std::lock_guard<std::mutex> lock(consoleMutex());
    if (consoleSink()) {
        consoleSink()(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

} // namespace vemora

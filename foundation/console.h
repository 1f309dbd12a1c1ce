#pragma once
// The system's console lines: the error records, the TIFF reader's DotRange values, the
// engine's and the curve types' messages. They go to one sink, standard output unless the
// program installs another (a command-line tool keeps standard output for its answer).
#include <functional>
#include <string>

namespace vemora {

// Receives whole lines with their newline. An empty function restores standard output.
using ConsoleSink = std::function<void(const std::string& text)>;
void set_console_sink(ConsoleSink sink);

// Formats like printf and hands the text to the sink; safe from any thread.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace vemora

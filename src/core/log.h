#pragma once
// Log.txt: one plain-text log in the program folder, written by every thread.
// A line is formatted by the log itself from a format string and arguments
// (logLine("Reading {} ...", path)), with at most a fixed prefix. Only the
// format string is the program's own text: a line end in any argument (LF, CR,
// U+0085, U+2028, U+2029, the line ends a viewer knows) is written as its
// escape ("\n", "\r", "\u0085", ...), whether or not the call site quoted the
// argument through vr::outside, so no text from outside can start a line of
// its own. A line handed over whole (a std::string or std::string_view built
// elsewhere) is not known to be the program's: every line end in it is escaped.
// In the format string, line ends before its first letter and after its last
// are blank lines; one between letters is written as "\n". Bytes that are not
// UTF-8, and the control bytes but tab and line end (C0, DEL), are written as
// "\xNN". Text from outside is still quoted through vr::outside
// (core/outside_text.h) where it should be bounded. Before the log is open, or
// after its open failed, every call is a silent no-op.
//
// Writing: a line is queued in order under the log's lock. Without the
// background writer (tests, tools) every line is written and flushed before the
// call returns. With it (the program, startLogWriter) ordinary lines are
// written by the writer thread within a second, so no caller waits on the disk;
// a marked line is written at once, with every line before it, and so is the
// queue when it grows past 1 MB. The queue is written at closeLog, at exit, on
// std::terminate and on a fatal signal.
//
// A run's Log.txt holds at most logCapBytes; the line that would pass the cap is
// replaced by one marked line saying so, and nothing more is written until the
// log is opened again.

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/fmt.h"
#include "core/outside_text.h"

inline constexpr std::size_t logCapBytes = 20u * 1024 * 1024;

// Keeps two generations (Log0.txt, Log00.txt), opens a new Log.txt in the current
// folder and writes the banner. Throws std::runtime_error("Failed to write file
// Log.txt") when it cannot be opened, and the filesystem error when a backup fails.
void gf_openLog();
// The same in `folder` (tests).
void gf_openLog(const std::filesystem::path& folder);

namespace vr {

// An argument of a log line as the log formats it: a text (anything a
// std::string_view is made from) with its line ends escaped, anything else as it is.
template <typename T>
decltype(auto) logArg(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return LineEndsEscaped{std::string_view(value)};
    else
        return (value);
}
template <typename T>
using LogArg = std::remove_cvref_t<decltype(logArg(std::declval<const T&>()))>;

// The format string of a log line, checked when the program is built.
template <typename... A>
using LogFormat = fmt::format_string<LogArg<A>...>;

template <typename... B>
std::string lf_logVformat(fmt::string_view format, const B&... args)
{
    return fmt::vformat(format, fmt::make_format_args(args...));
}

// The text of a log line: the format string as it is, every text argument's line ends escaped.
template <typename... A>
std::string logFormat(LogFormat<A...> format, const A&... args)
{
    return lf_logVformat(fmt::string_view(format), logArg(args)...);
}

// A whole text handed to the log (not a format string): std::string and std::string_view.
template <typename S>
concept WholeText = std::same_as<std::remove_cvref_t<S>, std::string> ||
                    std::same_as<std::remove_cvref_t<S>, std::string_view>;

}  // namespace vr

enum class LogStyle { plain, marked, indented, ifRunning };
// Writes one line of `style`: `text` a formatted line (logFormat) whose own
// line ends are the format string's, or (whole) a text every line end of
// which is escaped.
void writeLogLine(LogStyle style, std::string_view text, bool whole);

template <typename... A>
void logLine(vr::LogFormat<A...> format, const A&... args)
{
    writeLogLine(LogStyle::plain, vr::logFormat<A...>(format, args...), false);
}
template <vr::WholeText S>
void logLine(const S& text)
{
    writeLogLine(LogStyle::plain, text, true);
}
// "===> " + text: errors and warnings; on disk when the call returns.
template <typename... A>
void logLineMarked(vr::LogFormat<A...> format, const A&... args)
{
    writeLogLine(LogStyle::marked, vr::logFormat<A...>(format, args...), false);
}
template <vr::WholeText S>
void logLineMarked(const S& text)
{
    writeLogLine(LogStyle::marked, text, true);
}
// Ten blanks + text: detail lines.
template <typename... A>
void logLineIndented(vr::LogFormat<A...> format, const A&... args)
{
    writeLogLine(LogStyle::indented, vr::logFormat<A...>(format, args...), false);
}
template <vr::WholeText S>
void logLineIndented(const S& text)
{
    writeLogLine(LogStyle::indented, text, true);
}
// As logLine, but nothing at all while closingFlag or windowClosedFlag is set.
template <typename... A>
void logLineIfRunning(vr::LogFormat<A...> format, const A&... args)
{
    writeLogLine(LogStyle::ifRunning, vr::logFormat<A...>(format, args...), false);
}
template <vr::WholeText S>
void logLineIfRunning(const S& text)
{
    writeLogLine(LogStyle::ifRunning, text, true);
}

bool isLogOpen();
// Writes what is queued, stops the writer and closes the log; later calls are
// no-ops until it is opened again.
void closeLog();
// Writes every queued line and flushes the file.
void flushLog();
// Starts the background writer (once the log is open), and the flush at exit,
// on std::terminate and on a fatal signal. stopLogWriter writes what is queued
// and ends it; lines are then written at once again.
void startLogWriter();
void stopLogWriter();

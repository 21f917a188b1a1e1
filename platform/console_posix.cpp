// The console on POSIX: the locale's codeset decides the encoding, and bytes go out
// through the C streams.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/console_system.h"

bool system_console_speaks_utf8() {
    // Only the codeset is wanted; the C locale is restored so that nothing else changes.
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void write_console_stream(ConsoleStream stream, std::string_view console_bytes) {
    // An error stays on the stream; flush_console_streams reports it.
    std::fwrite(console_bytes.data(), 1, console_bytes.size(), stream == ConsoleStream::output ? stdout : stderr);
}

bool flush_console_streams() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// A POSIX path is bytes: it is shown as it was given.
std::string system_console_path(const std::string& path, bool) { return path; }

bool system_console_shows_exactly(const std::string&, bool) { return true; }

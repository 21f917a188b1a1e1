#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/desktop.h"

bool open_with_default_application(const std::string& path) {
    std::string program = "xdg-open";
    // A path that starts with a dash would be read as an option.
    std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    // The child says through this pipe when it could not start the opener; a successful exec
    // closes it unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        // The opener and the browser it may start keep none of the program's streams, so
        // that a pipe that reads the program's output ends when the program does.
        const int nowhere = open("/dev/null", O_RDWR);
        if (nowhere < 0 || dup2(nowhere, 0) < 0 || dup2(nowhere, 1) < 0 || dup2(nowhere, 2) < 0) _exit(127);
        execvp(program.c_str(), arguments);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // The opener runs on by itself: the program does not wait for it.
    return child > 0 && got == 0;
}

bool console_window_is_own() { return false; }

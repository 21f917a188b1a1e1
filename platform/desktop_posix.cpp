#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/desktop.h"

extern char** environ;

bool open_with_default_application(const std::string& path) {
    std::string program = "xdg-open";
    // A path that starts with a dash would be read as an option.
    std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    // The opener and the browser it may start keep none of the program's streams, so that a
    // pipe that reads the program's output ends when the program does.
    posix_spawn_file_actions_t streams;
    if (posix_spawn_file_actions_init(&streams) != 0) return false;
    bool ready = true;
    for (const int descriptor : {0, 1, 2}) {
        ready = ready && posix_spawn_file_actions_addopen(&streams, descriptor, "/dev/null",
                                                          descriptor == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    }
    pid_t child = 0;
    const bool started = ready && posix_spawnp(&child, program.c_str(), &streams, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&streams);
    return started;
}

bool console_window_is_own() { return false; }

void wait_for_enter() {
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/desktop.h"
#include "platform/files.h"

namespace {

// The path from the root: the opener gets the file itself, whatever its name looks like
// (file:y.html is no address, -y.html no option).
std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return "";
    const std::string absolute = path_in_folder(folder, path);
    std::free(folder);
    return absolute;
}

// Starts the opener with the file and waits for it; true where it says the browser has it.
bool run_opener(const std::string& program, char** arguments) {
    const pid_t child = fork();
    if (child == 0) {
        // The opener and the browser it may start keep none of the program's streams, so
        // that a pipe that reads the program's output ends when the program does; and they
        // get the signals' usual actions back.
        const int nowhere = open("/dev/null", O_RDWR);
        if (nowhere < 0 || dup2(nowhere, 0) < 0 || dup2(nowhere, 1) < 0 || dup2(nowhere, 2) < 0) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        execvp(program.c_str(), arguments);
        _exit(127);
    }
    if (child < 0) return false;
    // xdg-open ends once the browser has the page, and its status says whether it has.
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool open_with_default_application(const std::string& path) {
    std::string program = "xdg-open";
    std::string argument = absolute_path(path);
    if (argument.empty()) return false;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    // Started with SIGCHLD ignored (as some launchers start programs), the child would be
    // reaped unseen and its status lost: the default action holds for the wait.
    struct sigaction default_action {};
    struct sigaction previous {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    if (sigaction(SIGCHLD, &default_action, &previous) != 0) return false;
    const bool opened = run_opener(program, arguments);
    sigaction(SIGCHLD, &previous, nullptr);
    return opened;
}

bool console_window_is_own() { return false; }

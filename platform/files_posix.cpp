#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <cstdlib>

#include "platform/files.h"

namespace {

// The new file's name from its creation until it is in place or removed.
std::string temporary_name;

// What the signal handler removes: temporary_name while the file exists, else nothing.
const char* volatile name_to_remove = nullptr;

// The output is a device, a FIFO or a socket, written in place: there is nothing to rename
// or remove.
bool writing_in_place = false;

void on_ending_signal(int signal_number) {
    if (name_to_remove != nullptr) unlink(name_to_remove);
    // The default action is back (SA_RESETHAND) and the signal is not blocked
    // (SA_NODEFER), so raising it again ends the process as that signal does.
    raise(signal_number);
}

// Every signal whose default action ends the process and that a process can catch (see
// signal(7)), but two: SIGPIPE and SIGXFSZ are ignored from the start, so that a closed
// pipe or the file-size limit is a failed write. Left out too are the faults that the
// program's own instructions raise (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS):
// they belong to debuggers and sanitizers.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);  // SIGIO on Linux; where SIGPOLL is missing, SIGIO is ignored
#endif
#ifdef __linux__
    signals.push_back(SIGPWR);
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) signals.push_back(signal_number);
#endif
    return signals;
}

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : ending_signals()) {
        struct sigaction previous {};
        // A signal that the caller has the program ignore (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        // No other signal's handler runs while this one removes the file.
        sigfillset(&action.sa_mask);
        sigdelset(&action.sa_mask, signal_number);
        sigaction(signal_number, &action, nullptr);
    }
}

// Signals wait while the file and name_to_remove disagree: between creating the file and
// noting its name, and between renaming or removing it and forgetting the name.
sigset_t held_back;

void hold_signals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &held_back);
}

void release_signals() { sigprocmask(SIG_SETMASK, &held_back, nullptr); }

void remove_temporary_file() {
    hold_signals();
    // The write has failed already; a removal that fails too changes nothing for the user.
    unlink(temporary_name.c_str());
    name_to_remove = nullptr;
    release_signals();
}

// The permissions a newly created file gets: read and write for all, less the umask.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// An existing file that is neither regular nor a directory: a device, a FIFO, a socket.
bool is_special_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

std::FILE* open_for_reading(const std::string& path) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    struct stat info {};
    if (stream != nullptr && (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

std::FILE* open_regular_file(const std::string& path, uint64_t& size, bool& not_regular) {
    not_regular = false;
    struct stat info {};
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting for one.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // A socket cannot be opened at all, but it is there.
        not_regular = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        return nullptr;
    }
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        not_regular = true;
        close(descriptor);
        return nullptr;
    }
    size = static_cast<uint64_t>(info.st_size);
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream =
        flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(descriptor, "rb") : nullptr;
    if (stream == nullptr) close(descriptor);
    return stream;
}

bool read_at(std::FILE* stream, uint64_t offset, unsigned char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        const ssize_t got = pread(fileno(stream), bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

int source_matching_output(const std::string& output, const std::vector<std::string>& sources) {
    struct stat output_info {};
    if (stat(output.c_str(), &output_info) != 0) return -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        struct stat source_info {};
        if (stat(sources[i].c_str(), &source_info) == 0 && source_info.st_dev == output_info.st_dev &&
            source_info.st_ino == output_info.st_ino) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* create_output(const std::string& final_name) {
    install_signal_handlers();
    writing_in_place = is_special_file(final_name);
    if (writing_in_place) {
        const int descriptor = open(final_name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        std::FILE* stream = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
        if (stream == nullptr && descriptor >= 0) close(descriptor);
        return stream;
    }
    // mkstemp replaces the X's and creates the file exclusively: it never follows or reuses
    // an existing name.
    std::string name = final_name + ".XXXXXX";
    hold_signals();
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
        temporary_name = name;
        name_to_remove = temporary_name.c_str();
    }
    release_signals();
    if (descriptor < 0) return nullptr;
    std::FILE* stream = fchmod(descriptor, new_file_mode()) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        close(descriptor);
        remove_temporary_file();
    }
    return stream;
}

bool commit_output(std::FILE* stream, const std::string& final_name) {
    const bool closed = std::fclose(stream) == 0;
    if (writing_in_place) return closed;
    hold_signals();
    const bool renamed = closed && std::rename(temporary_name.c_str(), final_name.c_str()) == 0;
    if (!renamed) unlink(temporary_name.c_str());
    name_to_remove = nullptr;
    release_signals();
    return renamed;
}

void discard_output(std::FILE* stream) {
    // The file is dropped: a close that fails loses nothing.
    std::fclose(stream);
    if (!writing_in_place) remove_temporary_file();
}

bool make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat info {};
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool same_file_name(const std::string& first, const std::string& second) { return first == second; }

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

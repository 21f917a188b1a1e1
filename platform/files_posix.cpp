#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace {

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// The new file's name from its creation until it is in place or removed.
std::string temporary_name;

// What the interrupt handler removes: temporary_name while the file exists, else nothing.
const char* volatile name_to_remove = nullptr;

void on_interrupt(int signal_number) {
    if (name_to_remove != nullptr) unlink(name_to_remove);
    // The default action is back (SA_RESETHAND) and the signal is not blocked
    // (SA_NODEFER), so raising it again ends the process as that signal does.
    raise(signal_number);
}

void install_interrupt_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : INTERRUPTS) {
        struct sigaction previous {};
        // A signal that the caller has the program ignore (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (const int other : INTERRUPTS) {
            if (other != signal_number) sigaddset(&action.sa_mask, other);
        }
        sigaction(signal_number, &action, nullptr);
    }
}

// Interrupts wait while the file and name_to_remove disagree: between creating the file and
// noting its name, and between renaming or removing it and forgetting the name.
sigset_t held_back;

void hold_interrupts() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal_number : INTERRUPTS) sigaddset(&interrupts, signal_number);
    sigprocmask(SIG_BLOCK, &interrupts, &held_back);
}

void release_interrupts() { sigprocmask(SIG_SETMASK, &held_back, nullptr); }

void remove_temporary_file() {
    hold_interrupts();
    // The write has failed already; a removal that fails too changes nothing for the user.
    unlink(temporary_name.c_str());
    name_to_remove = nullptr;
    release_interrupts();
}

// The permissions a newly created file gets: read and write for all, less the umask.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::FILE* open_for_reading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool regular_file_size(std::FILE* stream, uint64_t& size) {
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool read_at(std::FILE* stream, uint64_t offset, unsigned char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
        const ssize_t got = pread(fileno(stream), bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

std::FILE* create_temporary_output(const std::string& final_name) {
    install_interrupt_handlers();
    // mkstemp replaces the X's and creates the file exclusively: it never follows or reuses
    // an existing name.
    std::string name = final_name + ".XXXXXX";
    hold_interrupts();
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
        temporary_name = name;
        name_to_remove = temporary_name.c_str();
    }
    release_interrupts();
    if (descriptor < 0) return nullptr;
    std::FILE* stream = fchmod(descriptor, new_file_mode()) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        close(descriptor);
        remove_temporary_file();
    }
    return stream;
}

bool commit_temporary_output(std::FILE* stream, const std::string& final_name) {
    const bool closed = std::fclose(stream) == 0;
    hold_interrupts();
    const bool renamed = closed && std::rename(temporary_name.c_str(), final_name.c_str()) == 0;
    if (!renamed) unlink(temporary_name.c_str());
    name_to_remove = nullptr;
    release_interrupts();
    return renamed;
}

void discard_temporary_output(std::FILE* stream) {
    // The file is dropped: a close that fails loses nothing.
    std::fclose(stream);
    remove_temporary_file();
}

bool make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat info {};
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

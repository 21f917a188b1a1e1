#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// A device or a FIFO with a reader, opened by create_output: written in place, through the
// descriptor that was opened, which blocks again as writes to it should.
std::FILE* stream_in_place(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream =
        flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) close(descriptor);
    writing_in_place = stream != nullptr;
    return stream;
}

// The names on a path's way, without the empty ones and "." that lead nowhere.
std::vector<std::string> names_on_the_way(const std::string& path) {
    std::vector<std::string> names;
    for (size_t begin = 0; begin <= path.size();) {
        const size_t end = std::min(path.find('/', begin), path.size());
        const std::string name = path.substr(begin, end - begin);
        if (!name.empty() && name != ".") names.push_back(name);
        begin = end + 1;
    }
    return names;
}

// As many links as the system itself follows on one path before it gives up (ELOOP).
constexpr int MOST_LINKS = 40;

// Where a path leads: the nearest folder on its way that exists, and the names below it,
// the last one the file's own. Links are replaced by their text, whether what they lead to
// exists or not.
struct PathPlace {
    bool known = false;  // false where not even the current folder exists, or links loop
    std::string folder;  // a path of that folder without a link on its way
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
};

PathPlace path_place(const std::string& path) {
    std::vector<std::string> left = names_on_the_way(path);
    std::reverse(left.begin(), left.end());  // the next name at the back
    PathPlace place;
    place.folder = std::string(1, !path.empty() && path[0] == '/' ? '/' : '.');
    int links = 0;
    while (!left.empty()) {
        const std::string name = left.back();
        left.pop_back();
        if (!place.names.empty()) {
            // Below a folder not yet made, ".." undoes the name before it, as it will once
            // the folders are made.
            if (name == "..") {
                place.names.pop_back();
            } else {
                place.names.push_back(name);
            }
            continue;
        }
        const std::string candidate = path_in_folder(place.folder, name);
        struct stat info {};
        if (lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT) return {};
            place.names.push_back(name);
        } else if (S_ISLNK(info.st_mode)) {
            std::string text(PATH_MAX, '\0');
            const ssize_t length = readlink(candidate.c_str(), text.data(), text.size());
            if (length <= 0 || static_cast<size_t>(length) >= text.size() || ++links > MOST_LINKS) return {};
            text.resize(static_cast<size_t>(length));
            if (text[0] == '/') place.folder = std::string(1, '/');
            std::vector<std::string> text_names = names_on_the_way(text);
            left.insert(left.end(), text_names.rbegin(), text_names.rend());
        } else if (S_ISDIR(info.st_mode) && (!left.empty() || name == "..")) {
            // ".." from here is the system's own reading: the folder's real parent.
            place.folder = candidate;
        } else if (left.empty()) {
            place.names.push_back(name);
        } else {
            return {};  // a file with names below it leads nowhere
        }
    }
    struct stat folder_info {};
    if (stat(place.folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) return {};
    place.known = true;
    place.device = folder_info.st_dev;
    place.inode = folder_info.st_ino;
    return place;
}

}  // namespace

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

bool same_file(const std::string& first, const std::string& second) {
    struct stat first_info {};
    struct stat second_info {};
    if (stat(first.c_str(), &first_info) == 0 && stat(second.c_str(), &second_info) == 0 &&
        first_info.st_dev == second_info.st_dev && first_info.st_ino == second_info.st_ino) {
        return true;
    }
    const PathPlace first_place = path_place(first);
    const PathPlace second_place = path_place(second);
    if (!first_place.known || !second_place.known || first_place.device != second_place.device ||
        first_place.inode != second_place.inode || first_place.names.size() != second_place.names.size()) {
        return false;
    }
    for (size_t i = 0; i < first_place.names.size(); ++i) {
        if (!same_name_but_case(first_place.names[i], second_place.names[i])) return false;
    }
    return true;
}

std::string followed_path(const std::string& path) {
    const PathPlace place = path_place(path);
    if (!place.known) return path;
    std::string followed = place.folder;
    for (const std::string& name : place.names) followed = path_in_folder(followed, name);
    return followed;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::FILE* create_output(const std::string& final_name) {
    install_signal_handlers();
    writing_in_place = false;
    // Without O_CREAT and O_TRUNC the open makes and changes nothing; O_NONBLOCK has a FIFO
    // without a reader fail at once (ENXIO, as a socket does) rather than wait for one.
    const int existing = open(final_name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing < 0 && errno == ENXIO) return nullptr;
    if (existing >= 0) {
        struct stat info {};
        if (fstat(existing, &info) != 0) {
            close(existing);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) return stream_in_place(existing);
        // A regular file is replaced whole, by name: this descriptor, which may lead
        // somewhere else by now, writes nothing.
        close(existing);
    }
    // mkstemp replaces the X's and creates the file exclusively: it never follows or reuses
    // an existing name. The name is short, so that it fits wherever final_name does.
    std::string name = final_name.substr(0, file_name_start(final_name)) + ".plomXXXXXX";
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

std::string make_private_folder(const std::string& prefix) {
    std::string name = path_in_folder(temporary_folder(), prefix + "XXXXXX");
    return mkdtemp(name.data()) != nullptr ? name : "";
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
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

// The new file's name and the folder it is in, from its creation until it is in place or
// removed.
std::string temporary_name;
int temporary_folder_descriptor = -1;

// What the signal handler removes: temporary_name in its folder while the file exists, else
// nothing; and the page's private folder while it is still empty.
const char* volatile name_to_remove = nullptr;
volatile int folder_to_remove_from = -1;
std::string private_folder_name;
const char* volatile private_folder_to_remove = nullptr;
volatile int private_folder_parent = -1;
int private_folder_descriptor = -1;

// The output is a device, a FIFO or a socket, written in place: there is nothing to rename
// or remove.
bool writing_in_place = false;

// Why the last output or private folder could not be made.
OutputRefusal refusal = OutputRefusal::none;

void on_ending_signal(int signal_number) {
    if (name_to_remove != nullptr) unlinkat(folder_to_remove_from, name_to_remove, 0);
    if (private_folder_to_remove != nullptr) unlinkat(private_folder_parent, private_folder_to_remove, AT_REMOVEDIR);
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

// The page's private folder goes while it is empty: once the page is in it, it stays.
void remove_private_folder() {
    if (private_folder_to_remove == nullptr) return;
    hold_signals();
    unlinkat(private_folder_parent, private_folder_to_remove, AT_REMOVEDIR);
    private_folder_to_remove = nullptr;
    release_signals();
}

void remove_temporary_file() {
    hold_signals();
    // The write has failed already; a removal that fails too changes nothing for the user.
    unlinkat(temporary_folder_descriptor, temporary_name.c_str(), 0);
    name_to_remove = nullptr;
    release_signals();
    remove_private_folder();
}

// Those whose files another user can trust: the user, and root, who can do anything anyway.
bool trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

bool others_may_write(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Six letters and digits that no one can guess, for a fresh name.
std::string fresh_suffix() {
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getentropy(random, sizeof random) != 0) return "";
    std::string suffix;
    for (const unsigned char byte : random) suffix += LETTERS[byte % 62];
    return suffix;
}

// Tries at fresh names before making a new file or folder counts as failed.
constexpr int NAME_ATTEMPTS = 100;

// The folders that outputs go into, each opened once, by the path the run names it by
// (without trailing separators); every step of each output in it goes through that
// descriptor, so that a folder renamed or swapped for a link later changes nothing. O_PATH:
// a folder that may be written but not listed is one too.
struct OutputFolder {
    std::string path;
    int descriptor;
};
std::vector<OutputFolder> output_folders;

std::string folder_key(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? "." : path;
}

// Opens an output's folder, once. Where the folder that holds it may be written by others,
// a link there of another user's is not followed, and a folder of another user's is
// refused: either could lead the outputs anywhere. -1 where it cannot be opened or is refused.
int output_folder(const std::string& path) {
    const std::string key = folder_key(path);
    for (const OutputFolder& folder : output_folders) {
        if (folder.path == key) return folder.descriptor;
    }
    const size_t name_start = file_name_start(key);
    const std::string name = key.substr(name_start);
    int descriptor = -1;
    if (name.empty() || name == "." || name == "..") {
        descriptor = open(key.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        const std::string parent_path = name_start == 0 ? "." : key.substr(0, name_start);
        const int parent = open(parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return -1;
        struct stat parent_info {};
        struct stat entry_info {};
        const int entry = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool judged = entry >= 0 && fstat(parent, &parent_info) == 0 && fstat(entry, &entry_info) == 0;
        if (entry >= 0) close(entry);
        const bool shared = judged && others_may_write(parent_info);
        const bool link = judged && S_ISLNK(entry_info.st_mode);
        if (shared && link && !trusted(entry_info.st_uid)) {
            refusal = OutputRefusal::others_folder;
        } else if (judged) {
            // A folder that is no link is opened as one, should a link have been put there since.
            descriptor = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
            struct stat info {};
            if (descriptor >= 0 && shared && (fstat(descriptor, &info) != 0 || !trusted(info.st_uid))) {
                close(descriptor);
                descriptor = -1;
                refusal = OutputRefusal::others_folder;
            }
        }
        close(parent);
    }
    if (descriptor >= 0) output_folders.push_back({key, descriptor});
    return descriptor;
}

// The text of the link that the descriptor (O_PATH, O_NOFOLLOW) holds; empty where it
// cannot be read.
std::string link_text(int link) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = readlinkat(link, "", text.data(), text.size());
    if (length <= 0 || static_cast<size_t>(length) >= text.size()) return "";
    text.resize(static_cast<size_t>(length));
    return text;
}

// Opens an existing output at name in the folder, once, without waiting and without
// emptying it, for create_output to decide on. Its entry is judged first, on a descriptor
// of its own: in a folder that others may write into, another user's link, FIFO or device
// is refused, as the kernel's protected_symlinks and protected_fifos do at their
// strictest, whatever the machine's settings. A link of a trusted owner is followed by the
// text read from that very link. -1 with errno where nothing is opened: ENOENT where
// nothing is there (or a link leads nowhere), EPERM where refused.
int open_existing_output(int folder, const std::string& name) {
    const int entry = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) return -1;
    struct stat folder_info {};
    struct stat entry_info {};
    if (fstat(folder, &folder_info) != 0 || fstat(entry, &entry_info) != 0) {
        close(entry);
        return -1;
    }
    const bool special = S_ISLNK(entry_info.st_mode) || S_ISFIFO(entry_info.st_mode) || S_ISCHR(entry_info.st_mode) ||
                         S_ISBLK(entry_info.st_mode);
    if (special && others_may_write(folder_info) && !trusted(entry_info.st_uid)) {
        close(entry);
        refusal = OutputRefusal::others_entry;
        errno = EPERM;
        return -1;
    }
    // Without O_CREAT and O_TRUNC the open makes and changes nothing; O_NONBLOCK has a FIFO
    // without a reader fail at once (ENXIO, as a socket does) rather than wait for one.
    constexpr int WRITE_FLAGS = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int existing = -1;
    if (S_ISLNK(entry_info.st_mode)) {
        const std::string text = link_text(entry);
        existing = text.empty() ? -1 : openat(folder, text.c_str(), WRITE_FLAGS);
        // A link whose text cannot be read is not replaced on a guess.
        if (text.empty()) errno = EAGAIN;
    } else {
        existing = openat(folder, name.c_str(), WRITE_FLAGS | O_NOFOLLOW);
        struct stat info {};
        // Anything but the entry judged, put there since, is not written.
        if (existing >= 0 &&
            (fstat(existing, &info) != 0 || info.st_dev != entry_info.st_dev || info.st_ino != entry_info.st_ino)) {
            close(existing);
            existing = -1;
            errno = EAGAIN;
        }
    }
    const int error = errno;
    close(entry);
    errno = error;
    return existing;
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

bool ends_at(std::FILE* stream, uint64_t offset) {
    unsigned char byte = 0;
    return pread(fileno(stream), &byte, 1, static_cast<off_t>(offset)) == 0;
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
    refusal = OutputRefusal::none;
    const size_t name_start = file_name_start(final_name);
    const std::string name = final_name.substr(name_start);
    const int folder = output_folder(name_start == 0 ? "." : final_name.substr(0, name_start));
    if (folder < 0 || name.empty()) return nullptr;
    const int existing = open_existing_output(folder, name);
    // Refused, a FIFO without a reader or a socket, or swapped since it was judged. Anything
    // else that cannot be opened (a directory, a file without the right to write) is
    // replaced, or fails to be.
    if (existing < 0 && (errno == EPERM || errno == ENXIO || errno == EAGAIN)) return nullptr;
    if (existing >= 0) {
        struct stat info {};
        if (fstat(existing, &info) != 0) {
            close(existing);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) return stream_in_place(existing);
        // A regular file is replaced whole, by a new one beside it: this descriptor writes nothing.
        close(existing);
    }
    // Created exclusively (O_EXCL, O_NOFOLLOW): never an existing name or a link. The name is
    // short, so that it fits wherever final_name does.
    int descriptor = -1;
    hold_signals();
    for (int attempt = 0; attempt < NAME_ATTEMPTS && descriptor < 0; ++attempt) {
        const std::string suffix = fresh_suffix();
        if (suffix.empty()) break;
        temporary_name = ".plom" + suffix;
        descriptor = openat(folder, temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor >= 0) {
        temporary_folder_descriptor = folder;
        folder_to_remove_from = folder;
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
    const std::string name = final_name.substr(file_name_start(final_name));
    hold_signals();
    const bool renamed = closed && renameat(temporary_folder_descriptor, temporary_name.c_str(),
                                            temporary_folder_descriptor, name.c_str()) == 0;
    if (!renamed) unlinkat(temporary_folder_descriptor, temporary_name.c_str(), 0);
    name_to_remove = nullptr;
    // The page is in its private folder: the folder stays.
    if (renamed && temporary_folder_descriptor == private_folder_descriptor) private_folder_to_remove = nullptr;
    release_signals();
    if (!renamed) remove_private_folder();
    return renamed;
}

void discard_output(std::FILE* stream) {
    // The file is dropped: a close that fails loses nothing.
    std::fclose(stream);
    if (!writing_in_place) remove_temporary_file();
}

OutputRefusal last_output_refusal() { return refusal; }

bool make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        // The run's own folder: outputs in it go through the folder made, never a link put
        // in its place.
        const int descriptor = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (descriptor < 0 || fstat(descriptor, &info) != 0 || info.st_uid != geteuid()) {
            if (descriptor >= 0) close(descriptor);
            return false;
        }
        output_folders.push_back({folder_key(path), descriptor});
        return true;
    }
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

namespace {

// Whether no one but the user and root can rename an entry on the way to the folder or in
// it: each folder on the way is theirs, and writable by no one else unless it is sticky and
// the next folder is theirs too; the folder itself is theirs, and sticky where others may
// write into it.
bool is_safe_temporary_folder(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string folder = real;
    std::free(real);
    struct stat parent {};
    if (stat("/", &parent) != 0) return false;
    for (size_t end = 1; folder.size() > 1 && end <= folder.size(); ++end) {
        end = std::min(folder.find('/', end), folder.size());
        struct stat child {};
        if (lstat(folder.substr(0, end).c_str(), &child) != 0 || !trusted(parent.st_uid)) return false;
        if (others_may_write(parent) && ((parent.st_mode & S_ISVTX) == 0 || !trusted(child.st_uid))) return false;
        parent = child;
    }
    return trusted(parent.st_uid) && (!others_may_write(parent) || (parent.st_mode & S_ISVTX) != 0);
}

}  // namespace

std::string make_private_folder(const std::string& prefix, std::string& passed_over) {
    passed_over.clear();
    refusal = OutputRefusal::none;
    install_signal_handlers();
    std::vector<std::string> candidates;
    const char* variable = std::getenv("TMPDIR");
    if (variable != nullptr && *variable != '\0' && std::string(variable) != "/tmp") candidates.push_back(variable);
    candidates.push_back("/tmp");
    for (const std::string& candidate : candidates) {
        if (!is_safe_temporary_folder(candidate)) {
            if (passed_over.empty()) passed_over = candidate;
            refusal = OutputRefusal::others_folder;
            continue;
        }
        const int parent = open(candidate.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) continue;
        // Made and opened with signals held, so that an ending signal finds it noted.
        hold_signals();
        for (int attempt = 0; attempt < NAME_ATTEMPTS && private_folder_descriptor < 0; ++attempt) {
            const std::string name = prefix + fresh_suffix();
            if (mkdirat(parent, name.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                break;
            }
            const int folder = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0) {
                unlinkat(parent, name.c_str(), AT_REMOVEDIR);
                break;
            }
            private_folder_name = name;
            private_folder_parent = parent;
            private_folder_to_remove = private_folder_name.c_str();
            private_folder_descriptor = folder;
        }
        release_signals();
        if (private_folder_descriptor >= 0) {
            refusal = OutputRefusal::none;
            const std::string path = path_in_folder(candidate, private_folder_name);
            output_folders.push_back({folder_key(path), private_folder_descriptor});
            return path;
        }
        close(parent);
    }
    return "";
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/wide_text_windows.h"

namespace {

// Tries at fresh names before creating the new file counts as failed.
constexpr int NAME_ATTEMPTS = 100;

// The console's interrupt handler runs on a thread of its own. It takes this guard, so
// that it never sees the new file half created, half renamed or half removed.
CRITICAL_SECTION guard;

// The new file while it is open, and its name until it is in place or removed.
HANDLE temporary_handle = INVALID_HANDLE_VALUE;
std::wstring temporary_name;
bool temporary_exists = false;

// The output is a device or a pipe, written in place: there is nothing to rename or remove.
bool writing_in_place = false;

// Ctrl-C and Ctrl-Break, and closing the console window, logging off and shutting down,
// which end the process as well.
BOOL WINAPI on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
        event != CTRL_SHUTDOWN_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&guard);
    if (temporary_handle != INVALID_HANDLE_VALUE) {
        // The main thread may be writing through the handle: the file goes when the
        // process ends and the handle is closed.
        FILE_DISPOSITION_INFO remove_on_close{TRUE};
        SetFileInformationByHandle(temporary_handle, FileDispositionInfo, &remove_on_close, sizeof remove_on_close);
    } else if (temporary_exists) {
        DeleteFileW(temporary_name.c_str());
    }
    // Ended at once, as Windows ends a program that takes no interrupt.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void install_interrupt_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&guard);
    SetConsoleCtrlHandler(on_interrupt, TRUE);
}

// Where the letters of fresh names start: they vary by process and time.
uint64_t fresh_state() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return GetCurrentProcessId() ^ (GetTickCount64() << 20) ^ (static_cast<uint64_t>(counter.QuadPart) << 32);
}

// Six letters and digits that vary by process, time and attempt.
std::wstring fresh_suffix(uint64_t& state) {
    constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += LETTERS[(state >> 33) % 62];
    }
    return suffix;
}

void remove_temporary_file() {
    EnterCriticalSection(&guard);
    // The write has failed already; a removal that fails too changes nothing for the user.
    DeleteFileW(temporary_name.c_str());
    temporary_handle = INVALID_HANDLE_VALUE;
    temporary_exists = false;
    LeaveCriticalSection(&guard);
}

// A read-only file is one its owner wants kept. Windows refuses to replace it; the check
// makes sure of that on every system that runs the program.
bool is_read_only(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// An existing file opened only to ask about it; INVALID_HANDLE_VALUE where there is none.
// FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
HANDLE open_to_query(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Which file a path names: its volume's serial number and its index there.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& identity) {
    const HANDLE file = open_to_query(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &identity) != 0;
    CloseHandle(file);
    return known;
}

// A stream that writes through the handle, which it then owns; nullptr when there is none.
std::FILE* stream_of(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            _close(descriptor);
        } else {
            CloseHandle(handle);
        }
    }
    return stream;
}

// The size of the regular file a stream reads; false for anything else (a device, a pipe).
bool regular_file_size(std::FILE* stream, uint64_t& size) {
    struct _stat64 info {};
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFREG) == 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& first, const BY_HANDLE_FILE_INFORMATION& second) {
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// A name as the file system reads it: without the trailing dots and blanks that Windows
// drops, and, for the file's own name, without an alternate stream's suffix (p.svg:s is
// p.svg's).
std::wstring name_as_read(std::wstring name, bool own_name) {
    if (own_name && name.find(L':') != std::wstring::npos) name.resize(name.find(L':'));
    while (!name.empty() && name != L"." && name != L".." && (name.back() == L'.' || name.back() == L' ')) {
        name.pop_back();
    }
    return name;
}

// Where a path leads: the nearest folder on its way that exists, and the names below it
// that do not exist yet, the last one the file's own.
struct PathPlace {
    bool known = false;
    BY_HANDLE_FILE_INFORMATION folder{};
    std::vector<std::wstring> names;
};

PathPlace path_place(const std::string& path) {
    const std::wstring full = full_path(path);
    if (full.empty()) return {};
    PathPlace place;
    for (size_t end = full.find_last_of(L"\\/"); end != std::wstring::npos && end > 0;
         end = full.find_last_of(L"\\/", end - 1)) {
        const std::wstring folder = full.substr(0, end + 1);
        if (file_identity(folder, place.folder) && (place.folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            for (size_t begin = end + 1; begin <= full.size();) {
                const size_t next = std::min(full.find_first_of(L"\\/", begin), full.size());
                const std::wstring name = full.substr(begin, next - begin);
                if (!name.empty()) place.names.push_back(name_as_read(name, next == full.size()));
                begin = next + 1;
            }
            place.known = true;
            return place;
        }
    }
    return {};
}

}  // namespace

std::FILE* open_regular_file(const std::string& path, uint64_t& size, bool& not_regular) {
    const std::wstring wide_path = wide_text(path);
    std::FILE* stream = _wfopen(wide_path.c_str(), L"rb");
    // A folder cannot be opened as a file, but it is there.
    not_regular = stream == nullptr ? is_directory(path) : !regular_file_size(stream, size);
    if (stream != nullptr && not_regular) {
        std::fclose(stream);
        stream = nullptr;
    }
    return stream;
}

bool read_at(std::FILE* stream, uint64_t offset, unsigned char* bytes, size_t count) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    for (size_t done = 0; done < count;) {
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset + done);
        position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<size_t>(count - done, 1 << 30));
        if (!ReadFile(file, bytes + done, wanted, &got, &position) || got == 0) return false;
        done += got;
    }
    return true;
}

bool ends_at(std::FILE* stream, uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    unsigned char byte = 0;
    DWORD got = 0;
    // A read from an offset on a synchronous handle fails with ERROR_HANDLE_EOF at the end.
    if (ReadFile(file, &byte, 1, &got, &position)) return got == 0;
    return GetLastError() == ERROR_HANDLE_EOF;
}

bool same_file(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION first_identity{};
    BY_HANDLE_FILE_INFORMATION second_identity{};
    if (file_identity(wide_text(first), first_identity) && file_identity(wide_text(second), second_identity)) {
        return same_identity(first_identity, second_identity);
    }
    const PathPlace first_place = path_place(first);
    const PathPlace second_place = path_place(second);
    if (!first_place.known || !second_place.known || !same_identity(first_place.folder, second_place.folder) ||
        first_place.names.size() != second_place.names.size()) {
        return false;
    }
    for (size_t i = 0; i < first_place.names.size(); ++i) {
        // Ordinal, as the file system itself compares names, without regard to case.
        const std::wstring& a = first_place.names[i];
        const std::wstring& b = second_place.names[i];
        if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) !=
            CSTR_EQUAL) {
            return false;
        }
    }
    return true;
}

std::string followed_path(const std::string& path) {
    // The system follows links and junctions to the file's final path, where it exists.
    const HANDLE file = open_to_query(wide_text(path));
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final_path(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= final_path.size()) return path;
    final_path.resize(length);
    return utf8_text(final_path);
}

bool is_directory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::FILE* create_output(const std::string& final_name) {
    install_interrupt_handler();
    const std::wstring wide_final_name = wide_text(final_name);
    // An existing output is opened once, and its handle says what it is: a device (NUL, CON,
    // COM1) or a pipe is written in place through it; a file on a disk is closed unwritten
    // and replaced whole.
    writing_in_place = false;
    const HANDLE existing = CreateFileW(wide_final_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            writing_in_place = true;
            return stream_of(existing);
        }
        CloseHandle(existing);
    }
    // A short name, so that it fits wherever final_name does.
    const std::wstring folder = wide_text(final_name.substr(0, file_name_start(final_name)));
    uint64_t state = fresh_state();
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring name = folder + L".plom" + fresh_suffix(state);
        EnterCriticalSection(&guard);
        // CREATE_NEW fails where the name exists: the file is always a new one. DELETE
        // lets the interrupt handler have it removed while it is open.
        handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            temporary_handle = handle;
            temporary_name = name;
            temporary_exists = true;
        }
        LeaveCriticalSection(&guard);
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return nullptr;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // From here the C runtime owns the handle and closes it with the stream.
    std::FILE* stream = stream_of(handle);
    if (stream == nullptr) remove_temporary_file();
    return stream;
}

bool commit_output(std::FILE* stream, const std::string& final_name) {
    if (writing_in_place) return std::fclose(stream) == 0;
    const std::wstring wide_final_name = wide_text(final_name);
    EnterCriticalSection(&guard);
    const bool closed = std::fclose(stream) == 0;
    temporary_handle = INVALID_HANDLE_VALUE;
    // Fails too where final_name is held open by a program that forbids replacing it.
    const bool moved = closed && !is_read_only(wide_final_name) &&
                       MoveFileExW(temporary_name.c_str(), wide_final_name.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!moved) DeleteFileW(temporary_name.c_str());
    temporary_exists = false;
    LeaveCriticalSection(&guard);
    return moved;
}

void discard_output(std::FILE* stream) {
    // The file is dropped: a close that fails loses nothing.
    if (writing_in_place) {
        std::fclose(stream);
        return;
    }
    EnterCriticalSection(&guard);
    std::fclose(stream);
    temporary_handle = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&guard);
    remove_temporary_file();
}

bool make_directory(const std::string& path) {
    const std::wstring wide_path = wide_text(path);
    if (CreateDirectoryW(wide_path.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesW(wide_path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/' || folder.back() == ':') return folder + name;
    return folder + "\\" + name;
}

bool same_file_name(const std::string& first, const std::string& second) {
    // Ordinal, as the file system itself compares names: case is ignored, nothing else.
    const std::wstring wide_first = wide_text(first);
    const std::wstring wide_second = wide_text(second);
    return CompareStringOrdinal(wide_first.c_str(), static_cast<int>(wide_first.size()), wide_second.c_str(),
                                static_cast<int>(wide_second.size()), TRUE) == CSTR_EQUAL;
}

std::string temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // Without one, the current folder is the next best.
    if (length == 0 || length > MAX_PATH) return ".";
    return utf8_text(std::wstring_view(folder, length));
}

OutputRefusal last_output_refusal() { return OutputRefusal::none; }

std::string make_private_folder(const std::string& prefix, std::string& passed_over) {
    // Windows' temporary folder is the user's own, in the user's profile.
    passed_over.clear();
    const std::string folder = temporary_folder();
    uint64_t state = fresh_state();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = path_in_folder(folder, prefix + utf8_text(fresh_suffix(state)));
        if (CreateDirectoryW(wide_text(name).c_str(), nullptr)) return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

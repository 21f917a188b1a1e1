#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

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

BOOL WINAPI on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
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

}  // namespace

std::FILE* open_for_reading(const std::string& path) { return _wfopen(wide_text(path).c_str(), L"rb"); }

bool regular_file_size(std::FILE* stream, uint64_t& size) {
    struct _stat64 info {};
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFREG) == 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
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

std::FILE* create_temporary_output(const std::string& final_name) {
    install_interrupt_handler();
    const std::wstring wide_final_name = wide_text(final_name);
    uint64_t state = GetCurrentProcessId() ^ (GetTickCount64() << 20);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring name = wide_final_name + L"." + fresh_suffix(state);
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
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            _close(descriptor);
        } else {
            CloseHandle(handle);
        }
        remove_temporary_file();
    }
    return stream;
}

bool commit_temporary_output(std::FILE* stream, const std::string& final_name) {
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

void discard_temporary_output(std::FILE* stream) {
    // The file is dropped: a close that fails loses nothing.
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

bool is_directory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // Without one, the current folder is the next best.
    if (length == 0 || length > MAX_PATH) return ".";
    return utf8_text(std::wstring_view(folder, length));
}

size_t file_name_start(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

/*
 * Each function asks Win32 for a size, then fills a string of that size; a failed size query gives
 * an empty result. full_path first converts its UTF-8 path through wide_text.
 */
#include "platform/wide_text_windows.h"

std::wstring wide_text(std::string_view bytes, UINT code_page) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    // An explicit size means no terminating NUL is counted: "é" in UTF-8, two bytes, gives 1.
    const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
    return text;
}

std::string utf8_text(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::wstring full_path(const std::string& path) {
    const std::wstring wide_path = wide_text(path);
    // This size counts the NUL, the later length doesn't: C:\a gives 5, then 4.
    const DWORD size = GetFullPathNameW(wide_path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide_path.c_str(), size, full.data(), nullptr);
    // A length of size or more means the path outgrew the buffer between calls.
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

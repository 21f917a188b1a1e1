#pragma once

// Conversions between the UTF-8 kept inside the program and the UTF-16 of the Win32 API,
// and a path in UTF-16 made whole.

#include <windows.h>

#include <string>
#include <string_view>

// The bytes, read in the given code page, as UTF-16.
std::wstring wide_text(std::string_view bytes, UINT code_page = CP_UTF8);

// UTF-16 as UTF-8.
std::string utf8_text(std::wstring_view text);

// The path from its drive, as Windows reads it (GetFullPathNameW: "." and ".." taken as
// written); empty where it cannot be had.
std::wstring full_path(const std::string& path);

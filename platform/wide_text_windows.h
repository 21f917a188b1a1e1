#pragma once

// Conversions between the UTF-8 kept inside the program and the UTF-16 of the Win32 API.

#include <windows.h>

#include <string>
#include <string_view>

// The bytes, read in the given code page, as UTF-16.
std::wstring wide_text(std::string_view bytes, UINT code_page = CP_UTF8);

// UTF-16 as UTF-8.
std::string utf8_text(std::wstring_view text);

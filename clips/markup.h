#pragma once

#include <string>

// Text for an XML document: markup characters escaped, and bytes that are not UTF-8 (a
// POSIX file name may hold any) replaced.
std::string xml_text(const std::string& text);

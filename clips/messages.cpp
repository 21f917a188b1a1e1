#include "clips/messages.h"

#include <cstdio>

#include "platform/console.h"

void fail_with(int status, const std::string& console_bytes) {
    show_error(console_bytes);
    end_run(status);
}

std::string short_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
    return result;
}

// libFuzzer target for the command-line table and the console-answer reader.
//
// Input layout: the first byte picks how many arguments follow (0 to 3), each ended by a
// NUL byte; whatever is left is typed at the console.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "front_end/cut_request.h"
#include "front_end/dialogue.h"
#include "front_end/roster.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_command_line(const std::vector<std::string>& arguments) {
    const CutRequest request = apply_command_line(arguments);
    check(request.interactive || request.custom_mode);
    // The prefix is one blank-delimited token.
    check(request.path_prefix.find_first_of(" \t\n\v\f\r") == std::string::npos);
    if (request.interactive) {
        check(request.character_index == 0);
        return;
    }
    // Custom-only mode: the dialogue refuses an index outside the roster before any look-up.
    if (!is_roster_index(request.character_index)) return;
    const std::string path = compose_source_path(request);
    const std::string_view file_name = roster_entry(request.character_index).source_file_name;
    check(path == request.path_prefix + std::string(file_name));
}

void check_answers(const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    check(input != nullptr);
    // Every answer consumes at least one byte, so the input runs out: no hang.
    for (size_t answers = 0; answers <= size; ++answers) {
        const long before = std::ftell(input);
        const Answer answer = parse_answer(input);
        const long after = std::ftell(input);
        check(before >= 0 && after >= before && static_cast<size_t>(after) <= size);
        if (answer.kind == AnswerKind::end_of_input) break;
        const std::string taken(reinterpret_cast<const char*>(data) + before, static_cast<size_t>(after - before));
        if (answer.kind == AnswerKind::number) {
            // The C library's own reading of the same bytes must agree, to the last byte.
            char* end = nullptr;
            const long long value = std::strtoll(taken.c_str(), &end, 10);
            check(end == taken.c_str() + taken.size());
            check(value == answer.value);
            // No digit was left behind.
            check(static_cast<size_t>(after) == size || data[after] < '0' || data[after] > '9');
            if (is_roster_index(answer.value)) check(roster_entry(answer.value).data_length > 0);
        } else {
            discard_rest_of_line(input);
        }
        check(std::ftell(input) > before);
    }
    std::fclose(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int argument_count = data[0] % 4;
    size_t position = 1;
    std::vector<std::string> arguments;
    for (int i = 0; i < argument_count; ++i) {
        std::string argument;
        while (position < size && data[position] != 0) argument += static_cast<char>(data[position++]);
        if (position < size) ++position;
        arguments.push_back(argument);
    }
    check_command_line(arguments);
    check_answers(data + position, size - position);
    return 0;
}

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "front_end/cut_request.h"

// The command line, the arguments after the program name: none, one or two select the way
// of running, the path prefix and the character. The index is taken as given;
// settle_cut_request checks it.
CutRequest apply_command_line(const std::vector<std::string>& arguments);

enum class AnswerKind { number, not_a_number, end_of_input };

struct Answer {
    AnswerKind kind;
    int32_t value;  // set for AnswerKind::number
};

// Reads one answer the way "%d" does: blanks and line feeds are skipped, then an optional
// sign and digits are taken, and what follows stays unread. A value outside signed
// 32 bits is not a number. After not_a_number the offending byte is still unread.
Answer parse_answer(std::FILE* input);

// Reads and drops input up to and including the next line feed.
void discard_rest_of_line(std::FILE* input);

// Holds the console dialogue on standard input until the request is complete. Ends the
// run itself when the command line named no roster row or the input ends.
void settle_cut_request(CutRequest& request);

/*
 * Runs one conversion from start to end: the arguments and the dialogue settle a request,
 * read_samples fills a buffer from it, and write_wave_file writes that buffer and releases it.
 */
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "front_end/cut_request.h"
#include "front_end/dialogue.h"
#include "front_end/text_codes.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    prepare_standard_streams();
    choose_console_encoding(text_shift_jis_codes());
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    CutRequest request = apply_command_line(arguments);
    settle_cut_request(request);
    SampleBuffer buffer = read_samples(request);
    write_wave_file(request, buffer);
    end_run(0);
}

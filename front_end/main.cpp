#include "conversion/conversion.h"
#include "front_end/console.h"
#include "front_end/cut_request.h"
#include "front_end/dialogue.h"

int main(int argc, char** argv) {
    choose_console_encoding();
    CutRequest request = apply_command_line(argc, argv);
    settle_cut_request(request);
    SampleBuffer buffer = read_samples(request);
    write_wave_file(request, buffer);
    end_run(0);
}

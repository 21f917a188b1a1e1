#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clips/report.h"

// Writes each clip of the source as its own WAVE file in directory, named by export_name,
// with the header and conversion of out.wav at the given sample rate, or at twice it (and
// "-x2" in the name) for the clips marked as recorded so where marked_at_twice_rate (the
// samples the same); the directory is made, with any folders above it that are missing.
// Ends the run with status 1 when a clip is too long for a WAVE file (before anything is
// written), the source cannot be read or a file cannot be written.
void export_clips(std::FILE* source, const SourceReport& report, const std::string& directory, uint32_t sample_rate,
                  bool marked_at_twice_rate, ClipNaming naming);

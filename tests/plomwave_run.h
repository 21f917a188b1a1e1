#pragma once

// Runs the real plomwave binary: arguments, answers and environment in; console bytes,
// error bytes and exit status out.

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct RunSetup {
    std::vector<std::string> args;
    std::string input;                      // what the user types
    std::string locale = "C";               // LC_ALL of the run
    std::string directory;                  // working directory
    std::optional<rlim_t> address_space;    // RLIMIT_AS in bytes
    std::optional<rlim_t> file_size;        // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    std::optional<mode_t> umask_value;
    bool remove_directory_first = false;    // run in a working directory that no longer exists
    bool use_wrapper = true;                // honour PLOMWAVE_TEST_WRAPPER (for example valgrind)
    std::string console_device;             // standard output goes here instead, for example /dev/full
};

struct RunResult {
    std::string output;  // standard output, as bytes
    std::string errors;  // standard error, as bytes
    int status;          // exit status, or 128 + signal number
};

RunResult run_plomwave(const RunSetup& setup);

// Where the binary under test is.
const char* plomwave_binary();

// The UTF-8 text as code page 932 bytes, converted by the C library's iconv.
std::string to_cp932(const std::string& utf8);

// What the console in the given locale shows for the UTF-8 text.
std::string console_bytes(const std::string& utf8, const std::string& locale);

// A fresh directory, removed with everything in it at the end of the test.
struct TemporaryDirectory {
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The names in a directory, sorted.
std::vector<std::string> directory_names(const std::string& path);

// A command is on PATH.
bool have_program(const std::string& name);

// A source file of the given length with a repeating pattern, so that every offset differs.
std::string pattern_bytes(size_t length);

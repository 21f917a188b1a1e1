#pragma once

// Runs the real programs: arguments, answers and environment in; console bytes, error
// bytes and exit status out. Where PLOMWAVE_WINDOWS_BUILD names the Windows build, the
// programs under test are its .exe files, run under Wine.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The console's encoding. On Linux the locale picks it (C for Shift-JIS, C.UTF-8 for
// UTF-8). Under Wine the ANSI code page does: 932 under a Japanese locale, and 65001 for a
// copy of the program whose manifest asks for UTF-8.
enum class Console { shift_jis, utf8 };

struct RunSetup {
    std::string program = "plomwave";
    std::vector<std::string> args;
    std::string input;  // what the user types
    Console console = Console::shift_jis;
    std::string directory;                 // working directory
    std::optional<rlim_t> address_space;   // RLIMIT_AS in bytes
    std::optional<rlim_t> file_size;       // RLIMIT_FSIZE in bytes
    bool file_size_signal_ignored = true;  // with file_size: SIGXFSZ ignored when the program starts
    std::vector<int> ignored_signals;      // ignored when the program starts, as nohup does
    std::optional<mode_t> umask_value;
    bool remove_directory_first = false;   // run in a working directory that no longer exists
    bool use_wrapper = true;               // honour PLOMWAVE_TEST_WRAPPER (for example valgrind)
    std::string console_device;            // standard output goes here instead, for example /dev/full
    std::optional<int> closed_descriptor;  // this standard descriptor is closed when the program starts
    std::vector<std::string> environment;  // NAME=value settings that replace or add to the usual ones
    bool output_to_closed_pipe = false;    // standard output is a pipe that nobody reads any more
    int deadline_seconds = 0;              // where more than 0: the run is killed after so long
    std::optional<uid_t> user_id;          // run as this account (with group_id), by setpriv
    gid_t group_id = 0;
};

struct RunResult {
    std::string output;  // standard output, as bytes
    std::string errors;  // standard error, as bytes
    int status;          // exit status, or 128 + signal number
};

struct TemporaryDirectory;

RunResult run_program(const RunSetup& setup);

// plomclips with the arguments, run in the directory, with the environment's settings added,
// killed after deadline_seconds where more than 0.
RunResult run_plomclips(const TemporaryDirectory& work, const std::vector<std::string>& args,
                        Console console = Console::shift_jis, const std::vector<std::string>& environment = {},
                        int deadline_seconds = 0);

// Starts the program with the given descriptors as its standard streams and returns at
// once; the caller waits for it.
pid_t start_program(const RunSetup& setup, int input, int output, int errors);

// Replaces the process with the command, in the given environment; in a child after fork.
[[noreturn]] void exec_command(std::vector<std::string> command, std::vector<std::string> environment);

// The exit status from waitpid's status, or 128 + signal number.
int exit_status(int wait_status);

// The programs under test are the Windows build, under Wine.
bool testing_windows();

// The Windows build's directory; empty when testing the Linux build.
std::string windows_build();

// The command that starts a program: its binary, or wine and its .exe.
std::vector<std::string> program_command(const std::string& program, Console console = Console::shift_jis);

// The Linux build's binary of a program, whichever build is under test.
std::string linux_program(const std::string& program);

// The environment the programs run in.
std::vector<std::string> program_environment(Console console = Console::shift_jis);

// The UTF-8 text as code page 932 bytes, converted by the C library's iconv.
std::string to_cp932(const std::string& utf8);

// What a console of the given encoding shows for the UTF-8 text.
std::string console_bytes(const std::string& utf8, Console console);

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

// Waits until path lies on another device than folder_device, as it does once the FUSE
// server has mounted its file system: an empty text then; else why not (the server ended,
// or 20 seconds passed).
std::string wait_for_mount(pid_t server, const std::string& path, dev_t folder_device);

// A command is on PATH.
bool have_program(const std::string& name);

// What a command run by sh prints on its standard output; its exit status in status where given.
std::string shell_output(const std::string& command, int* status = nullptr);

// The 44-byte header of 8-bit mono PCM, as the format lays it out.
std::string wave_header(uint32_t data_size, uint32_t sample_rate = 11025);

// An earlier out.wav, which a failed or interrupted run must leave as it was.
inline const std::string EARLIER_CUT = "an earlier out.wav that must survive";

// Signed 8-bit source bytes as the unsigned samples of a WAVE file: -128..127 moved up by 128.
std::string unsigned_samples(const std::string& source);

// A source file of the given length with a repeating pattern, so that every offset differs.
std::string pattern_bytes(size_t length);

// What a terminal shows of the bytes: control sequences and carriage returns dropped. Wine's
// console host draws a blank as a cursor movement, so on its terminal blanks are dropped
// (drop_blanks) from both sides of every comparison.
std::string visible(const std::string& bytes, bool drop_blanks);

// A line of a 100 Hz square wave at 11025 samples a second: where it starts, how many
// samples it lasts, and its amplitude.
struct Burst {
    size_t start;
    size_t length;
    int amplitude;
};

// Bursts over digital silence, and clicks of three samples: sources whose lines are known.
std::string burst_source(size_t length, const std::vector<Burst>& bursts, const std::vector<size_t>& clicks = {});

inline void PrintTo(Console console, std::ostream* out) { *out << (console == Console::utf8 ? "UTF-8" : "Shift-JIS"); }

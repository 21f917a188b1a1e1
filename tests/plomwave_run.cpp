/*
 * Runs a command-line program as a child process, gives it a controlled setting and collects its
 * output, errors and exit status as bytes. run_program calls run_once, which puts the standard
 * streams on files in a temporary directory and leaves fork and exec to start_program. That
 * function's child applies the setup's limits, signals and directory before exec_command replaces
 * it. PLOMWAVE_WINDOWS_BUILD, read anew at each call, switches between a native binary and Wine,
 * and changes both the command and the environment. The rest prepares inputs and expected bytes:
 * files, encodings, sample patterns and WAVE headers.
 */
#include "tests/plomwave_run.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Splits at white space only: quotes are not understood, so a wrapper's argument cannot contain a
// blank.
std::vector<std::string> split_words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

// Ends a forked child whose preparation failed. write and _exit bypass the stream buffers and exit
// handlers copied from the parent, which would otherwise flush or run a second time. A test sees
// this as status 127.
[[noreturn]] void child_fails(const char* what) {
    const std::string message = std::string("test harness: ") + what + "\n";
    (void)!write(2, message.data(), message.size());
    _exit(127);
}

}  // namespace

bool testing_windows() { return !windows_build().empty(); }

std::string windows_build() {
    const char* directory = std::getenv("PLOMWAVE_WINDOWS_BUILD");
    return directory != nullptr ? directory : "";
}

std::vector<std::string> program_command(const std::string& program, Console console) {
    if (!testing_windows()) return {std::string(PROGRAM_DIRECTORY) + "/" + program};
    // The copy in utf8/ has a manifest that asks Windows for the UTF-8 code page.
    return {"wine", windows_build() + (console == Console::utf8 ? "/utf8/" : "/") + program + ".exe"};
}

std::string linux_program(const std::string& program) { return std::string(PROGRAM_DIRECTORY) + "/" + program; }

// Built from nothing rather than from the test's own environment, so a developer's locale or other
// settings cannot change a run. Only the variables named here pass through.
std::vector<std::string> program_environment(Console console) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
    if (!testing_windows()) {
        environment.push_back(console == Console::utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
        return environment;
    }
    // A Japanese locale gives Wine the ANSI code page 932 of a Japanese Windows.
    environment.push_back("LC_ALL=ja_JP.UTF-8");
    // Wine's own debug messages would otherwise land in the run's standard error, which tests
    // compare and wine_gave_up expects to be empty.
    environment.push_back("WINEDEBUG=-all");
    const char* prefix = std::getenv("WINEPREFIX");
    environment.push_back("WINEPREFIX=" + (prefix != nullptr ? std::string(prefix) : windows_build() + "/wine-prefix"));
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
    return environment;
}

// Takes both lists by value because the pointer arrays point into these strings, which must stay
// unchanged until the exec. The command needs at least one word, since argv[0] names the program.
void exec_command(std::vector<std::string> command, std::vector<std::string> environment) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    // The exec functions find the end of each array by its null pointer.
    argv.push_back(nullptr);
    std::vector<char*> settings;
    for (std::string& setting : environment) settings.push_back(setting.data());
    settings.push_back(nullptr);
    // The program is looked up in the PATH of the calling process, not in the one in settings. The
    // call returns only when it fails.
    execvpe(argv[0], argv.data(), settings.data());
    child_fails("exec");
}

// Expects the status of a process that has ended: an exit with 3 gives 3, an end by SIGKILL (9)
// gives 137.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The command grows from the outside in: setpriv, the wrapper, the program, its arguments. With
// user 1000, group 0, the wrapper "valgrind -q" and the argument 4 it is setpriv --reuid=1000
// --regid=0 --clear-groups -- valgrind -q, then the program's path and 4. Each preparation in the
// child that is checked ends it through child_fails, so it never returns into the test's code.
pid_t start_program(const RunSetup& setup, int input, int output, int errors) {
    std::vector<std::string> command;
    if (setup.user_id) {
        // The account changes only when setpriv itself runs, after the exec. The chdir, rmdir and
        // limits below still happen under the test's own account.
        command = {"setpriv", "--reuid=" + std::to_string(*setup.user_id), "--regid=" + std::to_string(setup.group_id),
                   "--clear-groups", "--"};
    }
    const char* wrapper = std::getenv("PLOMWAVE_TEST_WRAPPER");
    if (setup.use_wrapper && wrapper != nullptr && !testing_windows()) {
        const std::vector<std::string> words = split_words(wrapper);
        command.insert(command.end(), words.begin(), words.end());
    }
    const std::vector<std::string> program = program_command(setup.program, setup.console);
    command.insert(command.end(), program.begin(), program.end());
    command.insert(command.end(), setup.args.begin(), setup.args.end());

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child != 0) return child;
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) child_fails("dup2");
    // After dup2, which would open the number again. With descriptor 2 closed, a later child_fails
    // shows only as status 127.
    if (setup.closed_descriptor) close(*setup.closed_descriptor);
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) child_fails("chdir");
    // The child already stands in the directory, and Linux lets a process remove its working
    // directory. It must be empty, and its path absolute, since it is resolved here from inside
    // the directory.
    if (setup.remove_directory_first && rmdir(setup.directory.c_str()) != 0) child_fails("rmdir");
    if (setup.umask_value) umask(*setup.umask_value);
    if (setup.address_space) {
        const rlimit limit{*setup.address_space, *setup.address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) child_fails("RLIMIT_AS");
    }
    // Every signal at its default action, whatever the test runner ignores, but those the
    // setup ignores.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
    // Must follow the loop above, which would set these back to their default action.
    for (const int signal_number : setup.ignored_signals) signal(signal_number, SIG_IGN);
    // A program ended by a signal leaves no core file in the test's directories.
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) child_fails("RLIMIT_CORE");
    if (setup.file_size) {
        // With the signal ignored, a write past the limit fails with an error the program can
        // handle; at its default action the signal ends the program.
        if (setup.file_size_signal_ignored) signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*setup.file_size, *setup.file_size};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fails("RLIMIT_FSIZE");
    }
    std::vector<std::string> environment = program_environment(setup.console);
    for (const std::string& setting : setup.environment) {
        // The name keeps its '=', so that a setting for PATH does not also remove a variable whose
        // name merely begins with PATH.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(environment, [&](const std::string& usual) { return usual.rfind(name, 0) == 0; });
        environment.push_back(setting);
    }
    exec_command(command, environment);
}

// The input stays empty, so a read from standard input meets the end of the file at once.
RunResult run_plomclips(const TemporaryDirectory& work, const std::vector<std::string>& args, Console console,
                        const std::vector<std::string>& environment, int deadline_seconds) {
    RunSetup setup;
    setup.program = "plomclips";
    setup.args = args;
    setup.directory = work.path;
    setup.console = console;
    setup.environment = environment;
    setup.deadline_seconds = deadline_seconds;
    return run_program(setup);
}

namespace {

// The streams are files rather than pipes, so a program that prints much never blocks on a full
// pipe and the parent need not read while it waits.
RunResult run_once(const RunSetup& setup) {
    // Apart from the setup's working directory, so these files do not appear when a test lists
    // that directory.
    TemporaryDirectory io;
    const std::string input_path = io.file("input");
    const std::string output_path = io.file("output");
    const std::string errors_path = io.file("errors");
    write_file(input_path, setup.input);
    const std::string& console = setup.console_device.empty() ? output_path : setup.console_device;
    // Close-on-exec keeps this number out of the program; the copy that dup2 makes on descriptor 0
    // stays open.
    const int input = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    int output = -1;
    if (setup.output_to_closed_pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        // Closed before the fork, so no process holds the reading end and every write to the pipe
        // fails.
        close(ends[0]);
        output = ends[1];
    } else {
        output = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || output < 0 || errors < 0) throw std::runtime_error("cannot open the run's files");
    const pid_t child = start_program(setup, input, output, errors);
    close(input);
    close(output);
    close(errors);
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.deadline_seconds);
    // Polls every 5 ms. Past the deadline it kills the child but keeps looping until waitpid has
    // collected it, so no dead process is left behind; the status is then 137.
    while (setup.deadline_seconds > 0 && waitpid(child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (setup.deadline_seconds == 0 && waitpid(child, &wait_status, 0) != child) {
        throw std::runtime_error("waitpid failed");
    }
    RunResult result;
    // What went to a device or to the closed pipe cannot be read back, so the output is reported
    // empty.
    result.output = setup.console_device.empty() && !setup.output_to_closed_pipe ? read_file(output_path) : "";
    result.errors = read_file(errors_path);
    result.status = exit_status(wait_status);
    return result;
}

// Now and then, under load, wine itself gives up before the program starts: status 1, not a
// byte written, in a few milliseconds, where a run of the program takes a tenth of a second
// and every failure of it says why. Such a start is made again, and said on the test's errors.
constexpr auto WINE_GAVE_UP_WITHIN = std::chrono::milliseconds(30);
// Counts all starts, the first included: at most two repeats, and the third result is returned
// whatever it is.
constexpr int WINE_STARTS = 3;

bool wine_gave_up(const RunResult& result, std::chrono::steady_clock::duration took) {
    return testing_windows() && result.status == 1 && result.output.empty() && result.errors.empty() &&
           took < WINE_GAVE_UP_WITHIN;
}

}  // namespace

RunResult run_program(const RunSetup& setup) {
    for (int start = 1;; ++start) {
        // The measured time covers all of run_once, its file handling included.
        const auto began = std::chrono::steady_clock::now();
        RunResult result = run_once(setup);
        if (start == WINE_STARTS || !wine_gave_up(result, std::chrono::steady_clock::now() - began)) return result;
        std::cerr << "wine ended with status 1 before " << setup.program << ".exe started; starting it again\n";
    }
}

std::string to_cp932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    std::string input = utf8;
    // Room enough in every case: a character takes at most two bytes in CP932 and at least one in
    // UTF-8.
    std::string output(input.size() * 2 + 16, '\0');
    char* in = input.data();
    size_t in_left = input.size();
    char* out = output.data();
    size_t out_left = output.size();
    const size_t converted = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    // Also reached for a character that CP932 lacks: the text is refused rather than altered.
    if (converted == static_cast<size_t>(-1) || in_left != 0) throw std::runtime_error("iconv failed");
    // Cuts off the unused room. A three-byte kana starts with 22 bytes of room, uses 2 and leaves
    // 20, so the size becomes 2.
    output.resize(output.size() - out_left);
    return output;
}

std::string console_bytes(const std::string& utf8, Console console) {
    return console == Console::utf8 ? utf8 : to_cp932(utf8);
}

TemporaryDirectory::TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plomwave-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern, so path can be taken only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which in a destructor
    // would end the whole test program.
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a failed write, which the stream's destructor would swallow. A
    // failed open is caught by the same check.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // missing.
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // The iterator gives names in no fixed order; sorted, they can be compared with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// folder_device must be taken before the mount, or the comparison can never see a change.
std::string wait_for_mount(pid_t server, const std::string& path, dev_t folder_device) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        struct stat file {};
        if (stat(path.c_str(), &file) == 0 && file.st_dev != folder_device) return "";
        int status = 0;
        // This collects a server that has ended, so the caller must not wait for it again.
        if (waitpid(server, &status, WNOHANG) != 0)
            return "the file system ended: " + std::to_string(exit_status(status));
        if (std::chrono::steady_clock::now() > deadline) return "the file system did not mount";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool have_program(const std::string& name) {
    // The name goes into the shell line as it is, so it must be a plain word.
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string shell_output(const std::string& command, int* status) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, so the command can finish its printing and is not cut off.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int wait_status = pclose(pipe);
    if (status != nullptr) *status = exit_status(wait_status);
    return output;
}

std::string pattern_bytes(size_t length) {
    std::string bytes(length, '\0');
    // Since 7 is odd, all 256 byte values occur once before the pattern repeats: 3, 10, 17, and at
    // i = 37 262 wraps to 6. A shift by fewer than 256 bytes therefore shows.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

std::string visible(const std::string& bytes, bool drop_blanks) {
    std::string shown;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Steps over ESC and '[', then on to the final byte, which the for loop's own
            // increment passes: ESC [ 3 1 m A leaves A. A sequence cut off by the end of the text
            // is dropped.
            i += 2;
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
            continue;
        }
        if (bytes[i] == '\r' || (drop_blanks && bytes[i] == ' ')) continue;
        shown += bytes[i];
    }
    return shown;
}

// Each burst and each click's three samples must fit within length; nothing is checked here.
// Clicks are written last, so they replace burst samples at the same place.
std::string burst_source(size_t length, const std::vector<Burst>& bursts, const std::vector<size_t>& clicks) {
    std::string samples(length, '\0');
    for (const Burst& burst : bursts) {
        for (size_t i = 0; i < burst.length; ++i) {
            // 55 samples up and 55 down make a period of 110, and 11025 / 110 is about 100 Hz. The
            // amplitude must fit a signed byte, so 127 at most.
            samples[burst.start + i] = static_cast<char>((i / 55) % 2 == 0 ? burst.amplitude : -burst.amplitude);
        }
    }
    for (const size_t click : clicks) {
        samples[click] = static_cast<char>(100);
        samples[click + 1] = static_cast<char>(-100);
        samples[click + 2] = static_cast<char>(60);
    }
    return samples;
}

std::string unsigned_samples(const std::string& source) {
    std::string result;
    // The cast to signed char gives the same result whether or not plain char is signed: -128
    // becomes 0, silence 0 becomes 128, 127 becomes 255.
    for (char byte : source) result += static_cast<char>(static_cast<signed char>(byte) + 128);
    return result;
}

namespace {

// Lowest byte first: 11025 is 0x2B11, so four bytes are 11 2B 00 00. size may be at most 4, the
// width of value.
std::string little_endian(uint32_t value, int size) {
    std::string result;
    for (int i = 0; i < size; ++i) result += static_cast<char>((value >> (8 * i)) & 0xFF);
    return result;
}

}  // namespace

std::string wave_header(uint32_t data_size, uint32_t sample_rate) {
    // The RIFF size leaves out its own field and the tag before it: 44 - 8 = 36 bytes of header
    // plus the data, so 46 for ten samples. The rate appears twice, as samples and as bytes a
    // second, which are equal at one byte a sample.
    return "RIFF" + little_endian(data_size + 36, 4) + "WAVE" + "fmt " + little_endian(16, 4) + little_endian(1, 2) +
           little_endian(1, 2) + little_endian(sample_rate, 4) + little_endian(sample_rate, 4) + little_endian(1, 2) +
           little_endian(8, 2) + "data" + little_endian(data_size, 4);
}

#include "tests/plomwave_run.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

[[noreturn]] void child_fails(const char* what) {
    const std::string message = std::string("test harness: ") + what + "\n";
    (void)!write(2, message.data(), message.size());
    _exit(127);
}

}  // namespace

const char* plomwave_binary() { return PLOMWAVE_BINARY; }

RunResult run_plomwave(const RunSetup& setup) {
    TemporaryDirectory io;
    const std::string input_path = io.file("input");
    const std::string output_path = io.file("output");
    const std::string errors_path = io.file("errors");
    write_file(input_path, setup.input);

    std::vector<std::string> command;
    const char* wrapper = std::getenv("PLOMWAVE_TEST_WRAPPER");
    if (setup.use_wrapper && wrapper != nullptr) command = split_words(wrapper);
    command.push_back(plomwave_binary());
    command.insert(command.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string locale_setting = "LC_ALL=" + setup.locale;
    const std::string path_setting = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::vector<char*> environment = {const_cast<char*>(locale_setting.c_str()),
                                      const_cast<char*>(path_setting.c_str()), nullptr};

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int input = open(input_path.c_str(), O_RDONLY);
        const std::string& console = setup.console_device.empty() ? output_path : setup.console_device;
        const int output = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || errors < 0) child_fails("cannot open the run's files");
        if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) child_fails("dup2");
        if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) child_fails("chdir");
        if (setup.remove_directory_first && rmdir(setup.directory.c_str()) != 0) child_fails("rmdir");
        if (setup.umask_value) umask(*setup.umask_value);
        if (setup.address_space) {
            const rlimit limit{*setup.address_space, *setup.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) child_fails("RLIMIT_AS");
        }
        if (setup.file_size) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*setup.file_size, *setup.file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fails("RLIMIT_FSIZE");
        }
        execvpe(argv[0], argv.data(), environment.data());
        child_fails("exec");
    }
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");
    RunResult result;
    result.output = setup.console_device.empty() ? read_file(output_path) : "";
    result.errors = read_file(errors_path);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

std::string to_cp932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    std::string input = utf8;
    std::string output(input.size() * 2 + 16, '\0');
    char* in = input.data();
    size_t in_left = input.size();
    char* out = output.data();
    size_t out_left = output.size();
    const size_t converted = iconv(converter, &in, &in_left, &out, &out_left);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1) || in_left != 0) throw std::runtime_error("iconv failed");
    output.resize(output.size() - out_left);
    return output;
}

std::string console_bytes(const std::string& utf8, const std::string& locale) {
    return locale.find("UTF-8") != std::string::npos ? utf8 : to_cp932(utf8);
}

TemporaryDirectory::TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plomwave-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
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
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool have_program(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string pattern_bytes(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

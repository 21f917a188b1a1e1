// A person at a terminal, or a script at the other end of two pipes: each prompt must be
// on the screen before the tool waits for its answer, or the person would sit in front of
// a blank line and the script would wait for ever.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/plomwave_run.h"

namespace {

// Long enough for Wine's console host, which may spend ten seconds over the first key while
// it starts the desktop that takes the keyboard.
constexpr int QUIET_MILLISECONDS = 30000;

// Reads what the terminal shows next into screen; false once the tool has gone, or has
// been quiet for a long while.
bool read_more(int from_tool, std::string& screen) {
    pollfd ready{from_tool, POLLIN, 0};
    if (poll(&ready, 1, QUIET_MILLISECONDS) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(from_tool, chunk, sizeof chunk);
    if (got <= 0) return false;
    screen.append(chunk, static_cast<size_t>(got));
    return true;
}

// Reads until the text appears on the screen after position. Returns the position just
// past the text in what the screen shows, or npos if it never came.
size_t wait_for(int from_tool, std::string& screen, size_t position, const std::string& text, bool drop_blanks) {
    const std::string wanted = visible(text, drop_blanks);
    for (;;) {
        const size_t found = visible(screen, drop_blanks).find(wanted, position);
        if (found != std::string::npos) return found + wanted.size();
        if (!read_more(from_tool, screen)) return std::string::npos;
    }
}

struct Step {
    std::string prompt;  // how the screen ends before the answer is typed
    std::string answer;
};

struct Session {
    pid_t child = -1;
    int from_tool = -1;
    int to_tool = -1;
};

[[noreturn]] void exec_plomwave(const std::string& directory, Console console, const std::vector<std::string>& args) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<std::string> command = program_command("plomwave", console);
    command.insert(command.end(), args.begin(), args.end());
    exec_command(command, program_environment(console));
}

Session start_on_terminal(const std::string& directory, const std::vector<std::string>& args = {}) {
    Session session;
    int terminal = -1;
    session.child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (session.child == 0 && testing_windows()) {
        // Wine's console host reads the keys itself, as a raw terminal gives them, so the
        // Enter key is a carriage return; it puts the terminal in that state only once the
        // program first reads, and keys typed earlier would pass the line discipline.
        termios settings {};
        if (tcgetattr(0, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(0, TCSANOW, &settings);
        }
    }
    // Windows writes a console window in UTF-16 whatever the code page, and Wine shows it
    // on the terminal in UTF-8: the program with code page 932 must show UTF-8 there.
    if (session.child == 0) exec_plomwave(directory, testing_windows() ? Console::shift_jis : Console::utf8, args);
    session.from_tool = terminal;
    session.to_tool = dup(terminal);
    return session;
}

Session start_on_pipes(const std::string& directory) {
    Session session;
    int answers[2];
    int console[2];
    if (pipe(answers) != 0 || pipe(console) != 0) return session;
    session.child = fork();
    if (session.child == 0) {
        if (dup2(answers[0], 0) < 0 || dup2(console[1], 1) < 0) _exit(127);
        close(answers[1]);
        close(console[0]);
        exec_plomwave(directory, Console::utf8, {});
    }
    close(answers[0]);
    close(console[1]);
    session.from_tool = console[0];
    session.to_tool = answers[1];
    return session;
}

// Answers each step's prompt once it is shown, then waits for the end text and the end of
// the program; the program's exit status, or -1 where a prompt never came.
int answer_prompts(const Session& session, const std::vector<Step>& steps, const std::string& end_text,
                   bool drop_blanks, std::string& screen) {
    size_t position = 0;
    for (const Step& step : steps) {
        position = wait_for(session.from_tool, screen, position, step.prompt, drop_blanks);
        EXPECT_NE(std::string::npos, position) << "never shown: " << step.prompt << "\nscreen:\n" << screen;
        if (position == std::string::npos) break;
        // Nothing may follow the prompt before the answer: the tool is waiting.
        const std::string shown = visible(screen, drop_blanks);
        EXPECT_EQ(shown.size(), position) << shown.substr(position);
        EXPECT_EQ(static_cast<ssize_t>(step.answer.size()),
                  write(session.to_tool, step.answer.data(), step.answer.size()));
    }
    if (position != std::string::npos) {
        EXPECT_NE(std::string::npos, wait_for(session.from_tool, screen, position, end_text, drop_blanks)) << screen;
    }
    // Read on until the tool has gone, so that whatever it says last is seen too.
    while (read_more(session.from_tool, screen)) {
    }
    close(session.from_tool);
    close(session.to_tool);
    int status = 0;
    if (waitpid(session.child, &status, 0) != session.child) return -1;
    return exit_status(status);
}

class Prompts : public testing::TestWithParam<const char*> {};

TEST_P(Prompts, EachIsShownBeforeTheToolWaits) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(30000));
    const bool terminal = std::string(GetParam()) == "Terminal";
    const Session session = terminal ? start_on_terminal(work.path) : start_on_pipes(work.path);
    ASSERT_GT(session.child, 0);
    // A terminal turns the Enter key's carriage return into a line feed, or Windows does.
    const std::string enter = terminal ? "\r" : "\n";
    std::string screen;
    const int status = answer_prompts(session,
                                      {
                                          {"ゲント:6 ボルゾン:7 > ", "4" + enter},
                                          {"入らない : 0  入る : 1 > ", "1" + enter},
                                          {"(0 から 205078 まで) > ", "4410" + enter},
                                          {"(0 から 200668 まで) > ", "22050" + enter},
                                      },
                                      "完了", terminal && testing_windows(), screen);
    EXPECT_EQ(0, status) << "screen:\n" << screen;
}

// A console window is written in UTF-16, so a path in a script that Shift-JIS lacks shows
// as it is, though the program runs with code page 932.
TEST(ConsoleWindow, ShowsAPathInAnyScript) {
    if (!testing_windows()) GTEST_SKIP() << "Windows console";
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("음성").c_str(), 0755));
    write_file(work.file("음성/SE04_01.bin"), pattern_bytes(100));
    const Session session = start_on_terminal(work.path, {"음성\\", "4"});
    ASSERT_GT(session.child, 0);
    std::string screen;
    const int status = answer_prompts(session, {{"(0 から 205078 まで) > ", "0\r"}, {"(0 から 205078 まで) > ", "10\r"}},
                                      "file  음성\\SE04_01.bin を読んでいます。", true, screen);
    EXPECT_EQ(0, status) << "screen:\n" << screen;
    EXPECT_EQ(54u, read_file(work.file("out.wav")).size());
}

INSTANTIATE_TEST_SUITE_P(Ways, Prompts, testing::Values("Terminal", "Pipes"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

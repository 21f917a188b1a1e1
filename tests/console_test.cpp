// A person at a terminal, or a script at the other end of two pipes: each prompt must be
// on the screen before the tool waits for its answer, or the person would sit in front of
// a blank line and the script would wait for ever.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/plomwave_run.h"

namespace {

constexpr int QUIET_MILLISECONDS = 10000;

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

// Reads until the text appears after position. Returns the position just past the text,
// or npos if it never came.
size_t wait_for(int from_tool, std::string& screen, size_t position, const std::string& text) {
    for (;;) {
        const size_t found = screen.find(text, position);
        if (found != std::string::npos) return found + text.size();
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

[[noreturn]] void exec_plomwave(const std::string& directory) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    char locale[] = "LC_ALL=C.UTF-8";
    char* environment[] = {locale, nullptr};
    execle(plomwave_binary(), "plomwave", static_cast<char*>(nullptr), environment);
    _exit(127);
}

Session start_on_terminal(const std::string& directory) {
    Session session;
    int terminal = -1;
    session.child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (session.child == 0) exec_plomwave(directory);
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
        exec_plomwave(directory);
    }
    close(answers[0]);
    close(console[1]);
    session.from_tool = console[0];
    session.to_tool = answers[1];
    return session;
}

class Console : public testing::TestWithParam<const char*> {};

TEST_P(Console, EachPromptIsShownBeforeTheToolWaits) {
    TemporaryDirectory work;
    write_file(work.file("SE04_01.bin"), pattern_bytes(30000));
    const bool terminal = std::string(GetParam()) == "Terminal";
    const Session session = terminal ? start_on_terminal(work.path) : start_on_pipes(work.path);
    ASSERT_GT(session.child, 0);
    const std::vector<Step> steps = {
        {"ゲント:6 ボルゾン:7 > ", "4\n"},
        {"入らない : 0  入る : 1 > ", "1\n"},
        {"(0 から 205078 まで) > ", "4410\n"},
        {"(0 から 200668 まで) > ", "22050\n"},
    };
    std::string screen;
    size_t position = 0;
    for (const Step& step : steps) {
        position = wait_for(session.from_tool, screen, position, step.prompt);
        ASSERT_NE(std::string::npos, position) << "never shown: " << step.prompt << "\nscreen:\n" << screen;
        // Nothing may follow the prompt before the answer: the tool is waiting.
        EXPECT_EQ(screen.size(), position) << screen.substr(position);
        ASSERT_EQ(static_cast<ssize_t>(step.answer.size()),
                  write(session.to_tool, step.answer.data(), step.answer.size()));
    }
    EXPECT_NE(std::string::npos, wait_for(session.from_tool, screen, position, "完了"));
    // Read on until the tool has gone, so that whatever it says last is seen too.
    while (read_more(session.from_tool, screen)) {
    }
    close(session.from_tool);
    close(session.to_tool);
    int status = 0;
    ASSERT_EQ(session.child, waitpid(session.child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\nscreen:\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(Ways, Console, testing::Values("Terminal", "Pipes"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

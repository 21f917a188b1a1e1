// Two local accounts and a folder that both may write, sticky as /tmp is: what another
// user leaves or swaps there never hangs a run, takes its page or has it write into a file
// that is not its output. The accounts are made by the test (useradd) and the programs run
// as them (setpriv); without the rights for that, as a user that is not root, the tests
// that need them are skipped. Two drops at once, which need no second account, too.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/plomwave_run.h"

namespace {

using namespace expected_clips;

// A local account of its own for one test, removed with it.
struct Account {
    explicit Account(const std::string& role) : name("plom" + role + std::to_string(getpid())) {}

    // Makes the account; false where it cannot be made. Tests that run at once may hold the
    // accounts' files locked for a moment: useradd is tried again then.
    bool make() {
        if (geteuid() != 0 || !have_program("useradd") || !have_program("setpriv")) return false;
        const std::string add = "useradd -M -U -s /usr/sbin/nologin " + name + " > /dev/null 2>&1";
        for (int attempt = 0; attempt < 50 && !made; ++attempt) {
            made = std::system(add.c_str()) == 0;
            if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!made) return false;
        const std::string ids = "id -u " + name + " && id -g " + name;
        std::FILE* pipe = popen(ids.c_str(), "r");
        unsigned long user = 0;
        unsigned long group = 0;
        const bool known = pipe != nullptr && std::fscanf(pipe, "%lu %lu", &user, &group) == 2;
        if (pipe != nullptr) pclose(pipe);
        user_id = static_cast<uid_t>(user);
        group_id = static_cast<gid_t>(group);
        return known;
    }
    ~Account() {
        const std::string remove = "userdel " + name + " > /dev/null 2>&1";
        if (made) (void)!std::system(remove.c_str());
    }
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Gives the account the file, a link itself rather than what it leads to.
    void owns(const std::string& path) const { EXPECT_EQ(0, lchown(path.c_str(), user_id, group_id)) << path; }

    // Becomes this account in a child process, for good.
    void become() const {
        if (setgroups(0, nullptr) != 0 || setresgid(group_id, group_id, group_id) != 0 ||
            setresuid(user_id, user_id, user_id) != 0) {
            _exit(127);
        }
    }

    std::string name;
    bool made = false;
    uid_t user_id = 0;
    gid_t group_id = 0;
};

// The roster's eight files in folder, each a second of silence with one burst whose place
// the row and the seed decide.
void write_medium(const std::string& folder, size_t seed) {
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    for (size_t row = 0; row < 8; ++row) {
        write_file(folder + "/SE0" + std::to_string(row) + "_01.bin",
                   burst_source(11025, {{1000 + 500 * row + 37 * seed, 3000, 90}}));
    }
}

// A line over digital silence, a roster file's source.
std::string source_with_one_line() { return burst_source(22050, {{5500, 4400, 64}}); }

// A stand-in for xdg-open in bin: it copies the file it is handed to opened_copy, so that
// what the browser would show is kept, and notes the path it was given in opened_path.
std::string stand_in_opener(const std::string& folder, const std::string& bin) {
    EXPECT_EQ(0, mkdir(bin.c_str(), 0755));
    // Wine's browser hands it a file:// address. The copy is made under another name and
    // then renamed, so that it is whole once it is there.
    write_file(bin + "/xdg-open", "#!/bin/sh\nfile=\"${1#file://}\"\ncp \"$file\" '" + folder +
                                      "/opened_copy.part' && printf '%s' \"$file\" > '" + folder +
                                      "/opened_path' && mv '" + folder + "/opened_copy.part' '" + folder +
                                      "/opened_copy'\n");
    EXPECT_EQ(0, chmod((bin + "/xdg-open").c_str(), 0755));
    const char* path = std::getenv("PATH");
    return "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// The path that a run says it wrote the page to.
std::string page_path_said(const std::string& output) {
    const std::string written = page_written("");
    const size_t end = output.rfind(written);
    if (end == std::string::npos) return "";
    const size_t start = output.rfind('\n', end) == std::string::npos ? 0 : output.rfind('\n', end) + 1;
    return output.substr(start, end - start);
}

class SharedFolder : public testing::Test {
  protected:
    void SetUp() override {
        if (testing_windows())
            GTEST_SKIP() << "POSIX accounts and sticky folders; Wine runs for its prefix's owner only";
        if (geteuid() != 0) GTEST_SKIP() << "making accounts needs root (useradd, setpriv)";
        ASSERT_TRUE(attacker.make() && victim.make()) << "useradd or setpriv failed";
        ASSERT_EQ(0, chmod(work.path.c_str(), 0755));
        shared = work.file("shared");
        ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
        ASSERT_EQ(0, chmod(shared.c_str(), 01777));
        home = work.file("victim");
        ASSERT_EQ(0, mkdir(home.c_str(), 0755));
        victim.owns(home);
    }

    // What the victim runs, in folder.
    RunSetup victims_run(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder) const {
        RunSetup setup;
        setup.program = program;
        setup.args = args;
        setup.directory = folder;
        setup.console = Console::utf8;
        setup.user_id = victim.user_id;
        setup.group_id = victim.group_id;
        // A run that waits for what it should never wait for ends the test, not the suite.
        setup.deadline_seconds = 60;
        return setup;
    }

    // A file of the victim's own, in the victim's folder.
    std::string victims_file(const std::string& name, const std::string& bytes) const {
        const std::string path = home + "/" + name;
        write_file(path, bytes);
        victim.owns(path);
        return path;
    }

    Account attacker{"a"};
    Account victim{"v"};
    TemporaryDirectory work;
    std::string shared;
    std::string home;
};

struct LeftThingCase {
    const char* name;
};

void PrintTo(const LeftThingCase& thing, std::ostream* out) { *out << thing.name; }

class OtherUsersThing : public SharedFolder, public testing::WithParamInterface<LeftThingCase> {
  protected:
    // The attacker's thing at path: what it is, owned by the attacker.
    void leave(const std::string& path) {
        const std::string kind = GetParam().name;
        if (kind == "Fifo") {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
            // The attacker reads it: a page written into it would be theirs.
            readers.push_back(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_GE(readers.back(), 0);
        } else if (kind == "File") {
            write_file(path, "the attacker's page");
            ASSERT_EQ(0, chmod(path.c_str(), 0666));
        } else if (kind == "Directory") {
            ASSERT_EQ(0, mkdir(path.c_str(), 0777));
        } else if (kind == "Socket") {
            sockets.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(0, bind(sockets.back(), reinterpret_cast<sockaddr*>(&address), sizeof address));
            ASSERT_EQ(0, listen(sockets.back(), 1));
        } else {
            ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
        }
        attacker.owns(path);
    }

    void TearDown() override {
        for (const int descriptor : readers) {
            // Nothing ever reached the attacker's FIFO.
            char byte = 0;
            EXPECT_EQ(0, read(descriptor, &byte, 1));
            close(descriptor);
        }
        for (const int descriptor : sockets) close(descriptor);
    }

    std::vector<int> readers;
    std::vector<int> sockets;
};

// A drop of the CD puts its page in a new folder of the victim's own: neither the old fixed
// name nor a guessed new one, whatever another user left there, hangs the run, fails it,
// swallows the page or hands the browser a page the victim did not write.
TEST_P(OtherUsersThing, AtThePagesNameChangesNothingForADrop) {
    leave(shared + "/plomclips.html");
    const std::string guessed = shared + "/plomclips-000000";
    ASSERT_EQ(0, mkdir(guessed.c_str(), 0777));
    attacker.owns(guessed);
    leave(guessed + "/plomclips.html");
    write_medium(home + "/cd", 0);
    const std::string opener = stand_in_opener(home, home + "/bin");
    RunSetup expected = victims_run("plomclips", {"cd", "--page", "expected.html"}, home);
    ASSERT_EQ(0, run_program(expected).status);
    RunSetup drop = victims_run("plomclips", {"cd"}, home);
    drop.environment = {opener, "TMPDIR=" + shared};
    const RunResult run = run_program(drop);
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    const std::string page = page_path_said(run.output);
    const std::string folder = page.substr(0, page.rfind('/'));
    EXPECT_EQ(shared + "/plomclips-", folder.substr(0, folder.size() - 6)) << page;
    EXPECT_NE(guessed, folder);
    struct stat info {};
    ASSERT_EQ(0, lstat(folder.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(victim.user_id, info.st_uid);
    EXPECT_EQ(0700u, info.st_mode & 07777);
    const std::string expected_page = read_file(home + "/expected.html");
    EXPECT_EQ(expected_page, read_file(page));
    EXPECT_EQ(page, read_file(home + "/opened_path"));
    EXPECT_EQ(expected_page, read_file(home + "/opened_copy"));
    // The attacker's things are as they were.
    for (const std::string& left : {shared + "/plomclips.html", guessed + "/plomclips.html"}) {
        ASSERT_EQ(0, lstat(left.c_str(), &info)) << left;
        EXPECT_EQ(attacker.user_id, info.st_uid) << left;
        if (std::string(GetParam().name) == "File") {
            EXPECT_EQ("the attacker's page", read_file(left));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherUsersThing,
                         testing::Values(LeftThingCase{"Fifo"}, LeftThingCase{"File"}, LeftThingCase{"Directory"},
                                         LeftThingCase{"Socket"}, LeftThingCase{"LinkToDevZero"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An output name that the attacker's own FIFO holds, writable by the victim, with no one
// reading it: the run is refused at once, never waiting for a reader.
TEST_F(SharedFolder, OtherUsersFifoAtAnOutputNeverHangsARun) {
    write_file(shared + "/SE04_01.bin", pattern_bytes(30000));
    victim.owns(shared + "/SE04_01.bin");
    for (const char* name : {"/out.wav", "/labels.txt"}) {
        ASSERT_EQ(0, mkfifo((shared + name).c_str(), 0666));
        // Whatever the umask made of it: the victim may open it for writing.
        ASSERT_EQ(0, chmod((shared + name).c_str(), 0666));
        attacker.owns(shared + name);
    }
    RunSetup plomwave = victims_run("plomwave", {"4"}, shared);
    plomwave.input = "0\n22050\n";
    plomwave.console = Console::shift_jis;
    const RunResult cut = run_program(plomwave);
    EXPECT_EQ(1, cut.status);
    EXPECT_NE(std::string::npos, cut.output.find(to_cp932(expected::OTHERS_OUTPUT + expected::WRITE_ERROR)))
        << cut.output;
    const RunResult labels = run_program(victims_run("plomclips", {"SE04_01.bin", "--labels", "labels.txt"}, shared));
    EXPECT_EQ(1, labels.status);
    EXPECT_EQ(others_entry("labels.txt"), labels.errors);
}

// Where the attack is made: root's sticky shared folder (as /tmp), a sticky folder that
// the attacker owns, or the attacker's folder that anyone may write into, not sticky.
enum class Place { roots_sticky, attackers_sticky, attackers_open };

// What the attacker leaves at the output's name.
enum class Left {
    link_to_victims_file,
    link_to_victims_device,  // a loop device that the victim owns, where the test runs as root
    fifo_with_reader,
    fifo_without_reader,
    link_to_victims_folder,
    attackers_folder,
};

struct AttackCase {
    const char* name;
    Place place;
    Left left;
    std::string at;  // the name the attacker's thing has, in the place
    std::string program;
    std::vector<std::string> args;  // run in the place
    std::string said;               // UTF-8: in plomwave's output, or all of plomclips' errors
};

void PrintTo(const AttackCase& attack, std::ostream* out) { *out << attack.name; }

const std::vector<AttackCase> ATTACK_CASES = {
    {"PlomwaveThroughALinkToTheVictimsFile",
     Place::roots_sticky,
     Left::link_to_victims_file,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PlomwaveThroughALinkInTheAttackersStickyFolder",
     Place::attackers_sticky,
     Left::link_to_victims_file,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PlomwaveThroughALinkInTheAttackersOpenFolder",
     Place::attackers_open,
     Left::link_to_victims_file,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PlomwaveThroughALinkToTheVictimsDevice",
     Place::roots_sticky,
     Left::link_to_victims_device,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PlomwaveIntoAFifoWithAReader",
     Place::roots_sticky,
     Left::fifo_with_reader,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PlomwaveIntoAFifoWithoutAReader",
     Place::attackers_sticky,
     Left::fifo_without_reader,
     "out.wav",
     "plomwave",
     {"4"},
     expected::OTHERS_OUTPUT + expected::WRITE_ERROR},
    {"PageThroughALinkToTheVictimsDevice",
     Place::roots_sticky,
     Left::link_to_victims_device,
     "clips.html",
     "plomclips",
     {"SE04_01.bin", "--page", "clips.html"},
     others_entry("clips.html")},
    {"PageThroughALinkInTheAttackersStickyFolder",
     Place::attackers_sticky,
     Left::link_to_victims_device,
     "clips.html",
     "plomclips",
     {"SE04_01.bin", "--page", "clips.html"},
     others_entry("clips.html")},
    {"PageIntoAFifoWithAReaderThenOpened",
     Place::roots_sticky,
     Left::fifo_with_reader,
     "clips.html",
     "plomclips",
     {"SE04_01.bin", "--page", "clips.html", "--open"},
     others_entry("clips.html")},
    {"LabelsThroughALinkToTheVictimsFile",
     Place::attackers_open,
     Left::link_to_victims_file,
     "labels.txt",
     "plomclips",
     {"SE04_01.bin", "--labels", "labels.txt"},
     others_entry("labels.txt")},
    {"ExportsThroughALinkToTheVictimsFolder",
     Place::roots_sticky,
     Left::link_to_victims_folder,
     "exports",
     "plomclips",
     {"SE04_01.bin", "--export", "exports"},
     others_folder("exports/SE04_01-01.wav")},
    {"ExportsThroughALinkInTheAttackersStickyFolder",
     Place::attackers_sticky,
     Left::link_to_victims_folder,
     "exports",
     "plomclips",
     {"SE04_01.bin", "--export", "exports"},
     others_folder("exports/SE04_01-01.wav")},
    {"ExportsIntoTheAttackersFolder",
     Place::roots_sticky,
     Left::attackers_folder,
     "exports",
     "plomclips",
     {"SE04_01.bin", "--export", "exports"},
     others_folder("exports/SE04_01-01.wav")},
};

// A loop device on a small file of zeros, detached with the test; empty where none can be made.
struct LoopDevice {
    explicit LoopDevice(const std::string& backing) {
        write_file(backing, std::string(BYTES, '\0'));
        if (!have_program("losetup")) return;
        int status = 0;
        const std::string made = shell_output("losetup -f --show '" + backing + "' 2> /dev/null", &status);
        if (status == 0 && made.size() > 1) path = made.substr(0, made.find('\n'));
    }
    ~LoopDevice() {
        if (!path.empty()) (void)!std::system(("losetup -d '" + path + "' > /dev/null 2>&1").c_str());
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    static constexpr size_t BYTES = 65536;
    std::string path;
};

class Attack : public SharedFolder, public testing::WithParamInterface<AttackCase> {};

// Each attack of the table, as the attacker makes it: the run is refused with status 1 and
// says why, naming the output; the victim's file, folder and device are as they were, no
// FIFO's reader got a byte, and nothing is left behind.
TEST_P(Attack, IsRefusedAndTheVictimsFilesAreAsTheyWere) {
    const AttackCase& attack = GetParam();
    const std::string precious = "the victim's own recording, which nothing may change";
    const std::string file = victims_file("precious.wav", precious);
    const std::string music = home + "/music";
    ASSERT_EQ(0, mkdir(music.c_str(), 0755));
    victim.owns(music);
    write_file(music + "/SE04_01-01.wav", precious);
    victim.owns(music + "/SE04_01-01.wav");
    std::optional<LoopDevice> device;
    if (attack.left == Left::link_to_victims_device) {
        device.emplace(work.file("backing"));
        if (device->path.empty()) GTEST_SKIP() << "no loop device (losetup)";
        victim.owns(device->path);
    }
    std::string place = shared;
    if (attack.place != Place::roots_sticky) {
        place = work.file("attackers");
        ASSERT_EQ(0, mkdir(place.c_str(), 0777));
        ASSERT_EQ(0, chmod(place.c_str(), attack.place == Place::attackers_sticky ? 01777 : 0777));
        attacker.owns(place);
    }
    write_file(place + "/SE04_01.bin", source_with_one_line());
    victim.owns(place + "/SE04_01.bin");
    const std::string at = place + "/" + attack.at;
    int reader = -1;
    switch (attack.left) {
        case Left::link_to_victims_file:
            ASSERT_EQ(0, symlink(file.c_str(), at.c_str()));
            break;
        case Left::link_to_victims_device:
            ASSERT_EQ(0, symlink(device->path.c_str(), at.c_str()));
            break;
        case Left::fifo_with_reader:
        case Left::fifo_without_reader:
            ASSERT_EQ(0, mkfifo(at.c_str(), 0666));
            ASSERT_EQ(0, chmod(at.c_str(), 0666));
            if (attack.left == Left::fifo_with_reader) reader = open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            break;
        case Left::link_to_victims_folder:
            ASSERT_EQ(0, symlink(music.c_str(), at.c_str()));
            break;
        case Left::attackers_folder:
            ASSERT_EQ(0, mkdir(at.c_str(), 0777));
            ASSERT_EQ(0, chmod(at.c_str(), 0777));
            break;
    }
    attacker.owns(at);
    const std::vector<std::string> before = directory_names(place);
    RunSetup setup = victims_run(attack.program, attack.args, place);
    setup.input = "0\n22050\n";
    // As a Japanese Windows console shows it, checked against iconv.
    setup.console = Console::shift_jis;
    const RunResult run = run_program(setup);
    EXPECT_EQ(1, run.status);
    if (attack.program == "plomwave") {
        EXPECT_NE(std::string::npos, run.output.find(to_cp932(attack.said))) << run.output;
    } else {
        EXPECT_EQ(to_cp932(attack.said), run.errors);
    }
    EXPECT_EQ(precious, read_file(file));
    EXPECT_EQ((std::vector<std::string>{"SE04_01-01.wav"}), directory_names(music));
    EXPECT_EQ(precious, read_file(music + "/SE04_01-01.wav"));
    if (device) {
        EXPECT_EQ(std::string(LoopDevice::BYTES, '\0'), read_file(device->path));
    }
    if (reader >= 0) {
        char byte = 0;
        EXPECT_EQ(0, read(reader, &byte, 1));
        close(reader);
    }
    if (attack.left == Left::attackers_folder) {
        EXPECT_TRUE(directory_names(at).empty());
    }
    EXPECT_EQ(before, directory_names(place));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Attack, testing::ValuesIn(ATTACK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct TemporaryFolderCase {
    const char* name;
    mode_t mode;  // of the attacker's folder given as TMPDIR
};

void PrintTo(const TemporaryFolderCase& folder, std::ostream* out) { *out << folder.name; }

class OtherUsersTemporaryFolder : public SharedFolder, public testing::WithParamInterface<TemporaryFolderCase> {};

// A TMPDIR in which the attacker can rename entries (their own folder, sticky or not) is not
// used for a drop: the run says so and puts the page in /tmp, in a folder of the victim's
// own, and the browser gets that page.
TEST_P(OtherUsersTemporaryFolder, IsPassedOverForTmp) {
    const std::string theirs = work.file("theirs");
    ASSERT_EQ(0, mkdir(theirs.c_str(), 0755));
    ASSERT_EQ(0, chmod(theirs.c_str(), GetParam().mode));
    attacker.owns(theirs);
    write_medium(home + "/cd", 0);
    const std::string opener = stand_in_opener(home, home + "/bin");
    ASSERT_EQ(0, run_program(victims_run("plomclips", {"cd", "--page", "expected.html"}, home)).status);
    RunSetup drop = victims_run("plomclips", {"cd"}, home);
    drop.environment = {opener, "TMPDIR=" + theirs};
    const RunResult run = run_program(drop);
    const std::string page = page_path_said(run.output);
    const std::string folder = page.substr(0, page.rfind('/'));
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(temporary_folder_passed_over(theirs), run.errors);
    EXPECT_EQ("/tmp/plomclips-", folder.substr(0, folder.size() - 6)) << page;
    struct stat info {};
    ASSERT_EQ(0, lstat(folder.c_str(), &info));
    EXPECT_EQ(victim.user_id, info.st_uid);
    EXPECT_EQ(0700u, info.st_mode & 07777);
    EXPECT_EQ(read_file(home + "/expected.html"), read_file(page));
    EXPECT_EQ(read_file(home + "/expected.html"), read_file(home + "/opened_copy"));
    EXPECT_TRUE(directory_names(theirs).empty());
    std::remove(page.c_str());
    rmdir(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, OtherUsersTemporaryFolder,
                         testing::Values(TemporaryFolderCase{"Private", 0755}, TemporaryFolderCase{"Sticky", 01777},
                                         TemporaryFolderCase{"OpenToAll", 0777}),
                         [](const auto& info) { return std::string(info.param.name); });

// The attacker's loop: two links of their own in the shared folder, one to /dev/null and one
// to the victim's file, swapped with each other as fast as the system can, until ended.
pid_t swap_links(const Account& attacker, const std::string& name, const std::string& other) {
    const pid_t child = fork();
    if (child != 0) return child;
    // Ended with the test, or after two minutes at most, whatever the test does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    attacker.become();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 1000; ++i) renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
    _exit(0);
}

struct SwapCase {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::string output;  // the name the links are swapped at, in the shared folder
};

void PrintTo(const SwapCase& swap, std::ostream* out) { *out << swap.name; }

class LinkSwaps : public SharedFolder, public testing::WithParamInterface<SwapCase> {};

// Runs made in the shared folder while the attacker swaps the links at their output's name
// never write into the victim's file, whatever fs.protected_symlinks says: a run writes into
// /dev/null in place, or finds a regular file, leaves it unwritten and fails to replace the
// attacker's link. Twenty runs, each bounded in time.
TEST_P(LinkSwaps, NeverWriteIntoTheVictimsFile) {
    const SwapCase& swap = GetParam();
    const std::string precious = "the victim's own recording, which nothing may change";
    const std::string target = victims_file("precious.wav", precious);
    write_file(shared + "/SE04_01.bin", source_with_one_line());
    victim.owns(shared + "/SE04_01.bin");
    const std::string name = shared + "/" + swap.output;
    const std::string other = shared + "/.other";
    ASSERT_EQ(0, symlink("/dev/null", name.c_str()));
    ASSERT_EQ(0, symlink(target.c_str(), other.c_str()));
    attacker.owns(name);
    attacker.owns(other);
    const pid_t swapper = swap_links(attacker, name, other);
    ASSERT_GT(swapper, 0);
    int written_in_place = 0;
    for (int run_number = 0; run_number < 20; ++run_number) {
        RunSetup setup = victims_run(swap.program, swap.args, shared);
        setup.input = swap.input;
        const RunResult run = run_program(setup);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.errors;
        if (run.status == 0) ++written_in_place;
        EXPECT_EQ(precious, read_file(target)) << "run " << run_number;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    std::printf("%d of 20 runs wrote into /dev/null, the others failed\n", written_in_place);
    struct stat info {};
    ASSERT_EQ(0, stat(target.c_str(), &info));
    EXPECT_EQ(victim.user_id, info.st_uid);
    // Nothing is left behind but the source and the attacker's two links.
    EXPECT_EQ((std::vector<std::string>{".other", "SE04_01.bin", swap.output}), directory_names(shared));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LinkSwaps,
    testing::Values(SwapCase{"PlomwaveOutWav", "plomwave", {"4"}, "0\n22050\n", "out.wav"},
                    SwapCase{"PlomclipsPage", "plomclips", {"SE04_01.bin", "--page", "page.html"}, "", "page.html"},
                    SwapCase{"PlomclipsLabels", "plomclips", {"SE04_01.bin", "--labels", "l.txt"}, "", "l.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The victim writes into a folder of their own that lies in the attacker's folder, which
// anyone may write into, while the attacker swaps it, as fast as the system can, with a
// link to another folder of the victim's: the run writes into the folder it opened or
// fails, never into the other folder, and leaves no new file behind. Forty runs.
TEST_F(SharedFolder, FolderSwappedForALinkNeverRedirectsAWrite) {
    const std::string theirs = work.file("theirs");
    ASSERT_EQ(0, mkdir(theirs.c_str(), 0777));
    ASSERT_EQ(0, chmod(theirs.c_str(), 0777));
    attacker.owns(theirs);
    const std::string mine = theirs + "/docs";
    ASSERT_EQ(0, mkdir(mine.c_str(), 0755));
    victim.owns(mine);
    const std::string docs = home + "/docs";
    ASSERT_EQ(0, mkdir(docs.c_str(), 0755));
    victim.owns(docs);
    const std::string precious = "the victim's own labels, which nothing may change";
    write_file(docs + "/labels.txt", precious);
    victim.owns(docs + "/labels.txt");
    victims_file("SE04_01.bin", source_with_one_line());
    const std::string other = theirs + "/.other";
    ASSERT_EQ(0, symlink(docs.c_str(), other.c_str()));
    attacker.owns(other);
    const pid_t swapper = swap_links(attacker, mine, other);
    ASSERT_GT(swapper, 0);
    int written = 0;
    for (int run_number = 0; run_number < 40; ++run_number) {
        const RunResult run =
            run_program(victims_run("plomclips", {"SE04_01.bin", "--labels", mine + "/labels.txt"}, home));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.errors;
        if (run.status == 0) ++written;
        EXPECT_EQ(precious, read_file(docs + "/labels.txt")) << "run " << run_number;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    std::printf("%d of 40 runs wrote into the folder they opened, the others failed\n", written);
    EXPECT_EQ((std::vector<std::string>{"labels.txt"}), directory_names(docs));
    // The victim's folder, wherever the swaps left it, holds at most the labels.
    struct stat info {};
    const std::string folder = lstat(mine.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? mine : other;
    for (const std::string& name : directory_names(folder)) EXPECT_EQ("labels.txt", name);
}

// Two folders dropped at once get a page each, each with its own folder's clips.
TEST(TwoDrops, AtOnceGetAPageEach) {
    TemporaryDirectory work;
    ASSERT_EQ(0, mkdir(work.file("temporary").c_str(), 0700));
    std::vector<pid_t> runs;
    std::vector<std::string> expected;
    for (size_t drop = 0; drop < 2; ++drop) {
        const std::string folder = work.file("drop" + std::to_string(drop));
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        write_medium(folder + "/cd", drop);
        RunSetup page;
        page.program = "plomclips";
        page.args = {"cd", "--page", "expected.html"};
        page.directory = folder;
        page.console = Console::utf8;
        ASSERT_EQ(0, run_program(page).status);
        expected.push_back(read_file(folder + "/expected.html"));
        RunSetup setup = page;
        setup.args = {"cd"};
        setup.environment = {stand_in_opener(folder, folder + "/bin")};
        // Windows takes its own temporary folder; under Wine, TMPDIR would also move the
        // wineserver's socket.
        if (!testing_windows()) setup.environment.push_back("TMPDIR=" + work.file("temporary"));
        const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = open((folder + "/said").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(input, 0);
        ASSERT_GE(output, 0);
        runs.push_back(start_program(setup, input, output, output));
        close(input);
        close(output);
    }
    ASSERT_NE(expected[0], expected[1]);
    std::vector<std::string> pages;
    for (size_t drop = 0; drop < 2; ++drop) {
        int wait_status = 0;
        ASSERT_EQ(runs[drop], waitpid(runs[drop], &wait_status, 0));
        const std::string folder = work.file("drop" + std::to_string(drop));
        EXPECT_EQ(0, exit_status(wait_status)) << read_file(folder + "/said");
        pages.push_back(page_path_said(read_file(folder + "/said")));
        // Windows' shell starts the browser and returns: its copy is waited for.
        for (int tries = 0; tries < 300 && !file_exists(folder + "/opened_copy"); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(file_exists(folder + "/opened_copy")) << "the opener was not started";
        EXPECT_EQ(expected[drop], read_file(folder + "/opened_copy")) << drop;
        const std::string opened = read_file(folder + "/opened_path");
        if (!testing_windows()) {
            EXPECT_EQ(pages.back(), opened) << drop;
        } else {
            // The page in Windows' temporary folder, by its path on this system.
            std::remove(opened.c_str());
            rmdir(opened.substr(0, opened.rfind('/')).c_str());
        }
    }
    EXPECT_NE(pages[0], pages[1]);
}

}  // namespace

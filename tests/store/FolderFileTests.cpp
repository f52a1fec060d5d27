// What another user of a shared program folder can plant under the names of the program's files
// (a link to a file of the user who runs the program, a FIFO, a link to a device, a huge file),
// and that none of it is followed, waited on or read without bound.

#include "Failure.h"
#include "FolderFile.h"
#include "IniFile.h"
#include "Log.h"
#include "ProgramDir.h"
#include "Records.h"
#include "StoreSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs work in a child process, which must end within the bound; what it prints to the pipe is
// the result. A child that hangs is killed and gives "hung".
std::string InChild(const std::function<std::string()> &work, int seconds = 10)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        std::string result;
        try {
            result = work();
        } catch (const std::exception &failure) {
            result = std::string("threw: ") + failure.what();
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    bool hung = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            hung = true;
            break;
        }
        ::usleep(10000);
    }
    std::string result;
    char buffer[4096];
    for (ssize_t n; !hung && (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    if (hung)
        return "hung";
    if (!WIFEXITED(status))
        return "died by signal " + std::to_string(WTERMSIG(status));
    return result;
}

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool isLinkOrFifo(const std::string &path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && (S_ISLNK(info.st_mode) || S_ISFIFO(info.st_mode));
}

enum class Planted { LinkToVictimFile, DanglingLinkToVictimFolder, Fifo };

struct PlantCase
{
    const char *name;
    const char *file; // the program file's name, as the program spells it
    Planted planted;
    friend void PrintTo(const PlantCase &c, std::ostream *os) { *os << c.name; }
};

class PlantedEntry : public ProgramDirTest, public ::testing::WithParamInterface<PlantCase>
{
protected:
    void SetUp() override
    {
        victimFile = victim.path("notes");
        // A record file is read for a whole record: a shorter victim file would be refused as
        // too short even through a link, so the record cases plant one of a record's length or
        // more, which a read through the link would take.
        const std::string file = GetParam().file;
        victimText = VictimText;
        if (file == "_IMail.$$$" || file == "Kestrin.tab")
            victimText += std::string(2048, 'v') + "\n";
        victim.write("notes", victimText);
        ASSERT_EQ(::chmod(victimFile.c_str(), 0600), 0);
        const std::string entry = folder.path(GetParam().file);
        switch (GetParam().planted) {
        case Planted::LinkToVictimFile:
            ASSERT_EQ(::symlink(victimFile.c_str(), entry.c_str()), 0);
            break;
        case Planted::DanglingLinkToVictimFolder:
            ASSERT_EQ(::symlink(victim.path("made").c_str(), entry.c_str()), 0);
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0);
            break;
        }
    }

    // Read through a link, it would give the INI read a value of its own.
    static constexpr const char *VictimText = "[Email]\nHost=the victim's own\n";
    ProgramFolder victim; // a folder of the user who runs the program
    std::string victimFile;
    std::string victimText; // what the victim's file holds
};

// The program reads the entry as missing and refuses to save over it, naming it, and neither the
// victim's file nor its folder gets a byte; nothing waits on a FIFO.
TEST_P(PlantedEntry, isNeitherFollowedNorWaitedOn)
{
    const PlantCase c = GetParam();
    const std::string file = c.file;
    const std::string entry = ProgramFile(file);
    const std::string result = InChild([&]() -> std::string {
        std::ostringstream out;
        if (file == "ARVSet.log") {
            WriteLog(999, "--- Started");
            out << "failure="
                << (LogWriteFailure().find(folder.path(file)) != std::string::npos ? "named" : "not named");
        } else if (file == "Arvola.ini") {
            out << "read=" << IniFile(entry).ReadString("Email", "Host", "default");
            IniFile ini(entry);
            ini.WriteString("Email", "Host", "planted");
            try {
                ini.save();
                out << " save=done";
            } catch (const Failure &failure) {
                out << " save=" << failure.what();
            }
        } else if (file == "_IMail.$$$") {
            out << "read=" << (ReadMailPassword() ? "read" : "missing");
            try {
                WriteMailPassword("secret");
                out << " save=done";
            } catch (const Failure &failure) {
                out << " save=" << failure.what();
            }
        } else {
            const std::optional<Credentials> login = ReadCredentialFile(entry);
            out << "read=" << (login ? "read " + login->userName : "missing " + Credentials{}.userName);
            try {
                WriteCredentialFile(entry, "user", "secret");
                out << " save=done";
            } catch (const Failure &failure) {
                out << " save=" << failure.what();
            }
        }
        return out.str();
    });
    const std::string refused = "Unable to write to " + folder.path(file);
    if (file == "ARVSet.log")
        EXPECT_EQ(result, "failure=named");
    else if (file == "Arvola.ini")
        EXPECT_EQ(result, "read=default save=" + refused);
    else if (file == "_IMail.$$$")
        EXPECT_EQ(result, "read=missing save=" + refused);
    else
        EXPECT_EQ(result, "read=missing NULL save=" + refused);
    EXPECT_EQ(contentOf(victimFile), victimText) << "the victim's file was written through the link";
    EXPECT_FALSE(victim.exists("made")) << "a file was made through the dangling link";
    EXPECT_TRUE(isLinkOrFifo(folder.path(file))) << "the planted entry was replaced or removed";
    // What a writer that must not go through the entry is told, before it tries.
    const InspectedEntry inspected = InspectFolderEntry(entry);
    EXPECT_EQ(inspected.entry, FolderEntry::Refused);
    EXPECT_EQ(inspected.refusal,
              entry + (c.planted == Planted::Fifo
                           ? " is not a regular file"
                           : " is a link, which the program does not follow in its folder"));
}

TEST_F(ProgramDirTest, inspectionRefusesNothingButWhatIsNeitherMissingNorARegularFile)
{
    folder.write("Arvola.ini", "[Email]\n");
    const InspectedEntry file = InspectFolderEntry(folder.path("Arvola.ini"));
    EXPECT_EQ(file.entry, FolderEntry::RegularFile);
    EXPECT_EQ(file.refusal, "");
    const InspectedEntry missing = InspectFolderEntry(folder.path("Kestrin.tab"));
    EXPECT_EQ(missing.entry, FolderEntry::Missing);
    EXPECT_EQ(missing.refusal, "");
    const InspectedEntry folderItself = InspectFolderEntry(folder.dir());
    EXPECT_EQ(folderItself.entry, FolderEntry::Refused);
    EXPECT_EQ(folderItself.refusal, folder.dir() + " is not a regular file");
    // An entry that cannot be looked at is not taken for a missing one.
    const std::string underAFile = folder.path("Arvola.ini") + "/Kestrin.tab";
    const InspectedEntry unreachable = InspectFolderEntry(underAFile);
    EXPECT_EQ(unreachable.entry, FolderEntry::Refused);
    EXPECT_EQ(unreachable.refusal, underAFile + ": Not a directory");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedEntry,
    ::testing::Values(PlantCase{"logLink", "ARVSet.log", Planted::LinkToVictimFile},
                      PlantCase{"logDanglingLink", "ARVSet.log", Planted::DanglingLinkToVictimFolder},
                      PlantCase{"logFifo", "ARVSet.log", Planted::Fifo},
                      PlantCase{"iniLink", "Arvola.ini", Planted::LinkToVictimFile},
                      PlantCase{"iniDanglingLink", "Arvola.ini", Planted::DanglingLinkToVictimFolder},
                      PlantCase{"iniFifo", "Arvola.ini", Planted::Fifo},
                      PlantCase{"mailLink", "_IMail.$$$", Planted::LinkToVictimFile},
                      PlantCase{"mailFifo", "_IMail.$$$", Planted::Fifo},
                      PlantCase{"credentialLink", "Kestrin.tab", Planted::LinkToVictimFile},
                      PlantCase{"credentialDanglingLink", "Kestrin.tab", Planted::DanglingLinkToVictimFolder},
                      PlantCase{"credentialFifo", "Kestrin.tab", Planted::Fifo}),
    [](const auto &info) { return std::string(info.param.name); });

// A link under another spelling of the log's name, sorting before the real log, is no match: the
// lines go to the log itself.
TEST_F(ProgramDirTest, linkUnderAnotherSpellingOfTheLogIsPassedOver)
{
    ProgramFolder victim;
    victim.write("bashrc", "# the victim's own\n");
    folder.write("ARVSet.log", "");
    ASSERT_EQ(::symlink(victim.path("bashrc").c_str(), folder.path("ARVSET.LOG").c_str()), 0);
    WriteLog(999, "--- Started");
    EXPECT_EQ(contentOf(victim.path("bashrc")), "# the victim's own\n");
    EXPECT_EQ(folder.logMessages(), std::vector<std::string>{"--- Started"});
}

// A log swapped for a link after it took a line (while the window is open) loses the rest, the end
// line among them: the first loss is said on standard error, once, and nothing goes through the
// link.
TEST_F(ProgramDirTest, logSwappedForALinkAfterALineIsSaidOnceOnStandardError)
{
    ProgramFolder victim;
    victim.write("bashrc", "# the victim's own\n");
    ProgramFolder output;
    const std::string errors = output.path("stderr");
    const std::string log = folder.path("ARVSet.log");
    const std::string said = InChild([&]() -> std::string {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
            return "no standard error";
        WriteLog(999, "--- Started");
        if (::unlink(log.c_str()) != 0 || ::symlink(victim.path("bashrc").c_str(), log.c_str()) != 0)
            return "no link";
        WriteLog(999, "--- Ended");
        WriteLog(999, "--- Ended again");
        std::fflush(stderr);
        return contentOf(errors);
    });
    EXPECT_EQ(said, "ARVSet: cannot write the log " + log + " (" + log +
                        " is a link, which the program does not follow in its folder); the program goes on "
                        "without it\n");
    EXPECT_EQ(contentOf(victim.path("bashrc")), "# the victim's own\n");
}

// The peak memory of the process, in KiB.
// The most a bounded read may add to the process's peak memory. AddressSanitizer's allocator
// keeps freed blocks aside and maps whole regions, so its build is allowed more; a read that is not
// bounded would still take gigabytes of these files.
#if defined(__SANITIZE_ADDRESS__)
constexpr long AllowedGrowthKilobytes = 32 * 1024;
#else
constexpr long AllowedGrowthKilobytes = 1024;
#endif

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

struct HugeCase
{
    const char *name;
    std::function<void(const std::string &path)> make;
    bool readable; // within the bound: its settings are read
    friend void PrintTo(const HugeCase &c, std::ostream *os) { *os << c.name; }
};

class HugeIni : public ::testing::TestWithParam<HugeCase>
{
protected:
    ProgramFolder folder;
};

// An INI file past the bound is read as missing (the defaults), and loading any file costs a few
// times the bound at most: 64 KiB of line ends, the worst a file within it can be, takes under
// 1 MiB more than the process had before.
TEST_P(HugeIni, isReadWithinABoundOfMemory)
{
    const HugeCase c = GetParam();
    const std::string path = folder.path("Arvola.ini");
    c.make(path);
    ASSERT_EQ(::symlink("/dev/null", folder.path("warm-up.ini").c_str()), 0);
    const std::string result = InChild([&] {
        // A first refusal, so that what saying one costs once (the locale's set-up) is not counted.
        IniFile warmUp(folder.path("warm-up.ini"));
        const long before = peakKilobytes();
        const std::string host = IniFile(path).ReadString("Email", "Host", "default");
        const long grown = peakKilobytes() - before;
        return host +
               (grown < AllowedGrowthKilobytes ? " within" : " grew by " + std::to_string(grown) + " KiB");
    });
    EXPECT_EQ(result, std::string(c.readable ? "mail.local" : "default") + " within");
}

void writeLines(const std::string &path, std::size_t bytes)
{
    std::string text = "[Email]\nHost=mail.local\n";
    text.resize(bytes, '\n');
    std::ofstream(path, std::ios::binary) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeIni,
    ::testing::Values(
        HugeCase{"lineEndsUpToTheBound", [](const std::string &path) { writeLines(path, IniFile::MaxBytes); },
                 true},
        HugeCase{"oneByteOverTheBound",
                 [](const std::string &path) { writeLines(path, IniFile::MaxBytes + 1); }, false},
        HugeCase{"sixteenMebibytesOfLineEnds",
                 [](const std::string &path) { writeLines(path, std::size_t(16) << 20); }, false},
        HugeCase{"sparseEightGibibytes",
                 [](const std::string &path) {
                     writeLines(path, 64);
                     ASSERT_EQ(::truncate(path.c_str(), off_t(8) << 30), 0);
                 },
                 false},
        HugeCase{"linkToDevZero",
                 [](const std::string &path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A record file is read for its one record: the rest of a huge file is never read.
TEST_F(ProgramDirTest, recordFileIsReadForItsRecordAlone)
{
    WriteMailPassword("kept");
    ASSERT_EQ(::truncate(folder.path("_IMail.$$$").c_str(), off_t(8) << 30), 0);
    const std::string result = InChild([] {
        const long before = peakKilobytes();
        const std::optional<std::string> password = ReadMailPassword();
        return password.value_or("missing") +
               (peakKilobytes() - before < AllowedGrowthKilobytes ? " within" : " grew");
    });
    EXPECT_EQ(result, "kept within");
}

} // namespace

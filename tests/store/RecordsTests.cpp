/*
 * Tests the fixed-size record that stores two short texts, and the mail-password and credential
 * files written and read through it. It also checks which permission bits those files get, alone
 * and in a group-shared folder. handMadeRecord builds records byte by byte, so DecodeRecord is
 * checked apart from EncodeRecord, and ProgramDirTest provides a scratch program folder. The
 * shared-folder tests need root: OperatorIds creates operator accounts under a lock shared between
 * processes, and a probe program runs as each account to write and read the secrets.
 */
#include "Failure.h"
#include "ProgramDir.h"
#include "Records.h"
#include "StoreSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record laid out by hand: filler 0xAA, text A and text B stored at the given base.
Record handMadeRecord(unsigned base, const std::string &a, const std::string &b)
{
    Record record;
    // The 0xAA filler elsewhere shows the decoder reads only the base byte and the text slots.
    record.fill(0xAA);
    record[1] = std::uint8_t(base);
    // Character i (1 to 32) of text A sits at base + 3i - 1, and text B's is 96 bytes further on.
    // Each is stored as the character minus base minus i, modulo 256, and an unused slot is 0.
    // Example: at base 10, 'A' (65) with i = 1 is stored at index 12 as 54. At base 255 the last
    // slot is 255 + 96 + 95 = 446.
    for (unsigned i = 1; i <= 32; ++i) {
        record[base + 3 * i - 1] = i <= a.size() ? std::uint8_t(std::uint8_t(a[i - 1]) - base - i) : 0;
        record[base + 96 + 3 * i - 1] = i <= b.size() ? std::uint8_t(std::uint8_t(b[i - 1]) - base - i) : 0;
    }
    return record;
}

std::string bytesOf(const Record &record)
{
    // Gives the raw bytes, for writing a record into a file by hand.
    return std::string(reinterpret_cast<const char *>(record.data()), record.size());
}

using RecordFiles = ProgramDirTest;

TEST(RecordLayout, decodesEveryBase)
{
    // Every value the single base byte can hold is tried.
    for (unsigned base = 0; base <= 255; ++base) {
        const std::string a = "user" + std::to_string(base);
        const std::string b = "secret-" + std::to_string(base * 7);
        const Record record = handMadeRecord(base, a, b);
        const RecordTexts texts = DecodeRecord(record);
        // Under some bases a character is stored as 0 and ends its text; the rest must match.
        EXPECT_EQ(texts.a, a.substr(0, texts.a.size())) << "base " << base;
        EXPECT_EQ(texts.b, b.substr(0, texts.b.size())) << "base " << base;
        // A character whose stored byte comes out as 0 reads as the end of its text, so for such
        // texts only the prefix before it is compared.
        const auto storesAZero = [base](const std::string &text) {
            for (unsigned i = 1; i <= text.size(); ++i)
                if (std::uint8_t(std::uint8_t(text[i - 1]) - base - i) == 0)
                    return true;
            return false;
        };
        if (!storesAZero(a)) {
            EXPECT_EQ(texts.a, a) << "base " << base;
        }
        if (!storesAZero(b)) {
            EXPECT_EQ(texts.b, b) << "base " << base;
        }
    }
}

TEST(RecordLayout, decodesAtTheDocumentedOffsets)
{
    Record record;
    record.fill(0);
    record[1] = 10;
    record[10 + 3 - 1] = std::uint8_t('A' - 10 - 1); // A, i = 1
    record[10 + 6 - 1] = std::uint8_t('b' - 10 - 2); // b, i = 2
    record[10 + 96 + 3 - 1] = std::uint8_t('Z' - 10 - 1);
    const RecordTexts texts = DecodeRecord(record);
    EXPECT_EQ(texts.a, "Ab");
    EXPECT_EQ(texts.b, "Z");
}

TEST(RecordLayout, textsStopAfter32Characters)
{
    // All 32 slots are filled, so the decoder must stop at 32 without finding a terminating 0.
    const Record record = handMadeRecord(3, std::string(32, 'x'), std::string(32, 'y'));
    EXPECT_EQ(DecodeRecord(record).a, std::string(32, 'x'));
    EXPECT_EQ(DecodeRecord(record).b, std::string(32, 'y'));
}

TEST(RecordLayout, encodedTextsRoundTrip)
{
    const std::string cases[] = {"", "a", "sa", "P@ss w0rd!'\"", std::string(32, 'z'), "\x01\x7f\x80\xff"};
    for (const auto &a : cases) {
        for (const auto &b : cases) {
            const Record record = EncodeRecord(a, b);
            // Every base the writer picked falls between 3 and 34.
            EXPECT_GE(record[1], 3);
            EXPECT_LE(record[1], 34);
            const RecordTexts texts = DecodeRecord(record);
            EXPECT_EQ(texts.a, a);
            EXPECT_EQ(texts.b, b);
        }
    }
}

TEST(RecordLayout, emptyTextEndsAtItsFirstSlot)
{
    const Record record = EncodeRecord("", "");
    // record[base + 2] is text A's slot for i = 1, and record[base + 98] is text B's.
    EXPECT_EQ(record[record[1] + 2], 0);
    EXPECT_EQ(record[record[1] + 98], 0);
}

TEST(RecordLayout, writerChoosesABaseThatKeepsEveryCharacter)
{
    // Character i = (i + 2) + i would be stored as 0 under base i + 2, ruling out bases 3 to 33.
    std::string text;
    for (unsigned i = 1; i <= 31; ++i)
        text += char(2 * i + 2);
    // Twenty writes check that each one lands on base 34, not just the first.
    for (int run = 0; run < 20; ++run) {
        const Record record = EncodeRecord(text, "");
        EXPECT_EQ(record[1], 34);
        EXPECT_EQ(DecodeRecord(record).a, text);
    }
}

TEST(RecordLayout, writerRefusesWhatNoBaseKeeps)
{
    std::string text;
    for (unsigned i = 1; i <= 32; ++i)
        text += char(2 * i + 2); // rules out bases 3 to 34
    // With i = 32, base 34 is ruled out too, so no base from 3 to 34 is left and the writer
    // throws.
    EXPECT_THROW(EncodeRecord(text, ""), Failure);
}

TEST(RecordLayout, writerRefusesTextsOver32Characters)
{
    // 33 characters in either text exceed the 32 slots and are refused.
    EXPECT_THROW(EncodeRecord(std::string(33, 'a'), ""), Failure);
    EXPECT_THROW(EncodeRecord("", std::string(33, 'a')), Failure);
}

TEST_F(RecordFiles, mailPasswordRoundTrip)
{
    // Each write replaces the whole file with one record of RecordSize bytes, including for the
    // empty and the 32-character password.
    for (const std::string &password :
         {std::string(), std::string("p"), std::string("Mail pass 'quoted'"), std::string(32, 'M')}) {
        WriteMailPassword(password);
        EXPECT_EQ(folder.read("_IMail.$$$").size(), RecordSize);
        const std::optional<std::string> read = ReadMailPassword();
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, password);
    }
}

TEST_F(RecordFiles, mailPasswordOver32CharactersIsRefusedAndTheOldFileStays)
{
    WriteMailPassword("old");
    const std::string before = folder.read("_IMail.$$$");
    try {
        WriteMailPassword(std::string(33, 'n'));
        FAIL() << "a 33-character password was accepted";
    } catch (const Failure &failure) {
        // The refusal carries this exact message, and the file is left byte for byte as it was.
        EXPECT_STREQ(failure.what(), "The password is longer than 32 characters.");
    }
    EXPECT_EQ(folder.read("_IMail.$$$"), before);
}

TEST_F(RecordFiles, failedWriteLeavesThePreviousFileWhole)
{
    WriteMailPassword("previous");
    const std::string before = folder.read("_IMail.$$$");
    {
        // A read-only folder, and then a read-only file, each make the write throw; in both cases
        // the earlier record stays unchanged.
        ReadOnlyGuard readOnlyFolder(folder.dir());
        EXPECT_THROW(WriteMailPassword("next"), Failure);
    }
    EXPECT_EQ(folder.read("_IMail.$$$"), before);
    {
        ReadOnlyGuard readOnlyFile(folder.path("_IMail.$$$"));
        EXPECT_THROW(WriteMailPassword("next"), Failure);
    }
    EXPECT_EQ(folder.read("_IMail.$$$"), before);
}

TEST_F(RecordFiles, readOnlyFilesAreRead)
{
    WriteMailPassword("readable");
    WriteCredentialFile(folder.path("Kestrin.tab"), "dbuser", "dbpass");
    // The readers need only read access to both files.
    ReadOnlyGuard mail(folder.path("_IMail.$$$"));
    ReadOnlyGuard credentials(folder.path("Kestrin.tab"));
    EXPECT_EQ(ReadMailPassword(), "readable");
    const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userName, "dbuser");
    EXPECT_EQ(login->password, "dbpass");
}

TEST_F(RecordFiles, shortOrMissingFilesAreUnreadable)
{
    // With no file, nothing is read; a copy one byte short of a record is unreadable too, while
    // bytes past a full record are ignored.
    EXPECT_EQ(ReadMailPassword(), std::nullopt);
    folder.write("_IMail.$$$", bytesOf(handMadeRecord(5, "abc", "")).substr(0, 1023));
    EXPECT_EQ(ReadMailPassword(), std::nullopt);
    folder.write("_IMail.$$$", bytesOf(handMadeRecord(5, "abc", "")) + "trailing bytes are ignored");
    EXPECT_EQ(ReadMailPassword(), "abc");
}

TEST_F(RecordFiles, mailPasswordFileNameIgnoresCase)
{
    // A lower-case file name is still found by the reader.
    folder.write("_imail.$$$", bytesOf(handMadeRecord(7, "lower", "")));
    EXPECT_EQ(ReadMailPassword(), "lower");
}

// One credential-file case: the texts of a hand-made record, whether it is written and how many
// bytes of it, and what the reader should return.
struct CredentialCase
{
    const char *name;
    std::string a;
    std::string b;
    bool writeFile;
    std::size_t size;
    bool result;
    std::string user; // an unreadable file: the login's defaults
    std::string password;
    friend void PrintTo(const CredentialCase &c, std::ostream *os) { *os << c.name; }
};

class CredentialFile : public RecordFiles, public ::testing::WithParamInterface<CredentialCase>
{
};

TEST_P(CredentialFile, reads)
{
    const CredentialCase c = GetParam();
    if (c.writeFile)
        folder.write("Kestrin.tab", bytesOf(handMadeRecord(9, c.a, c.b)).substr(0, c.size));
    const std::optional<Credentials> read = ReadCredentialFile(folder.path("Kestrin.tab"));
    EXPECT_EQ(read.has_value(), c.result);
    // An unreadable file is compared with default Credentials, whose fields the cases expect to be
    // NULL. An empty stored password also reads as NULL, while an empty user name stays empty.
    const Credentials login = read.value_or(Credentials{});
    EXPECT_EQ(login.userName, c.user);
    EXPECT_EQ(login.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CredentialFile,
    ::testing::Values(CredentialCase{"both", "sa", "pw", true, 1024, true, "sa", "pw"},
                      CredentialCase{"emptyPassword", "sa", "", true, 1024, true, "sa", "NULL"},
                      CredentialCase{"emptyUser", "", "pw", true, 1024, true, "", "pw"},
                      CredentialCase{"missing", "", "", false, 0, false, "NULL", "NULL"},
                      CredentialCase{"short", "sa", "pw", true, 1000, false, "NULL", "NULL"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordFiles, credentialWriterRoundTrip)
{
    // 32 characters, the most a text slot holds.
    WriteCredentialFile(folder.path("Kestrin.tab"), "arvset", std::string(32, 'k'));
    const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userName, "arvset");
    EXPECT_EQ(login->password, std::string(32, 'k'));
}

mode_t modeOf(const std::string &path)
{
    struct stat info
    {
    };
    // Keeps the permission, set-user-ID, set-group-ID and sticky bits; returns 0 when stat fails.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A new record file in an ordinary folder is readable by its owner alone, whatever the umask; one
// that exists keeps the mode its owner gave it.
TEST_F(RecordFiles, secretFilesAreCreatedPrivateAndKeepAnExistingMode)
{
    // With the umask cleared, a 0600 mode can only come from the writer itself; the umask is
    // restored before the first assertion can end the test.
    const mode_t umaskBefore = ::umask(0);
    WriteMailPassword("first");
    WriteCredentialFile(folder.path("Kestrin.tab"), "user", "pw");
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(folder.path("_IMail.$$$")), mode_t(0600));
    EXPECT_EQ(modeOf(folder.path("Kestrin.tab")), mode_t(0600));
    // A mode the owner gave an existing file survives the rewrite.
    ASSERT_EQ(::chmod(folder.path("_IMail.$$$").c_str(), 0640), 0);
    WriteMailPassword("second");
    EXPECT_EQ(modeOf(folder.path("_IMail.$$$")), mode_t(0640));
    EXPECT_EQ(ReadMailPassword(), "second");
}

// In a folder shared by a group (set-group-ID), a new secret file is the group's (0660), but one
// that exists keeps the mode its owner gave it when it is rewritten: a 0600 file stays private.
// A mode wider than a new secret's (planted by another member of the group) is not kept: no
// set-user-ID, set-group-ID, sticky or execute bit and no access by others.
TEST_F(RecordFiles, secretFileInAGroupFolderKeepsItsOwnModeWhenRewritten)
{
    // A set-group-ID folder that only the owner and group can read and write.
    ASSERT_EQ(::chmod(folder.dir().c_str(), 02770), 0);
    WriteMailPassword("new");
    EXPECT_EQ(modeOf(folder.path("_IMail.$$$")), mode_t(0660)) << "a new secret file of a group folder";
    // Each case sets the mode of the existing file, rewrites the file, and checks the resulting
    // mode; the credential file is created once, before its first case.
    const struct
    {
        mode_t before, after;
    } cases[] = {{0600, 0600}, {0660, 0660}, {0640, 0640}, {06777, 0660}, {0666, 0660}};
    for (const auto &c : cases) {
        for (const std::string name : {"_IMail.$$$", "Kestrin.tab"}) {
            if (name == "Kestrin.tab" && !folder.exists(name))
                WriteCredentialFile(folder.path(name), "user", "pw");
            ASSERT_EQ(::chmod(folder.path(name).c_str(), c.before), 0);
            if (name == "Kestrin.tab")
                WriteCredentialFile(folder.path(name), "user", "again");
            else
                WriteMailPassword("again");
            EXPECT_EQ(modeOf(folder.path(name)), c.after)
                << name << " rewritten from " << std::oct << c.before;
        }
    }
}

// Outside a group folder too, a secret rewritten over a wide mode is never left to others, nor
// set-user-ID, set-group-ID or executable.
TEST_F(RecordFiles, secretFileOutsideAGroupFolderIsNeverOpenToOthersWhenRewritten)
{
    // Without the set-group-ID bit the folder is not a group folder.
    ASSERT_EQ(::chmod(folder.dir().c_str(), 0700), 0);
    WriteCredentialFile(folder.path("Kestrin.tab"), "user", "pw");
    for (const mode_t mode : {mode_t(06777), mode_t(0666), mode_t(0660)}) {
        ASSERT_EQ(::chmod(folder.path("Kestrin.tab").c_str(), mode), 0);
        WriteCredentialFile(folder.path("Kestrin.tab"), "user", "again");
        // Each wide mode comes back as 0660, and 0660 itself stays 0660.
        EXPECT_EQ(modeOf(folder.path("Kestrin.tab")), mode_t(0660)) << "rewritten from " << std::oct << mode;
    }
}

// Operators of a shared program folder: two user ids in the group "arvshare", one outside it.
// Made with useradd when missing, and removed again by the test that made them. Test processes
// that run at once take turns, so that one does not remove the ids another is using.
class OperatorIds
{
public:
    static constexpr const char *Group = "arvshare";
    static constexpr const char *First = "arvshare1";
    static constexpr const char *Second = "arvshare2";
    static constexpr const char *Stranger = "arvstranger";

    // The lock file makes test processes take turns: flock waits while another process holds it,
    // and the lock ends when release closes the descriptor.
    OperatorIds() : m_lock(::open("/tmp/arvset-operator-ids.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            // A constructor that throws runs no destructor, so release is called by hand before
            // each throw.
            release();
            throw std::runtime_error("cannot lock /tmp/arvset-operator-ids.lock");
        }
        try {
            make();
        } catch (...) {
            release();
            throw;
        }
    }
    ~OperatorIds() { release(); }
    OperatorIds(const OperatorIds &) = delete;
    OperatorIds &operator=(const OperatorIds &) = delete;

    // Called only after the constructor has made sure the group exists.
    static gid_t groupId() { return ::getgrnam(Group)->gr_gid; }

    // The probe run as the user, with its own groups; what it printed.
    static std::string probeAs(const char *user, const char *command, const std::string &dir,
                               const std::string &texts)
    {
        const passwd *account = ::getpwnam(user);
        if (!account)
            return "no user " + std::string(user);
        QProcess probe;
        // setpriv sets the real and effective user and group ids and the user's supplementary
        // groups, so the probe has exactly that operator's access; the command and folder go to
        // the probe as arguments.
        probe.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(account->pw_uid),
                     QStringLiteral("--regid=%1").arg(account->pw_gid), QStringLiteral("--init-groups"),
                     QStringLiteral(ARVSET_SECRET_PROBE), QString::fromLatin1(command),
                     QString::fromStdString(dir)});
        probe.write(texts.data(), qint64(texts.size()));
        // Closing the write channel lets the probe see the end of its input.
        probe.closeWriteChannel();
        if (!probe.waitForFinished(30000))
            return "the probe did not finish";
        // Standard output and error are joined, so any error message makes the comparison fail.
        return probe.readAllStandardOutput().trimmed().toStdString() +
               probe.readAllStandardError().trimmed().toStdString();
    }

private:
    void make()
    {
        // Only what is missing is created, and each creation is recorded so that release removes
        // just that.
        if (!::getgrnam(Group)) {
            m_madeGroup = run("groupadd", {QStringLiteral("--system"), QString::fromLatin1(Group)});
            if (!m_madeGroup)
                throw std::runtime_error("groupadd failed");
        }
        for (const char *user : {First, Second, Stranger}) {
            if (::getpwnam(user))
                continue;
            QStringList args{QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                             QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                             QStringLiteral("--user-group")};
            // --user-group gives every account its own group; only the two operators also join
            // arvshare.
            if (std::string(user) != Stranger)
                args << QStringLiteral("--groups") << QString::fromLatin1(Group);
            if (!run("useradd", args << QString::fromLatin1(user)))
                throw std::runtime_error(std::string("useradd failed for ") + user);
            m_madeUsers.push_back(user);
        }
    }
    void release()
    {
        // Users are removed before the group they may belong to.
        for (const char *user : m_madeUsers)
            run("userdel", {QString::fromLatin1(user)});
        m_madeUsers.clear();
        if (m_madeGroup)
            run("groupdel", {QString::fromLatin1(Group)});
        m_madeGroup = false;
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
    }

    static bool run(const char *program, const QStringList &args)
    {
        QProcess process;
        process.start(QString::fromLatin1(program), args);
        // True only for a normal exit with code 0 within 30 seconds.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    int m_lock;
    bool m_madeGroup = false;
    // The accounts this instance created, which release removes again.
    std::vector<const char *> m_madeUsers;
};

// One shared-folder setup: the folder mode, whether the default ACL is set, the mode expected on
// each secret file, and whether the second operator can read and replace the files.
struct SharedFolderCase
{
    const char *name;
    mode_t folderMode; // the folder belongs to root and the group "arvshare"
    bool defaultAcl;   // the README's: setfacl -d -m u::rwX,g::rwX,o::-
    mode_t fileMode;
    bool groupShares;
    friend void PrintTo(const SharedFolderCase &c, std::ostream *os) { *os << c.name; }
};

class SharedFolder : public ::testing::TestWithParam<SharedFolderCase>
{
};

// Another operator of the folder's group reads and replaces what the first one wrote; nobody outside
// the group reads it, though the folder lets everyone look in. Without the set-group-ID bit only
// the owner reads a secret file.
TEST_P(SharedFolder, secretFilesAreTheGroupsAndNobodyElses)
{
    const SharedFolderCase c = GetParam();
    // Switching to other user ids and handing the folder to another group need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as three operators' user ids needs root";
    // Holds the lock and the accounts for the whole test.
    const OperatorIds ids;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // 0755 lets every account reach the programs folder inside.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const std::string dir = QFile::encodeName(root.path()).toStdString() + "/programs/";
    // The folder is created 0700 and handed to root and arvshare before its case's mode is set.
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 0, OperatorIds::groupId()), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    if (c.defaultAcl) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setfacl"),
                                    {QStringLiteral("-d"), QStringLiteral("-m"),
                                     QStringLiteral("u::rwX,g::rwX,o::-"), QString::fromStdString(dir)}),
                  0)
            << "setfacl (package acl, installed by scripts/setup) failed";
    }

    // The texts go to the probe on standard input, and a read reports same when the files hold
    // them.
    const std::string first = "Mail#one\ndbuser1\nDb#pass1\n";
    ASSERT_EQ(OperatorIds::probeAs(OperatorIds::First, "write", dir, first), "written");
    EXPECT_EQ(modeOf(dir + "_IMail.$$$"), c.fileMode);
    EXPECT_EQ(modeOf(dir + "Kestrin.tab"), c.fileMode);
    EXPECT_EQ(OperatorIds::probeAs(OperatorIds::First, "read", dir, first), "mail=same tab=same");
    EXPECT_EQ(OperatorIds::probeAs(OperatorIds::Stranger, "read", dir, first),
              "mail=unreadable tab=unreadable");
    // Without the set-group-ID bit, the second operator is refused like the stranger, and the test
    // stops there.
    if (!c.groupShares) {
        EXPECT_EQ(OperatorIds::probeAs(OperatorIds::Second, "read", dir, first),
                  "mail=unreadable tab=unreadable");
        return;
    }
    EXPECT_EQ(OperatorIds::probeAs(OperatorIds::Second, "read", dir, first), "mail=same tab=same");
    const std::string second = "Mail#two\ndbuser2\nDb#pass2\n";
    // The second operator replaces both files, and the first then reads back the new texts.
    ASSERT_EQ(OperatorIds::probeAs(OperatorIds::Second, "write", dir, second), "written");
    EXPECT_EQ(modeOf(dir + "_IMail.$$$"), c.fileMode) << "a replaced file keeps its mode";
    EXPECT_EQ(modeOf(dir + "Kestrin.tab"), c.fileMode);
    EXPECT_EQ(OperatorIds::probeAs(OperatorIds::First, "read", dir, second), "mail=same tab=same");
    EXPECT_EQ(OperatorIds::probeAs(OperatorIds::Stranger, "read", dir, second),
              "mail=unreadable tab=unreadable");
}

// The third case keeps the group owner but lacks set-group-ID, so the files come out 0600 and stay
// private to their writer.
INSTANTIATE_TEST_SUITE_P(
    Folders, SharedFolder,
    ::testing::Values(SharedFolderCase{"groupFolderWithDefaultAcl", 02775, true, 0660, true},
                      SharedFolderCase{"groupFolderWithoutAcl", 02775, false, 0660, true},
                      SharedFolderCase{"groupWritableFolderWithoutSetGid", 0775, false, 0600, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

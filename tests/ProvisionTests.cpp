/*
 * Tests Provision, which prepares a program folder and data source: it creates the av_ini and
 * sysopr tables when they are absent, adds or replaces an operator with an encoded password, and
 * writes the Kestrin.tab credential file. Each test starts from a reset, closed test database and
 * builds a ProvisionRequest with request(). It then either signs in through the window fixture to
 * prove the result works, or snapshots the folder's files and the sysopr rows and checks that a
 * refusal left both unchanged. Refusals arrive as Failure exceptions whose text carries the
 * reason. The full-disk tests need a tmpfs they can mount.
 */
#include "Failure.h"
#include "OperatorPassword.h"
#include "Provision.h"
#include "Records.h"
#include "WindowFixture.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace {

class ProvisionTest : public WindowTest
{
protected:
    // Every test starts with neither av_ini nor sysopr present, which the first-run test relies on
    // when it expects "Created table av_ini." as the first result line.
    void SetUp() override
    {
        TestDb::Reset();
        // A server database needs its tables dropped; SQLite starts from no file at all.
        TestDb::Close();
    }

    // On a server backend the test database's real login is used, because Provision must open the
    // data source with it. Otherwise fixed values are stored, and the credential-file test reads
    // them back. The operator password holds a quote and mixed case, so the sign-in checks also
    // cover quoting and case folding.
    ProvisionRequest request(const std::string &dsn = "Kestrin")
    {
        ProvisionRequest r;
        r.programDir = folder.dir();
        r.dsn = dsn;
        r.operatorId = "SETUP";
        r.operatorPassword = "Op3rator'pw";
        if (ServerBackend()) {
            r.databaseUser = TestDb::UserName();
            r.databasePassword = TestDb::Password();
        } else {
            r.databaseUser = "kestrin_app";
            r.databasePassword = "dbpass";
        }
        return r;
    }

    // Every file of the folder with its bytes.
    std::map<std::string, std::string> folderFiles() const
    {
        std::map<std::string, std::string> files;
        // Hidden entries are listed too, so a temporary or backup file left behind by Provision
        // would change the snapshot and fail the comparison.
        const QDir dir(QString::fromStdString(folder.dir()));
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            files[FromQString(name)] = folder.read(FromQString(name));
        return files;
    }

    // Rows are ordered by userid so that before and after snapshots compare equal whatever order
    // the engine returns.
    std::vector<std::vector<std::string>> operators() const
    {
        return TestDb::Query("select userid, Password from sysopr order by userid");
    }

    // The test fails if Provision returns normally. A Failure must name the reason and also say
    // "nothing was changed". An exception of any other type is not caught here.
    static void expectRefused(const ProvisionRequest &r, const std::string &reason)
    {
        try {
            Provision(r);
            ADD_FAILURE() << "the helper went on";
        } catch (const Failure &failure) {
            const std::string text = failure.what();
            EXPECT_NE(text.find(reason), std::string::npos) << text;
            EXPECT_NE(text.find("nothing was changed"), std::string::npos) << text;
        }
    }
};

TEST_F(ProvisionTest, provisionedOperatorSignsInToTheWindow)
{
    // The first line of the result tells whether the tables were created or found.
    const auto done = Provision(request());
    EXPECT_EQ(done.front(), "Created table av_ini.");
    EXPECT_TRUE(TestDb::TableExists("av_ini"));
    EXPECT_TRUE(TestDb::TableExists("sysopr"));
    const auto stored = TestDb::Query("select Password from sysopr where userid = 'SETUP'");
    ASSERT_EQ(stored.size(), 1u);
    // The stored value must not contain the typed text, which shows that it was encoded before the
    // insert.
    EXPECT_EQ(stored[0][0].find("Op3rator"), std::string::npos) << "the password is stored encoded";
    start();
    // The ID and password are typed in a different case from the request and are still accepted.
    signIn("setup", "op3RATOR'PW");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

TEST_F(ProvisionTest, credentialFileIsReadBackByTheProgram)
{
    const ProvisionRequest r = request();
    Provision(r);
    std::string user, password;
    ASSERT_TRUE(ReadCredentialFile(user, password, folder.path("Kestrin.tab")));
    EXPECT_EQ(user, r.databaseUser);
    EXPECT_EQ(password, r.databasePassword);
    start();
    // The window's connection takes its user and password from the credential file written above,
    // not from the request.
    EXPECT_EQ(window->AV_DB().params(),
              (std::vector<std::string>{"User Name=" + r.databaseUser, "Password=" + r.databasePassword}));
    EXPECT_TRUE(window->AV_DB().isOpen());
}

TEST_F(ProvisionTest, runningTwiceReplacesTheOperatorAndKeepsTheTables)
{
    // The first run creates the tables; the inserted av_ini row then checks that a second run
    // keeps existing data.
    Provision(request());
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'kept')");
    ProvisionRequest again = request();
    again.operatorPassword = "second";
    const auto done = Provision(again);
    // A count of 1 for SETUP shows that the operator was replaced rather than added twice.
    EXPECT_EQ(done.front(), "Tables av_ini and sysopr are present.");
    EXPECT_EQ(TestDb::Query("select count(*) from sysopr where userid = 'SETUP'")[0][0], "1");
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Email/URL1=kept"}));
    start();
    signIn("SETUP", "second");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ProvisionTest, refusedDataSourceLeavesNothingBehind)
{
    try {
        Provision(request("NoSuchSource"));
        FAIL() << "a missing data source was accepted";
    } catch (const Failure &failure) {
        // rfind at position 0 is a starts-with check: the message begins with the data source name
        // and then carries the driver's own text.
        EXPECT_EQ(std::string(failure.what()).rfind("Cannot open data source 'NoSuchSource': ", 0), 0u)
            << failure.what();
    }
    // Neither the credential file nor any table exists after a data source that could not be
    // opened.
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
}

TEST_F(ProvisionTest, tableWithoutAColumnTheProgramUsesIsRefusedAndNothingChanges)
{
    // A pre-existing sysopr lacks the Password column. The columns are checked before anything is
    // created, so av_ini must still be absent and the table must still be empty.
    TestDb::Exec("create table sysopr (userid varchar(40), secret varchar(40))");
    try {
        Provision(request());
        FAIL() << "a sysopr table without Password was accepted";
    } catch (const Failure &failure) {
        EXPECT_NE(std::string(failure.what())
                      .find("Table sysopr has no column password (its columns: userid, "
                            "secret); nothing was changed."),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_FALSE(TestDb::TableExists("av_ini"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_TRUE(TestDb::Query("select * from sysopr").empty());
}

// One layout of extra sysopr columns. The columns text is spliced into the create table statement.
struct ExtraColumnsCase
{
    const char *name;
    const char *columns; // beyond userid and Password
    bool added;          // false: the engine refuses the insert
    friend void PrintTo(const ExtraColumnsCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionExtraColumns : public ProvisionTest, public ::testing::WithParamInterface<ExtraColumnsCase>
{
};

// The product's operator table may have columns of its own: the operator is added beside them,
// unless one takes no default, when the engine's refusal is shown and nothing changes.
TEST_P(ProvisionExtraColumns, operatorIsAddedUnlessAColumnTakesNoDefault)
{
    const ExtraColumnsCase c = GetParam();
    TestDb::CreateSchema();
    TestDb::Exec("drop table sysopr");
    // sysopr is recreated with the case's extra columns. The KEPT row, with clearance_level 3, is
    // an existing operator that must survive in both cases.
    TestDb::Exec(std::string("create table sysopr (userid varchar(40), Password varchar(255), ") + c.columns +
                 ")");
    TestDb::Exec("insert into sysopr (userid, Password, clearance_level) values ('KEPT', ?, 3)",
                 {EncodeID("kept")});
    // Closing the test's connection lets Provision see the new layout through its own connection.
    TestDb::Close();
    const auto filesBefore = folderFiles();
    const auto operatorsBefore = operators();
    // Without a default on clearance_level, Provision's insert fails. The message starts with the
    // refused statement and keeps the engine's text naming the column.
    if (!c.added) {
        try {
            Provision(request());
            FAIL() << "the insert was not refused";
        } catch (const Failure &failure) {
            const std::string text = failure.what();
            EXPECT_EQ(text.rfind("Database refused \"insert into sysopr", 0), 0u) << text;
            EXPECT_NE(text.find("clearance_level"), std::string::npos) << "the engine's text: " << text;
            EXPECT_NE(text.find("nothing was changed"), std::string::npos) << text;
        }
        EXPECT_EQ(operators(), operatorsBefore);
        EXPECT_EQ(folderFiles(), filesBefore);
        return;
    }
    const auto done = Provision(request());
    EXPECT_NE(std::find(done.begin(), done.end(), "Operator SETUP can sign in with the password given."),
              done.end());
    // SETUP gets clearance_level 1 from the column default, while KEPT keeps its 3.
    EXPECT_EQ(TestDb::Query("select userid, clearance_level from sysopr order by userid"),
              (std::vector<std::vector<std::string>>{{"KEPT", "3"}, {"SETUP", "1"}}));
    start();
    signIn("SETUP", "Op3rator'pw");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

// Each case's name becomes the name of its test instance.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionExtraColumns,
    ::testing::Values(
        ExtraColumnsCase{"withDefaults", "clearance_level int default 1, note varchar(20)", true},
        ExtraColumnsCase{"withoutDefault", "clearance_level int not null, note varchar(20)", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProvisionTest, overlongCredentialsAreRefusedBeforeAnyChange)
{
    ProvisionRequest r = request();
    // A 33-character database password is rejected before the data source is touched.
    r.databasePassword = std::string(33, 'p');
    EXPECT_THROW(Provision(r), Failure);
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
}

// One program folder that cannot take the credential file, with the text the refusal must contain.
struct FolderCase
{
    const char *name;
    const char *subfolder;   // the --dir, inside the test folder ("" for the folder itself)
    bool readOnlyFolder;     // the folder cannot be written
    bool readOnlyCredential; // a "Kestrin.tab" is there and cannot be written
    const char *reason;
    friend void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionFolder : public ProvisionTest, public ::testing::WithParamInterface<FolderCase>
{
};

// A folder that cannot take the credential file is found before anything is changed.
TEST_P(ProvisionFolder, thatCannotTakeTheCredentialFileChangesNothing)
{
    const FolderCase c = GetParam();
    TestDb::CreateSchema();
    TestDb::AddOperator("KEPT", EncodeID("kept"));
    TestDb::Close();
    if (c.readOnlyCredential)
        WriteCredentialFile(folder.path("Kestrin.tab"), "someone", "else");
    const auto filesBefore = folderFiles();
    const auto operatorsBefore = operators();
    ProvisionRequest r = request();
    // The subfolder is appended to the test folder; "missing/" names a folder that does not exist.
    r.programDir = folder.dir() + c.subfolder;
    {
        // The guards live only inside this block, so write access is restored before the snapshots
        // are compared after it.
        std::optional<ReadOnlyGuard> folderGuard;
        std::optional<ReadOnlyGuard> fileGuard;
        if (c.readOnlyCredential)
            fileGuard.emplace(folder.path("Kestrin.tab"));
        if (c.readOnlyFolder)
            folderGuard.emplace(folder.dir());
        expectRefused(r, c.reason);
        // Found before the data source is even opened: an engine that commits on "create table"
        // could not undo it.
        ProvisionRequest unopened = r;
        // The same request with an unknown data source must still fail for the folder reason,
        // which proves that the folder is checked first.
        unopened.dsn = "NoSuchSource";
        expectRefused(unopened, c.reason);
    }
    EXPECT_EQ(operators(), operatorsBefore);
    EXPECT_EQ(folderFiles(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProvisionFolder,
                         ::testing::Values(FolderCase{"missing", "missing/", false, false, "does not exist"},
                                           FolderCase{"readOnly", "", true, false, "Unable to write to "},
                                           FolderCase{"readOnlyCredentialFile", "", false, true,
                                                      "Unable to write to "}),
                         [](const auto &info) { return std::string(info.param.name); });

// The credential file is written before any change to the database: when the disk is full, no
// table and no operator is made, on MariaDB (which commits on "create table") as on the others.
TEST_F(ProvisionTest, fullDiskRollsBackTheTablesAndTheOperator)
{
    // SmallDisk mounts a small tmpfs on the folder. fill() then leaves no room for the credential
    // file.
    SmallDisk disk(folder.dir());
    ASSERT_TRUE(disk.mounted()) << "a tmpfs could not be mounted (the tests run as root in CI)";
    disk.fill();
    const auto filesBefore = folderFiles();
    // The refusal names the full path of the file that could not be written, and neither table
    // exists afterwards.
    expectRefused(request(), "Unable to write to " + folder.path("Kestrin.tab"));
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
    EXPECT_FALSE(TestDb::TableExists("av_ini"));
    EXPECT_EQ(folderFiles(), filesBefore);
}

// Provisioning first on the empty disk gives an operator and a credential file that must both
// outlive a refused second run.
TEST_F(ProvisionTest, fullDiskKeepsThePreviousOperatorsAndCredentialFile)
{
    SmallDisk disk(folder.dir());
    ASSERT_TRUE(disk.mounted()) << "a tmpfs could not be mounted (the tests run as root in CI)";
    Provision(request());
    TestDb::Close();
    const auto operatorsBefore = operators();
    disk.fill();
    const auto filesBefore = folderFiles();
    ProvisionRequest again = request();
    again.operatorId = "SECOND";
    again.operatorPassword = "second-pw";
    // SECOND must not be added, and the existing file must keep its bytes.
    expectRefused(again, "Unable to write to ");
    EXPECT_EQ(operators(), operatorsBefore);
    EXPECT_EQ(folderFiles(), filesBefore);
}

// The credential file is written before the database changes; when the database then refuses one,
// the previous file is put back, or the new one removed when there was none.
TEST_F(ProvisionTest, refusedStatementPutsTheCredentialFileBack)
{
    // Both starting states are run: a previous credential file that must be restored, and no file,
    // where the new one must be removed.
    for (const bool hadFile : {true, false}) {
        SCOPED_TRACE(hadFile ? "with a previous file" : "without one");
        // Each pass resets the database, because the previous pass leaves a constrained sysopr
        // behind.
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::Exec("drop table sysopr");
        // The check constraint makes the database refuse the SETUP insert after the credential
        // file has already been written.
        TestDb::Exec("create table sysopr (userid char(20), Password char(40), check (userid <> 'SETUP'))");
        TestDb::Close();
        // Any file left by the previous pass is removed, so the "without one" case really starts
        // without a file.
        QFile::remove(QString::fromStdString(folder.path("Kestrin.tab")));
        if (hadFile)
            WriteCredentialFile(folder.path("Kestrin.tab"), "someone", "else");
        const auto filesBefore = folderFiles();
        expectRefused(request(), "Database refused \"insert into sysopr");
        EXPECT_EQ(folderFiles(), filesBefore);
        // sysopr was recreated empty and its only insert was refused, so it stays empty.
        EXPECT_TRUE(operators().empty());
        TestDb::Close();
    }
}

// Without a database user the login stored in the folder is used, so a second operator is added
// without the database password; on the server it is the only way in.
TEST_F(ProvisionTest, secondOperatorIsAddedWithTheStoredLogin)
{
    Provision(request());
    const std::string credentials = folder.read("Kestrin.tab");
    // databaseUser and databasePassword are left empty, so Provision must take the login from the
    // Kestrin.tab written by the first run.
    ProvisionRequest second;
    second.programDir = folder.dir();
    second.dsn = "Kestrin";
    second.operatorId = "SECOND";
    second.operatorPassword = "Sec0nd-pw";
    const auto done = Provision(second);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(
        done.front().rfind("Logged in with the database login stored in " + folder.path("Kestrin.tab"), 0),
        0u)
        << done.front();
    // The credential file is left byte for byte as it was.
    EXPECT_EQ(folder.read("Kestrin.tab"), credentials) << "the credential file was rewritten";
    EXPECT_EQ(TestDb::Query("select userid from sysopr order by userid"),
              (std::vector<std::vector<std::string>>{{"SECOND"}, {"SETUP"}}));
    start();
    signIn("SECOND", "Sec0nd-pw");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
    stop();

    if (CurrentBackend() == Backend::Postgres) {
        // The same request from a folder without a credential file has no login to offer.
        ProgramFolder empty;
        second.programDir = empty.dir();
        second.operatorId = "THIRD";
        // The empty folder has no credential file and the request gives no user, so Provision
        // throws and adds no THIRD row.
        EXPECT_THROW(Provision(second), Failure);
        EXPECT_TRUE(TestDb::Query("select userid from sysopr where userid = 'THIRD'").empty());
    }
}

// The helper as a user runs it: passwords one per line on standard input, the operator's first.
TEST_F(ProvisionTest, helperReadsTheOperatorPasswordFirstThenTheDatabasePassword)
{
    const ProvisionRequest r = request();
    QProcess helper;
    // The ODBC drivers keep some memory until the process ends; in the sanitizer build the leak
    // checker would turn that into a failed exit of the helper, which is not what this test is about.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    helper.setProcessEnvironment(environment);
    // ARVSET_PROVISION is the path of the helper executable, defined when the tests are built.
    helper.start(QStringLiteral(ARVSET_PROVISION),
                 {QStringLiteral("--dir"), QString::fromStdString(r.programDir), QStringLiteral("--dsn"),
                  QStringLiteral("Kestrin"), QStringLiteral("--operator"), QStringLiteral("SETUP"),
                  QStringLiteral("--db-user"), QString::fromStdString(r.databaseUser)});
    // The operator password goes on the first line and the database password on the second.
    // Closing the channel gives the helper end of input.
    helper.write(QByteArray::fromStdString(r.operatorPassword + "\n" + r.databasePassword + "\n"));
    helper.closeWriteChannel();
    // The helper is given 20000 milliseconds to finish before the test fails.
    ASSERT_TRUE(helper.waitForFinished(20000));
    const std::string output = helper.readAllStandardOutput().toStdString();
    const std::string errors = helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << errors;
    // The database password must not appear in anything the helper prints.
    EXPECT_EQ(output.find(r.databasePassword), std::string::npos);
    EXPECT_EQ(errors.find(r.databasePassword), std::string::npos);
    std::string user, password;
    ASSERT_TRUE(ReadCredentialFile(user, password, folder.path("Kestrin.tab")));
    EXPECT_EQ(user, r.databaseUser);
    // EXPECT_EQ would print both values on failure; EXPECT_TRUE keeps the password out of the test
    // log.
    EXPECT_TRUE(password == r.databasePassword) << "the database password is not the second line";
    start();
    signIn("SETUP", r.operatorPassword);
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")))
        << "the operator password is not the first line";
}

TEST_F(ProvisionTest, credentialFileIsPrivateAndAReplacedOneKeepsItsMode)
{
    // Returns the permission bits of Kestrin.tab, or 0 when stat fails.
    const auto modeOf = [&] {
        struct stat info
        {
        };
        return ::stat(folder.path("Kestrin.tab").c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    // With the umask cleared, the 0600 seen afterwards comes from Provision itself rather than
    // from the process umask.
    const mode_t umaskBefore = ::umask(0);
    Provision(request());
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(), mode_t(0600));
    // A mode set by hand to 0640 must still be 0640 after Provision rewrites the file.
    ASSERT_EQ(::chmod(folder.path("Kestrin.tab").c_str(), 0640), 0);
    Provision(request());
    EXPECT_EQ(modeOf(), mode_t(0640));
}

} // namespace

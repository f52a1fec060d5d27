#include "Failure.h"
#include "OperatorPassword.h"
#include "Provision.h"
#include "Records.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The test database's file on SQLite.
std::string SqliteFile()
{
    return qgetenv("ARVSET_TEST_SQLITE_FILE").toStdString();
}

// The helper run as a process, given the bytes of its command line and input as a person's
// terminal would give them.
struct HelperRun
{
    int status = -1;    // the exit status; -1 when it did not end in time, or was killed
    std::string output; // standard output (on a terminal: all the terminal showed)
    std::string errors; // standard error
};

// This process's environment with the settings ("NAME=value") in place of its own.
std::vector<std::string> EnvironmentWith(std::vector<std::string> settings)
{
    // The ODBC drivers keep some memory until the process ends; in the sanitizer build the leak
    // checker would turn that into a failed exit of the helper, which no test here is about.
    settings.insert(settings.begin(), "ASAN_OPTIONS=detect_leaks=0");
    const auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const std::string &setting) { return nameOf(setting) == name; }))
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

// argv or envp of texts that outlive it.
std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The helper's argv, after a command that runs it for another user (setpriv ...) when given.
std::vector<std::string> HelperCommand(const std::vector<std::string> &args,
                                       const std::vector<std::string> &runner = {})
{
    std::vector<std::string> command = runner;
    command.push_back(ARVSET_PROVISION);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

constexpr int HelperSeconds = 30;

// Waits for the child, killing it when it is still running at the deadline.
int Finish(pid_t pid, const std::chrono::steady_clock::time_point &deadline)
{
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the helper with input as its standard input, which is not a terminal.
HelperRun RunHelper(const std::vector<std::string> &args, const std::string &input,
                    const std::vector<std::string> &settings = {},
                    const std::vector<std::string> &runner = {})
{
    std::vector<std::string> command = HelperCommand(args, runner);
    std::vector<std::string> environment = EnvironmentWith(settings);
    std::vector<char *> argv = Pointers(command);
    std::vector<char *> envp = Pointers(environment);
    const int in = ::memfd_create("helper-input", MFD_CLOEXEC);
    int out[2];
    int err[2];
    if (in < 0 || ::write(in, input.data(), input.size()) != ssize_t(input.size()) ||
        ::lseek(in, 0, SEEK_SET) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot prepare the helper's input and output");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out[1]);
    ::close(err[1]);
    HelperRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HelperSeconds);
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *texts[2] = {&run.output, &run.errors};
    for (int open = 2; open > 0 && std::chrono::steady_clock::now() < deadline;) {
        if (::poll(streams, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || !streams[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, std::size_t(n));
            } else {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd &stream : streams)
        if (stream.fd >= 0)
            ::close(stream.fd);
    run.status = Finish(pid, deadline);
    return run;
}

// Runs the helper on a terminal of its own. Each time the terminal shows the next prompt, its
// answer is typed, with Return.
HelperRun RunOnTerminal(const std::vector<std::string> &args,
                        const std::vector<std::pair<std::string, std::string>> &answers)
{
    std::vector<std::string> command = HelperCommand(args);
    std::vector<std::string> environment = EnvironmentWith({});
    std::vector<char *> argv = Pointers(command);
    std::vector<char *> envp = Pointers(environment);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("cannot open a terminal");
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    HelperRun run;
    std::size_t answered = 0;
    std::size_t seen = 0; // where the next prompt is looked for
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HelperSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd screen{terminal, POLLIN, 0};
        if (::poll(&screen, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break; // the helper ended: its side of the terminal closed
        run.output.append(buffer, std::size_t(n));
        if (answered < answers.size()) {
            const std::size_t at = run.output.find(answers[answered].first, seen);
            if (at != std::string::npos) {
                seen = at + answers[answered].first.size();
                const std::string typed = answers[answered].second + "\r";
                if (::write(terminal, typed.data(), typed.size()) != ssize_t(typed.size()))
                    break;
                ++answered;
            }
        }
    }
    ::close(terminal);
    run.status = Finish(pid, deadline);
    return run;
}

// The text with each secret replaced by "***", to show in a failure report.
std::string Masked(std::string text, const std::vector<std::string> &secrets)
{
    for (const std::string &secret : secrets)
        for (std::size_t at = secret.empty() ? std::string::npos : text.find(secret); at != std::string::npos;
             at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

// Replaces every "{name}" of text with its value.
std::string Filled(std::string text, const std::map<std::string, std::string> &values)
{
    for (const auto &[name, value] : values)
        for (std::size_t at = text.find("{" + name + "}"); at != std::string::npos;
             at = text.find("{" + name + "}", at + value.size()))
            text.replace(at, name.size() + 2, value);
    return text;
}

// The case's args with "{dir}" as the program folder.
std::vector<std::string> WithFolder(std::vector<std::string> args, const std::string &dir)
{
    for (std::string &arg : args)
        arg = Filled(arg, {{"dir", dir}});
    return args;
}

// An ordinary user for the tests that need one, made when missing; nothing when this process
// cannot make one and act as it.
std::optional<std::pair<uid_t, gid_t>> OrdinaryUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const char *name = "arvset-provtest";
    if (!::getpwnam(name))
        QProcess::execute(QStringLiteral("useradd"),
                          {QStringLiteral("--system"), QStringLiteral("--user-group"),
                           QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                           QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(name)});
    const passwd *user = ::getpwnam(name);
    if (!user)
        return std::nullopt;
    return std::make_pair(user->pw_uid, user->pw_gid);
}

class ProvisionTest : public WindowTest
{
protected:
    void SetUp() override
    {
        TestDb::Reset();
        // A server database needs its tables dropped; SQLite starts from no file at all.
        TestDb::Close();
    }

    ProvisionRequest request(const std::string &dsn = "Kestrin")
    {
        ProvisionRequest r;
        r.programDir = folder.dir();
        r.dsn = dsn;
        r.operatorId = "SETUP";
        r.operatorPassword = "Op3rator'pw";
        // Each test starts on SQLite from no file at all; replacing is allowed unless a test says not.
        r.createDatabase = true;
        r.mayReplaceOperator = [](const std::string &) { return true; };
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
        const QDir dir(QString::fromStdString(folder.dir()));
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            files[FromQString(name)] = folder.read(FromQString(name));
        return files;
    }

    std::vector<std::vector<std::string>> operators() const
    {
        return TestDb::Query("select userid, Password from sysopr order by userid");
    }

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
    const auto done = Provision(request()).done;
    // SQLite starts from no file at all: the helper is the one tool that makes one, and says so.
    const std::vector<std::string> created =
        ServerBackend() ? std::vector<std::string>{"Created table av_ini."}
                        : std::vector<std::string>{"Created the SQLite database " + SqliteFile() +
                                                       " (named by Database= in " +
                                                       qgetenv("ODBCINI").toStdString() + ").",
                                                   "Created table av_ini."};
    EXPECT_EQ(std::vector<std::string>(done.begin(), done.begin() + long(created.size())), created);
    EXPECT_NE(
        std::find(done.begin(), done.end(), "Operator SETUP added: it can sign in with the password given."),
        done.end());
    EXPECT_TRUE(TestDb::TableExists("av_ini"));
    EXPECT_TRUE(TestDb::TableExists("sysopr"));
    const auto stored = TestDb::Query("select Password from sysopr where userid = 'SETUP'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].find("Op3rator"), std::string::npos) << "the password is stored encoded";
    start();
    signIn("setup", "op3RATOR'PW");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

TEST_F(ProvisionTest, credentialFileIsReadBackByTheProgram)
{
    const ProvisionRequest r = request();
    Provision(r);
    const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(login);
    const std::string &user = login->userName;
    const std::string &password = login->password;
    EXPECT_EQ(user, r.databaseUser);
    EXPECT_EQ(password, r.databasePassword);
    start();
    const auto opened = editionConnection("KST");
    EXPECT_EQ(opened->params(),
              (std::vector<std::string>{"User Name=" + r.databaseUser, "Password=" + r.databasePassword}));
    EXPECT_TRUE(opened->isOpen()) << openFailure;
    EXPECT_FALSE(window->terminationRequested());
}

TEST_F(ProvisionTest, runningTwiceReplacesTheOperatorAndKeepsTheTables)
{
    Provision(request());
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'kept')");
    ProvisionRequest again = request();
    again.operatorPassword = "second";
    const auto done = Provision(again).done;
    EXPECT_EQ(done.front(), "Tables av_ini and sysopr are present.");
    EXPECT_NE(
        std::find(done.begin(), done.end(), "Operator SETUP replaced: it signs in with the new password."),
        done.end());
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
        // The files read are named, as the program names them.
        const std::string text = failure.what();
        EXPECT_EQ(
            text.rfind("Cannot use data source 'NoSuchSource': the data source \"NoSuchSource\" is in none "
                       "of the data-source files read: ",
                       0),
            0u)
            << text;
        EXPECT_NE(text.find(qgetenv("ODBCINI").toStdString()), std::string::npos) << text;
    }
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
}

// The stored login is blamed, and its renewal shown, only when the database refused it: a data
// source that is not there is not mended by another login.
TEST_F(ProvisionTest, aLoginHintComesOnlyWithARefusedLogin)
{
    Provision(request());
    WriteCredentialFile(folder.path("Kestrin.tab"), TestDb::UserName(), "Wr0ng-for-the-test");
    ProvisionRequest second;
    second.programDir = folder.dir();
    second.operatorId = "SECOND";
    second.operatorPassword = "Sec0nd-pw";
    const auto refusal = [&](const std::string &dsn) {
        second.dsn = dsn;
        try {
            Provision(second);
        } catch (const Failure &failure) {
            return std::string(failure.what());
        }
        return std::string("no refusal");
    };
    const std::string hint = "; the database login comes from " + folder.path("Kestrin.tab") +
                             "; renew it with arvset-provision --dir " + folder.dir() +
                             " --dsn Kestrin --db-user NAME (no --operator needed)";
    const std::string missing = refusal("NoSuchSource");
    EXPECT_EQ(missing.find("login"), std::string::npos) << missing;
    if (!ServerBackend())
        return; // SQLite takes any login
    const std::string refused = refusal("Kestrin");
    EXPECT_NE(refused.find(RefusedLoginText()), std::string::npos) << refused;
    EXPECT_NE(refused.find(hint), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Wr0ng-for-the-test"), std::string::npos) << "the password is in the message";
    EXPECT_TRUE(TestDb::Query("select userid from sysopr where userid = 'SECOND'").empty());
}

TEST_F(ProvisionTest, tableWithoutAColumnTheProgramUsesIsRefusedAndNothingChanges)
{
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
    TestDb::Exec(std::string("create table sysopr (userid varchar(40), Password varchar(255), ") + c.columns +
                 ")");
    TestDb::Exec("insert into sysopr (userid, Password, clearance_level) values ('KEPT', ?, 3)",
                 {EncodeID("kept")});
    TestDb::Close();
    const auto filesBefore = folderFiles();
    const auto operatorsBefore = operators();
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
    const auto done = Provision(request()).done;
    EXPECT_NE(
        std::find(done.begin(), done.end(), "Operator SETUP added: it can sign in with the password given."),
        done.end());
    EXPECT_EQ(TestDb::Query("select userid, clearance_level from sysopr order by userid"),
              (std::vector<std::vector<std::string>>{{"KEPT", "3"}, {"SETUP", "1"}}));
    start();
    signIn("SETUP", "Op3rator'pw");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionExtraColumns,
    ::testing::Values(
        ExtraColumnsCase{"withDefaults", "clearance_level int default 1, note varchar(20)", true},
        ExtraColumnsCase{"withoutDefault", "clearance_level int not null, note varchar(20)", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProvisionTest, overlongCredentialsAreRefusedBeforeAnyChange)
{
    ProvisionRequest r = request();
    r.databasePassword = std::string(33, 'p');
    EXPECT_THROW(Provision(r), Failure);
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
}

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
    r.programDir = folder.dir() + c.subfolder;
    {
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
    SmallDisk disk(folder.dir());
    ASSERT_TRUE(disk.mounted()) << "a tmpfs could not be mounted (the tests run as root in CI)";
    disk.fill();
    const auto filesBefore = folderFiles();
    expectRefused(request(), "Unable to write to " + folder.path("Kestrin.tab"));
    // The SQLite database the driver made when the helper connected goes too.
    if (!ServerBackend()) {
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(SqliteFile())));
    }
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
    EXPECT_FALSE(TestDb::TableExists("av_ini"));
    EXPECT_EQ(folderFiles(), filesBefore);
}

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
    expectRefused(again, "Unable to write to ");
    EXPECT_EQ(operators(), operatorsBefore);
    EXPECT_EQ(folderFiles(), filesBefore);
}

// The credential file is written before the database changes; when the database then refuses one,
// the previous file is put back, or the new one removed when there was none.
TEST_F(ProvisionTest, refusedStatementPutsTheCredentialFileBack)
{
    for (const bool hadFile : {true, false}) {
        SCOPED_TRACE(hadFile ? "with a previous file" : "without one");
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::Exec("drop table sysopr");
        TestDb::Exec("create table sysopr (userid char(20), Password char(40), check (userid <> 'SETUP'))");
        TestDb::Close();
        QFile::remove(QString::fromStdString(folder.path("Kestrin.tab")));
        if (hadFile)
            WriteCredentialFile(folder.path("Kestrin.tab"), "someone", "else");
        const auto filesBefore = folderFiles();
        expectRefused(request(), "Database refused \"insert into sysopr");
        EXPECT_EQ(folderFiles(), filesBefore);
        EXPECT_TRUE(operators().empty());
        TestDb::Close();
    }
}

#ifdef ARVSET_ODBC_FAULTS
// The commit fails in the fault layer preloaded into the helper: refused before it reached the
// database, or lost on the way (a link failure, no answer in time) after it may have been done.
// A refusal undoes everything; a lost one leaves the credential file with the new login, as the
// database may hold the operator it was written for, and says so.
struct CommitFaultCase
{
    const char *name;
    const char *when; // "before": the call fails before it reaches the driver; "after": done, its answer lost
    const char *sqlState;
    bool hadFile;
    bool unknown; // whether the commit was applied is not known
    friend void PrintTo(const CommitFaultCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionCommitFault : public ProvisionTest, public ::testing::WithParamInterface<CommitFaultCase>
{
};

TEST_P(ProvisionCommitFault, saysWhatIsKnownAndKeepsTheLoginTheDatabaseMayHold)
{
    const CommitFaultCase &c = GetParam();
    // The tables are there already: MariaDB would commit a "create table" on its own.
    TestDb::CreateSchema();
    TestDb::Close();
    if (c.hadFile)
        WriteCredentialFile(folder.path("Kestrin.tab"), "someone", "else");
    const auto filesBefore = folderFiles();
    const ProvisionRequest r = request();
    const HelperRun run = RunHelper(
        {"--dir", r.programDir, "--dsn", "Kestrin", "--operator", "NEWOP", "--db-user", r.databaseUser},
        r.operatorPassword + "\n" + r.databasePassword + "\n",
        {"LD_PRELOAD=" ARVSET_ODBC_FAULTS, "ARVSET_FAULT_FUNCTIONS=SQLEndTran", "ARVSET_FAULT_AT=1",
         std::string("ARVSET_FAULT_WHEN=") + c.when, std::string("ARVSET_FAULT_SQLSTATE=") + c.sqlState});
    const std::string errors = Masked(run.errors, {r.databasePassword});
    EXPECT_EQ(run.status, 1) << errors;
    EXPECT_EQ(run.errors.find(r.databasePassword), std::string::npos) << "the database password is shown";
    EXPECT_EQ(run.errors.find(r.operatorPassword), std::string::npos) << "the operator's password is shown";
    // The failure's own text is part of the message.
    EXPECT_NE(errors.find("(injected " + std::string(c.when) + " SQLEndTran)"), std::string::npos) << errors;
    const bool committed = std::string(c.when) == "after";
    EXPECT_EQ(TestDb::Query("select userid from sysopr where userid = 'NEWOP'").size(), committed ? 1u : 0u);
    if (c.unknown) {
        EXPECT_NE(errors.find("Data source 'Kestrin' did not confirm the commit: "), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("; whether the changes were applied is not known. The credential file " +
                              folder.path("Kestrin.tab") + " holds the new login, for database user " +
                              r.databaseUser + ". Run the helper again with the same options"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("needs --replace-operator if operator NEWOP is there by then."),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("nothing was changed"), std::string::npos) << errors;
        const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
        ASSERT_TRUE(login);
        EXPECT_EQ(login->userName, r.databaseUser);
        EXPECT_TRUE(login->password == r.databasePassword) << "the credential file holds another password";
    } else {
        EXPECT_NE(errors.find("Data source 'Kestrin' refused to commit: "), std::string::npos) << errors;
        EXPECT_NE(errors.find("; nothing was changed."), std::string::npos) << errors;
        EXPECT_EQ(errors.find("not known"), std::string::npos) << errors;
        EXPECT_EQ(folderFiles(), filesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionCommitFault,
    ::testing::Values(CommitFaultCase{"answerLostOnTheLink", "after", "08S01", true, true},
                      CommitFaultCase{"answerLostWithoutAPreviousFile", "after", "08S01", false, true},
                      CommitFaultCase{"noAnswerInTime", "after", "HYT00", true, true},
                      CommitFaultCase{"linkLostBeforeTheCommit", "before", "08S01", true, true},
                      CommitFaultCase{"refused", "before", "HY000", true, false},
                      CommitFaultCase{"refusedAsAConflictWithoutAPreviousFile", "before", "40001", false,
                                      false}),
    [](const auto &info) { return std::string(info.param.name); });

// The helper made the SQLite database, and the commit's answer was lost: the database may hold
// the changes, so it is kept, and the message says so.
TEST_F(ProvisionTest, sqliteDatabaseMadeByARunWhoseCommitWentUnansweredIsKeptAndNamed)
{
    if (ServerBackend())
        GTEST_SKIP() << "only a SQLite database is made by the helper";
    TestDb::Close();
    QFile::remove(QString::fromStdString(SqliteFile()));
    const ProvisionRequest r = request();
    const HelperRun run =
        RunHelper({"--create-database", "--dir", r.programDir, "--dsn", "Kestrin", "--operator", "NEWOP",
                   "--db-user", r.databaseUser},
                  r.operatorPassword + "\n" + r.databasePassword + "\n",
                  {"LD_PRELOAD=" ARVSET_ODBC_FAULTS, "ARVSET_FAULT_FUNCTIONS=SQLEndTran", "ARVSET_FAULT_AT=1",
                   "ARVSET_FAULT_WHEN=after", "ARVSET_FAULT_SQLSTATE=08S01"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("The SQLite database " + SqliteFile() + ", made by this run, is kept."),
              std::string::npos)
        << run.errors;
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(SqliteFile())));
    EXPECT_EQ(TestDb::Query("select userid from sysopr").size(), 1u);
}
#endif

// Without a database user the login stored in the folder is used, so a second operator is added
// without the database password; on the server it is the only way in.
TEST_F(ProvisionTest, secondOperatorIsAddedWithTheStoredLogin)
{
    Provision(request());
    const std::string credentials = folder.read("Kestrin.tab");
    ProvisionRequest second;
    second.programDir = folder.dir();
    second.dsn = "Kestrin";
    second.operatorId = "SECOND";
    second.operatorPassword = "Sec0nd-pw";
    const auto done = Provision(second).done;
    ASSERT_FALSE(done.empty());
    // SQLite takes no login, so none is said to be used.
    EXPECT_EQ(done.front().rfind("Logged in with the database login stored in " + folder.path("Kestrin.tab"),
                                 0) == 0,
              ServerBackend())
        << done.front();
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
    helper.start(QStringLiteral(ARVSET_PROVISION),
                 {QStringLiteral("--dir"), QString::fromStdString(r.programDir), QStringLiteral("--dsn"),
                  QStringLiteral("Kestrin"), QStringLiteral("--operator"), QStringLiteral("SETUP"),
                  QStringLiteral("--db-user"), QString::fromStdString(r.databaseUser),
                  QStringLiteral("--create-database")});
    helper.write(QByteArray::fromStdString(r.operatorPassword + "\n" + r.databasePassword + "\n"));
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(20000));
    const std::string output = helper.readAllStandardOutput().toStdString();
    const std::string errors = helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.exitCode(), 0) << errors;
    EXPECT_EQ(output.find(r.databasePassword), std::string::npos);
    EXPECT_EQ(errors.find(r.databasePassword), std::string::npos);
    const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(login);
    const std::string &user = login->userName;
    const std::string &password = login->password;
    EXPECT_EQ(user, r.databaseUser);
    EXPECT_TRUE(password == r.databasePassword) << "the database password is not the second line";
    start();
    signIn("SETUP", r.operatorPassword);
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")))
        << "the operator password is not the first line";
}

TEST_F(ProvisionTest, credentialFileIsPrivateAndAReplacedOneKeepsItsMode)
{
    const auto modeOf = [&] {
        struct stat info
        {
        };
        return ::stat(folder.path("Kestrin.tab").c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const mode_t umaskBefore = ::umask(0);
    Provision(request());
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(), mode_t(0600));
    ASSERT_EQ(::chmod(folder.path("Kestrin.tab").c_str(), 0640), 0);
    Provision(request());
    EXPECT_EQ(modeOf(), mode_t(0640));
}

// An operator and a login typed on a UTF-8 terminal reach the database and the credential file in
// the product's code page, and the operator then signs in by typing the same letters.
TEST_F(ProvisionTest, nonAsciiOperatorMadeByTheHelperSignsInByTypedKeys)
{
    const QString id = QString::fromUtf8("J\u00fcrgen");
    const QString password = QString::fromUtf8("P\u00e4sswort");
    // SQLite takes any login, so there the credential file holds a non-ASCII one too.
    const QString user = ServerBackend() ? ToQString(TestDb::UserName()) : QString::fromUtf8("j\u00fcrgen");
    const QString userPassword =
        ServerBackend() ? ToQString(TestDb::Password()) : QString::fromUtf8("m\u00fcller");
    secret(FromQString(password));
    secret(FromQString(userPassword));
    const HelperRun run =
        RunHelper({"--create-database", "--dir", folder.dir(), "--dsn", "Kestrin", "--operator",
                   id.toStdString(), "--db-user", user.toStdString()},
                  password.toStdString() + "\n" + userPassword.toStdString() + "\n", {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Told on the terminal in the terminal's own characters.
    EXPECT_NE(run.output.find("Operator " + id.toStdString() + " added"), std::string::npos) << run.output;
    // What the product reads is the code page's bytes ("\xFC" for the letter in Windows-1252).
    EXPECT_EQ(TestDb::Query("select userid from sysopr"),
              (std::vector<std::vector<std::string>>{{FromQString(id)}}));
    const std::optional<Credentials> stored = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(stored);
    const std::string &storedUser = stored->userName;
    const std::string &storedPassword = stored->password;
    EXPECT_EQ(storedUser, FromQString(user));
    EXPECT_TRUE(storedPassword == FromQString(userPassword))
        << "the database password is not in the code page";
    start();
    ASSERT_EQ(focused(), control("Edit3"));
    signInByKeyboard(FromQString(id), FromQString(password));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

// The helper's texts as a terminal hands them over: read in the locale's character set, stored in
// the product's code page, refused when either cannot hold them.
struct TextCase
{
    const char *name;
    const char *locale;
    const char *codePage;         // ARVSET_CODEPAGE; "" for the default
    std::string operatorId;       // as the terminal's bytes
    std::string operatorPassword; // as the terminal's bytes
    std::string databaseUser;     // "" for none (on a server: its own login)
    bool sqliteOnly;              // the login is only accepted where the engine asks for none
    int status;
    std::string message; // in standard output for status 0, else in standard error
    friend void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionText : public ProvisionTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(ProvisionText, isTakenFromTheLocaleIntoTheCodePage)
{
    const TextCase c = GetParam();
    if (c.sqliteOnly && ServerBackend())
        GTEST_SKIP() << "the server refuses a login it does not know";
    secret(c.operatorPassword);
    std::vector<std::string> args = {"--create-database", "--dir",      folder.dir(), "--dsn",
                                     "Kestrin",           "--operator", c.operatorId};
    std::string input = c.operatorPassword + "\n";
    // A server needs its login; SQLite takes none.
    const bool serverLogin = c.databaseUser.empty() && ServerBackend();
    const std::string databaseUser = serverLogin ? TestDb::UserName() : c.databaseUser;
    if (!databaseUser.empty()) {
        args.insert(args.end(), {"--db-user", databaseUser});
        input += (serverLogin ? TestDb::Password() : std::string("pw")) + "\n";
    }
    std::vector<std::string> settings = {std::string("LC_ALL=") + c.locale};
    if (*c.codePage)
        settings.push_back(std::string("ARVSET_CODEPAGE=") + c.codePage);
    const HelperRun run = RunHelper(args, input, settings);
    const std::string shown = Masked(run.output + run.errors, {c.operatorPassword, TestDb::Password()});
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_NE((c.status == 0 ? run.output : run.errors).find(c.message), std::string::npos) << shown;
    EXPECT_EQ(shown, run.output + run.errors) << "the password was shown";
    if (c.status != 0) {
        EXPECT_FALSE(folder.exists("Kestrin.tab"));
        EXPECT_FALSE(TestDb::TableExists("sysopr"));
    }
}

const std::string Umlaut = "\xC3\xBC"; // "ü" in UTF-8

std::string Times(int n, const std::string &text)
{
    std::string repeated;
    for (int i = 0; i < n; ++i)
        repeated += text;
    return repeated;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionText,
    ::testing::Values(
        TextCase{"asciiLocale", "C", "", "J" + Umlaut + "rgen", "pw", "", false, 1,
                 "the operator ID is not text of the locale's character set ANSI_X3.4-1968"},
        TextCase{"notUtf8", "C.UTF-8", "", "J\xFCrgen", "pw", "", false, 1,
                 "the operator ID is not text of the locale's character set UTF-8"},
        TextCase{"letterOutsideTheCodePage", "C.UTF-8", "ISO-8859-5", "J" + Umlaut + "rgen", "pw", "", false,
                 1,
                 "the operator ID holds \"" + Umlaut +
                     "\", which the code page ISO-8859-5 cannot hold; nothing "
                     "was changed."},
        TextCase{"passwordOutsideTheCodePage", "C.UTF-8", "", "CYRIL",
                 "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", "", false, 1,
                 "the operator password holds a character that the code page WINDOWS-1252 cannot hold"},
        // Cyrillic "Zhanna" in ISO-8859-5, and back on the terminal as it was typed.
        TextCase{"letterOfItsCodePage", "C.UTF-8", "ISO-8859-5", "\xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0",
                 "pw", "", false, 0, "Operator \xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0 added"},
        // The credential file holds 32 characters of the code page, whatever their UTF-8 length.
        TextCase{"loginOf32Letters", "C.UTF-8", "", "LOGIN", "pw", Times(32, Umlaut), true, 0, "Wrote "},
        TextCase{"loginOf33Letters", "C.UTF-8", "", "LOGIN", "pw", Times(33, Umlaut), false, 1,
                 "take at most 32 characters each; nothing was changed."}),
    [](const auto &info) { return std::string(info.param.name); });

// The command line as a person may get it wrong, and the two questions it answers by itself.
struct CommandCase
{
    const char *name;
    std::vector<std::string> args; // "{dir}" is the program folder
    std::string input;
    int status;
    std::string output; // standard output starts with it
    std::string errors; // standard error holds it
    friend void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionCommand : public ProvisionTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(ProvisionCommand, isAnsweredAsItsHelpSays)
{
    const CommandCase c = GetParam();
    const HelperRun run = RunHelper(WithFolder(c.args, folder.dir()), c.input);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
    EXPECT_NE(run.errors.find(Filled(c.errors, {{"dir", folder.dir()}})), std::string::npos) << run.errors;
    if (c.status == 2) {
        EXPECT_NE(run.errors.find("Run arvset-provision --help for the options."), std::string::npos);
    }
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
}

const std::string Usage =
    "Usage: arvset-provision --dir FOLDER --dsn NAME [--operator ID] [--db-user NAME]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionCommand,
    ::testing::Values(
        CommandCase{"help", {"--help"}, "", 0, Usage, ""},
        CommandCase{"shortHelpAfterOptions", {"--dir", "{dir}", "-h"}, "", 0, Usage, ""},
        CommandCase{"version",
                    {"--version"},
                    "",
                    0,
                    std::string("arvset-provision ") + TARVSettingForm::Version + "\n",
                    ""},
        CommandCase{"unknownOption", {"--foo"}, "", 2, "", "arvset-provision: unknown option --foo\n"},
        CommandCase{"unknownOptionWithAValue",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--foo", "bar"},
                    "",
                    2,
                    "",
                    "unknown option --foo\n"},
        CommandCase{"unexpectedArgument", {"{dir}"}, "", 2, "", "unexpected argument "},
        CommandCase{"missingValue", {"--dir", "{dir}", "--dsn"}, "", 2, "", "--dsn needs a value\n"},
        CommandCase{"emptyValue",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--operator", ""},
                    "",
                    2,
                    "",
                    "--operator needs a value\n"},
        CommandCase{"noDataSource", {"--dir", "{dir}"}, "", 2, "", "--dsn is required ("},
        CommandCase{"noFolder", {"--dsn", "Kestrin"}, "", 2, "", "--dir is required ("},
        CommandCase{"neither", {"--operator", "A"}, "", 2, "", "--dir and --dsn are required\n"},
        CommandCase{"valueAfterEquals",
                    {"--dir={dir}missing", "--dsn=Kestrin", "--operator=A"},
                    "operator-pw\n",
                    1,
                    "",
                    "{dir}missing does not exist; nothing was changed."},
        CommandCase{"emptyValueAfterEquals", {"--dir={dir}", "--dsn="}, "", 2, "", "--dsn needs a value\n"},
        CommandCase{"switchWithAValue",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--create-database=yes"},
                    "",
                    2,
                    "",
                    "--create-database takes no value\n"},
        CommandCase{"unknownOptionAfterEquals", {"--folder=/opt"}, "", 2, "", "unknown option --folder\n"},
        CommandCase{"noOperatorPassword",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--operator", "A"},
                    "",
                    1,
                    "",
                    "the operator password is missing from standard input; nothing was changed."},
        CommandCase{"emptyOperatorPassword",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--operator", "A"},
                    "\n",
                    1,
                    "",
                    "the operator needs a password; nothing was changed."},
        CommandCase{"noDatabasePassword",
                    {"--dir", "{dir}", "--dsn", "Kestrin", "--operator", "A", "--db-user", "someone"},
                    "operator-pw\n",
                    1,
                    "",
                    "the database password is missing from standard input; nothing was changed."},
        CommandCase{"missingFolder",
                    {"--dir", "{dir}missing", "--dsn", "Kestrin", "--operator", "A"},
                    "operator-pw\n",
                    1,
                    "",
                    "The folder {dir}missing does not exist; nothing was changed."}),
    [](const auto &info) { return std::string(info.param.name); });

// A user's data-source file that holds the data source takes the place of the system's one of the
// same name: the helper says which file it read, as the administrator may have meant the other.
TEST_F(ProvisionTest, aUserFileThatShadowsTheSystemsIsNamed)
{
    if (ServerBackend())
        GTEST_SKIP() << "the data-source files' rules, the same on every engine";
    QTemporaryDir system;
    const QByteArray drivers = qgetenv("ODBCSYSINI");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(drivers) + QStringLiteral("/odbcinst.ini"),
                            system.filePath(QStringLiteral("odbcinst.ini"))));
    const std::string systemFile = system.filePath(QStringLiteral("odbc.ini")).toStdString();
    const auto writeSystemFile = [&](const std::string &text) {
        QFile file(QString::fromStdString(systemFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(text));
    };
    const std::string warning = "arvset-provision: warning: the data source \"Kestrin\" is read from " +
                                qgetenv("ODBCINI").toStdString() + ", which takes the place of the one in " +
                                systemFile + ".\n";
    const std::vector<std::string> args = {"--dir",
                                           folder.dir(),
                                           "--dsn",
                                           "Kestrin",
                                           "--operator",
                                           "SETUP",
                                           "--create-database",
                                           "--replace-operator"};
    writeSystemFile("[Other]\nDriver=SQLite3\nDatabase=/nonexistent/other.db\n");
    const HelperRun alone = RunHelper(args, "pw-one\n", {"ODBCSYSINI=" + system.path().toStdString()});
    EXPECT_EQ(alone.status, 0) << alone.errors;
    EXPECT_EQ(alone.errors.find("takes the place"), std::string::npos) << alone.errors;
    writeSystemFile("[Kestrin]\nDriver=SQLite3\nDatabase=/nonexistent/meant.db\n");
    const HelperRun shadowed = RunHelper(args, "pw-two\n", {"ODBCSYSINI=" + system.path().toStdString()});
    EXPECT_EQ(shadowed.status, 0) << shadowed.errors;
    EXPECT_NE(shadowed.errors.find(warning), std::string::npos) << shadowed.errors;
}

// A SQLite data source takes no login: a database user given for one only lands in the file.
TEST_F(ProvisionTest, databaseUserForSqliteIsWarnedAbout)
{
    const ProvisionRequest r = request();
    const HelperRun run = RunHelper({"--dir", folder.dir(), "--dsn", "Kestrin", "--operator", "SETUP",
                                     "--db-user", r.databaseUser, "--create-database"},
                                    r.operatorPassword + "\n" + r.databasePassword + "\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string warning = "arvset-provision: warning: The SQLite data source 'Kestrin' takes no login";
    if (ServerBackend()) {
        EXPECT_EQ(run.errors.find("warning"), std::string::npos) << run.errors;
    } else {
        EXPECT_NE(run.errors.find(warning), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(folder.exists("Kestrin.tab"));
}

// On a terminal each password is typed twice, unseen; two entries that differ change nothing.
struct TerminalCase
{
    const char *name;
    const char *operatorAgain;
    const char *databaseAgain;
    int status;
    const char *errors;
    friend void PrintTo(const TerminalCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionTerminal : public ProvisionTest, public ::testing::WithParamInterface<TerminalCase>
{
};

TEST_P(ProvisionTerminal, asksForEachPasswordTwice)
{
    const TerminalCase c = GetParam();
    const ProvisionRequest r = request();
    secret(r.operatorPassword);
    const HelperRun run = RunOnTerminal(
        {"--dir", folder.dir(), "--dsn", "Kestrin", "--operator", "SETUP", "--db-user", r.databaseUser,
         "--create-database"},
        {{"Operator password: ", r.operatorPassword},
         {"Operator password again: ", c.operatorAgain ? c.operatorAgain : r.operatorPassword},
         {"Database password: ", r.databasePassword},
         {"Database password again: ", c.databaseAgain ? c.databaseAgain : r.databasePassword}});
    const std::string screen = Masked(run.output, {r.operatorPassword, r.databasePassword});
    EXPECT_EQ(run.status, c.status) << screen;
    EXPECT_NE(run.output.find(c.errors), std::string::npos) << screen;
    EXPECT_EQ(screen, run.output) << "a password was echoed";
    if (c.status != 0) {
        EXPECT_FALSE(folder.exists("Kestrin.tab"));
        EXPECT_FALSE(TestDb::TableExists("sysopr"));
        return;
    }
    const std::optional<Credentials> login = ReadCredentialFile(folder.path("Kestrin.tab"));
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->password == r.databasePassword);
    start();
    signInByKeyboard("SETUP", r.operatorPassword);
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionTerminal,
    ::testing::Values(TerminalCase{"same", nullptr, nullptr, 0, "Operator SETUP added"},
                      TerminalCase{"operatorPasswordsDiffer", "0p3rator'pw", nullptr, 1,
                                   "the two entries of the operator password differ; nothing was changed."},
                      TerminalCase{"databasePasswordsDiffer", nullptr, "other", 1,
                                   "the two entries of the database password differ; nothing was changed."}),
    [](const auto &info) { return std::string(info.param.name); });

// A second run for an operator that exists replaces its password only when asked to: with
// --replace-operator, or confirmed on a terminal; never silently.
struct ReplaceCase
{
    const char *name;
    std::vector<std::string> extra; // further arguments
    bool onTerminal;
    const char *answer; // to the question, on a terminal
    bool replaced;
    friend void PrintTo(const ReplaceCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionReplace : public ProvisionTest, public ::testing::WithParamInterface<ReplaceCase>
{
};

TEST_P(ProvisionReplace, asksOrNeedsTheOptionBeforeReplacingAPassword)
{
    const ReplaceCase c = GetParam();
    Provision(request()); // SETUP, with the stored login the second run uses
    const auto before = operators();
    const auto filesBefore = folderFiles();
    std::vector<std::string> args = {"--dir", folder.dir(), "--dsn", "Kestrin", "--operator", "SETUP"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const std::string newPassword = "N3w-password";
    secret(newPassword);
    const HelperRun run = c.onTerminal ? RunOnTerminal(args, {{"Operator password: ", newPassword},
                                                              {"Operator password again: ", newPassword},
                                                              {"Replace its password? [y/N] ", c.answer}})
                                       : RunHelper(args, newPassword + "\n");
    const std::string shown = run.output + run.errors;
    EXPECT_EQ(run.status, c.replaced ? 0 : 1) << shown;
    // Asked on a terminal, unless the option answered already.
    EXPECT_EQ(shown.find("Operator SETUP exists already. Replace its password? [y/N] ") != std::string::npos,
              c.onTerminal && c.extra.empty())
        << shown;
    if (c.replaced) {
        EXPECT_NE(shown.find("Operator SETUP replaced: it signs in with the new password."),
                  std::string::npos)
            << shown;
        start();
        signIn("SETUP", newPassword);
        EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
        return;
    }
    EXPECT_NE(
        shown.find("Operator SETUP exists already; its password is replaced only with --replace-operator "
                   "(or when confirmed on a terminal); nothing was changed."),
        std::string::npos)
        << shown;
    EXPECT_EQ(operators(), before);
    EXPECT_EQ(folderFiles(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionReplace,
    ::testing::Values(ReplaceCase{"notOnATerminal", {}, false, "", false},
                      ReplaceCase{"withTheOption", {"--replace-operator"}, false, "", true},
                      ReplaceCase{"confirmed", {}, true, "y", true},
                      ReplaceCase{"declined", {}, true, "n", false},
                      ReplaceCase{"noAnswer", {}, true, "", false},
                      ReplaceCase{"optionOnATerminal", {"--replace-operator"}, true, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

// An operator is added or replaced as its ID stands. Sign-in finds the ID as typed and upper-cased,
// so an ID beside one that differs only in letter case would let one sign-in find both: refused.
struct OperatorCase
{
    const char *name;
    std::vector<std::string> existing; // IDs in sysopr before the run, in the code page
    std::string id;
    std::string outcome;             // a line of the report, or the start of the refusal
    bool withoutOptionTable = false; // av_ini is missing: the run would create it
    friend void PrintTo(const OperatorCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionOperator : public ProvisionTest, public ::testing::WithParamInterface<OperatorCase>
{
};

TEST_P(ProvisionOperator, isAddedReplacedOrRefused)
{
    const OperatorCase c = GetParam();
    TestDb::CreateSchema();
    for (const std::string &id : c.existing)
        TestDb::AddOperator(id, EncodeID("before"));
    if (c.withoutOptionTable)
        TestDb::Exec("drop table av_ini");
    TestDb::Close();
    // A refusal comes after the credential file was written: the previous one comes back.
    WriteCredentialFile(folder.path("Kestrin.tab"), "someone", "else");
    const auto filesBefore = folderFiles();
    const auto operatorsBefore = operators();
    ProvisionRequest r = request();
    r.operatorId = c.id;
    const bool refused = c.outcome.rfind("The operator ID", 0) == 0;
    if (refused) {
        expectRefused(r, c.outcome);
        EXPECT_EQ(operators(), operatorsBefore);
        EXPECT_EQ(folderFiles(), filesBefore);
        // Found before any table is made: MariaDB commits on "create table".
        EXPECT_EQ(TestDb::TableExists("av_ini"), !c.withoutOptionTable);
        return;
    }
    const auto done = Provision(r).done;
    EXPECT_NE(std::find(done.begin(), done.end(), c.outcome), done.end()) << done.back();
    std::vector<std::string> expected = {c.id};
    for (const std::string &id : c.existing)
        if (id != c.id)
            expected.push_back(id);
    std::vector<std::string> stored;
    for (const auto &row : operators())
        stored.push_back(row[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    start();
    signIn(c.id, r.operatorPassword);
    EXPECT_TRUE(ReallyVisible(control<QGroupBox>("Kestrin_Group")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionOperator,
    ::testing::Values(
        OperatorCase{
            "new", {"CLERK"}, "ADMIN", "Operator ADMIN added: it can sign in with the password given."},
        OperatorCase{"sameId",
                     {"ADMIN", "CLERK"},
                     "ADMIN",
                     "Operator ADMIN replaced: it signs in with the new password."},
        OperatorCase{"lowerBesideUpper",
                     {"ADMIN"},
                     "admin",
                     "The operator ID admin differs only in letter case from the operator ADMIN"},
        OperatorCase{"upperBesideLower",
                     {"admin"},
                     "ADMIN",
                     "The operator ID ADMIN differs only in letter case from the operator admin"},
        OperatorCase{"mixedCase",
                     {"Admin"},
                     "admin",
                     "The operator ID admin differs only in letter case from the operator Admin"},
        OperatorCase{"sameIdBesideItsOtherCase",
                     {"ADMIN", "admin"},
                     "ADMIN",
                     "The operator ID ADMIN differs only in letter case from the operator admin"},
        OperatorCase{"otherCaseWithATableToMake",
                     {"ADMIN"},
                     "admin",
                     "The operator ID admin differs only in letter case from the operator ADMIN",
                     true},
        // Upper-casing changes ASCII letters only: no sign-in finds "J\xDCRGEN" for "j\xFCrgen".
        OperatorCase{"otherLettersDiffer",
                     {"J\xDCRGEN"},
                     "j\xFCrgen",
                     "Operator j\xFCrgen added: it can sign in with the password given."}),
    [](const auto &info) { return std::string(info.param.name); });

// The SQLite driver makes a missing database file when it connects (mode 0644 at most), or with
// NoCreat=1 refuses to. The helper is the tool that may make one, when told to: it says so and
// names the data-source file, finds a missing folder before connecting, makes the file itself with
// the mode the umask leaves (0660 under umask 007, so that a group of operators can write it), and
// removes what it made when the run then fails. Not told to, it refuses a missing file as the
// program does: a mistyped path would otherwise give a second, empty database.
struct SqliteCase
{
    const char *name;
    bool noCreate;     // the data source says NoCreat=1
    bool folderExists; // the database's folder is there
    bool fileExists;   // an (empty) database file is there
    bool fullDisk;     // the credential file cannot be written: a step after the connection fails
    bool create;       // --create-database is given
    int status;
    const char *message; // "{db}" the database file, "{folder}" its folder, "{ini}" the data-source file
    friend void PrintTo(const SqliteCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionSqlite : public ProvisionTest, public ::testing::WithParamInterface<SqliteCase>
{
};

TEST_P(ProvisionSqlite, databaseFileIsMadeByTheHelperAndNamed)
{
    const SqliteCase c = GetParam();
    if (ServerBackend())
        GTEST_SKIP() << "a SQLite data source";
    QTemporaryDir place;
    const std::string base = place.path().toStdString() + "/";
    const std::string folderOfDb = base + "data";
    const std::string db = folderOfDb + "/kestrin.db";
    if (c.folderExists) {
        ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folderOfDb)));
    }
    if (c.fileExists) {
        ASSERT_TRUE(QFile(QString::fromStdString(db)).open(QIODevice::WriteOnly));
    }
    QFile ini(QString::fromStdString(base + "odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray::fromStdString("[Kestrin]\nDriver=SQLite3\nDatabase=" + db + "\n" +
                                        (c.noCreate ? "NoCreat=1\n" : "")));
    ini.close();
    std::optional<SmallDisk> disk;
    if (c.fullDisk) {
        disk.emplace(folder.dir());
        ASSERT_TRUE(disk->mounted()) << "a tmpfs could not be mounted (the tests run as root in CI)";
        disk->fill();
    }
    const mode_t umaskBefore = ::umask(007);
    std::vector<std::string> args = {"--dir",      folder.dir(), "--dsn",     "Kestrin",
                                     "--operator", "SETUP",      "--db-user", "kestrin_app"};
    if (c.create)
        args.push_back("--create-database");
    const HelperRun run = RunHelper(args, "Op3rator'pw\ndbpass\n", {"ODBCINI=" + base + "odbc.ini"});
    ::umask(umaskBefore);
    const std::string message =
        Filled(c.message, {{"db", db}, {"folder", folderOfDb}, {"ini", base + "odbc.ini"}});
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_NE((c.status == 0 ? run.output : run.errors).find(message), std::string::npos)
        << run.output << run.errors;
    const std::string created =
        "Created the SQLite database " + db + " (named by Database= in " + base + "odbc.ini).";
    EXPECT_EQ(run.output.find(created) != std::string::npos, c.status == 0 && !c.fileExists) << run.output;
    if (c.status == 0) {
        EXPECT_NE(run.output.find("Created table sysopr."), std::string::npos) << run.output;
        EXPECT_GT(QFileInfo(QString::fromStdString(db)).size(), 0);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(db.c_str(), &info), 0);
        if (!c.fileExists) {
            EXPECT_EQ(info.st_mode & 07777, mode_t(0660)) << "the umask was 007";
        }
    } else {
        // Nothing was changed: no file that was not there before.
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(db)), c.fileExists);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionSqlite,
    ::testing::Values(
        SqliteCase{"helperMakesIt", false, true, false, false, true, 0,
                   "Created the SQLite database {db} (named by Database= in {ini}).\n"},
        SqliteCase{"helperMakesItUnderNoCreat", true, true, false, false, true, 0,
                   "Created the SQLite database {db} (named by Database= in {ini}).\n"},
        SqliteCase{"anEmptyFileIsUsed", true, true, true, false, false, 0, "Created table av_ini.\n"},
        SqliteCase{
            "missingFileNotMadeUnasked", false, true, false, false, false, 1,
            "Cannot use data source 'Kestrin': the SQLite database file {db} (Database= in {ini}) does "
            "not exist (the program creates none): check the path there; arvset-provision "
            "--create-database makes a new database; nothing was changed."},
        SqliteCase{"missingFolder", false, false, false, false, true, 1,
                   "Cannot use data source 'Kestrin': the folder {folder} of the SQLite database file {db} "
                   "(Database= in {ini}) does not exist; nothing was changed."},
        SqliteCase{"missingFolderUnderNoCreat", true, false, false, false, true, 1,
                   "Cannot use data source 'Kestrin': the folder {folder} of the SQLite database file {db} "
                   "(Database= in {ini}) does not exist; nothing was changed."},
        SqliteCase{"madeThenRefused", false, true, false, true, true, 1, "Unable to write to "},
        SqliteCase{"madeUnderNoCreatThenRefused", true, true, false, true, true, 1, "Unable to write to "}),
    [](const auto &info) { return std::string(info.param.name); });

// The ids of sysopr in a SQLite database file, read by SQLite's own shell.
std::vector<std::string> OperatorsInFile(const std::string &file)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"),
                {QString::fromStdString(file), QStringLiteral("select userid from sysopr order by userid")});
    std::vector<std::string> ids;
    if (!shell.waitForFinished(10000) || shell.exitCode() != 0)
        return ids;
    for (const QByteArray &line : shell.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            ids.push_back(line.toStdString());
    return ids;
}

// An operator who may replace the previous credential file but not read it (mode 0200, as
// another user would set it): the file could not be put back if a later step failed, so the
// helper stops before any change, and the file keeps every byte.
TEST_F(ProvisionTest, credentialFileThatCannotBeReadIsLeftAsItWas)
{
    const auto user = OrdinaryUser();
    if (!user)
        GTEST_SKIP() << "needs root, to make an ordinary user and run the helper as it";
    // The user's own folders; the test's own are for root alone.
    QTemporaryDir place;
    ASSERT_EQ(::chmod(place.path().toLocal8Bit().constData(), 0755), 0);
    const std::string base = place.path().toStdString() + "/";
    const std::string program = base + "program/";
    const std::string db = program + "product.db";
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(program)));
    QFile ini(QString::fromStdString(base + "odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray::fromStdString(ServerBackend()
                                            ? "[Kestrin]\n" + ServerDsnLines()
                                            : "[Kestrin]\nDriver=SQLite3\nDatabase=" + db + "\n"));
    ini.close();
    const std::string odbcIni = "ODBCINI=" + base + "odbc.ini";
    const ProvisionRequest r = request();
    // ADMIN is there, so the "admin" below would be refused after the credential file was written.
    const HelperRun first = RunHelper({"--dir", program, "--dsn", "Kestrin", "--operator", "ADMIN",
                                       "--db-user", r.databaseUser, "--create-database"},
                                      r.operatorPassword + "\n" + r.databasePassword + "\n", {odbcIni});
    ASSERT_EQ(first.status, 0) << first.errors;
    const std::string tab = program + "Kestrin.tab";
    WriteCredentialFile(tab, "previous", "login");
    const auto bytesOf = [](const std::string &path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
    };
    const std::string previous = bytesOf(tab);
    // unixODBC passes over a data-source file that the user may read but not write.
    std::vector<std::string> owned = {base + "odbc.ini", program, tab};
    if (!ServerBackend())
        owned.push_back(db);
    for (const std::string &path : owned)
        ASSERT_EQ(::chown(path.c_str(), user->first, user->second), 0) << path;
    ASSERT_EQ(::chmod(tab.c_str(), 0200), 0);
    const auto operatorsNow = [&] {
        if (!ServerBackend())
            return OperatorsInFile(db);
        std::vector<std::string> ids;
        for (const auto &row : operators())
            ids.push_back(row[0]);
        return ids;
    };
    const auto operatorsBefore = operatorsNow();
    ASSERT_EQ(operatorsBefore, std::vector<std::string>{"ADMIN"});

    const HelperRun run =
        RunHelper({"--dir", program, "--dsn", "Kestrin", "--operator", "admin", "--db-user", r.databaseUser},
                  r.operatorPassword + "\n" + r.databasePassword + "\n", {odbcIni},
                  {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->first),
                   "--regid=" + std::to_string(user->second), "--clear-groups", "--"});
    EXPECT_EQ(run.status, 1) << run.errors << run.output;
    EXPECT_NE(run.errors.find("Cannot read " + tab +
                              ", so it could not be put back if a later step failed; "
                              "nothing was changed."),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(bytesOf(tab) == previous) << "the credential file was changed";
    struct stat info
    {
    };
    ASSERT_EQ(::stat(tab.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0200));
    EXPECT_EQ(info.st_uid, user->first);
    EXPECT_EQ(operatorsNow(), operatorsBefore);
}

} // namespace

namespace {

struct PromptSignalCase
{
    const char *name;
    int signal;
    bool typed; // Ctrl+C typed on the terminal, which sends SIGINT to the helper
    friend void PrintTo(const PromptSignalCase &c, std::ostream *os) { *os << c.name; }
};

class ProvisionPromptSignal : public ProvisionTest, public ::testing::WithParamInterface<PromptSignalCase>
{
};

// A signal at a hidden prompt gives the terminal its echo and mode back, and ends the helper as
// that signal ends a program; nothing is written.
TEST_P(ProvisionPromptSignal, restoresTheTerminalAndEndsByTheSignal)
{
    const PromptSignalCase c = GetParam();
    std::vector<std::string> command =
        HelperCommand({"--dir", folder.dir(), "--dsn", "Kestrin", "--operator", "SETUP"});
    std::vector<std::string> environment = EnvironmentWith({});
    std::vector<char *> argv = Pointers(command);
    std::vector<char *> envp = Pointers(environment);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The terminal's own side, held open here, to read its settings after the helper has gone.
    const int screenSide = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    ASSERT_EQ(::tcgetattr(screenSide, &before), 0);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HelperSeconds);
    while (output.find("Operator password: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd screen{terminal, POLLIN, 0};
        char buffer[4096];
        if (::poll(&screen, 1, 100) > 0) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, std::size_t(n));
        }
    }
    ASSERT_NE(output.find("Operator password: "), std::string::npos) << output;
    termios atPrompt{};
    ASSERT_EQ(::tcgetattr(screenSide, &atPrompt), 0);
    EXPECT_EQ(atPrompt.c_lflag & ECHO, tcflag_t(0)) << "the prompt hides what is typed";
    if (c.typed)
        ASSERT_EQ(::write(terminal, "\x03", 1), 1);
    else
        ::kill(pid, c.signal);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the helper did not end on " << c.name;
        }
        ::usleep(10000);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(screenSide, &after), 0);
    ::close(screenSide);
    ::close(terminal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "ended with status " << status << ", not by the signal";
    EXPECT_NE(after.c_lflag & ECHO, tcflag_t(0)) << "the echo stayed off";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProvisionPromptSignal,
                         ::testing::Values(PromptSignalCase{"typedCtrlC", SIGINT, true},
                                           PromptSignalCase{"sigterm", SIGTERM, false},
                                           PromptSignalCase{"sighup", SIGHUP, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// Whole operator sessions with each database call failed in turn. The tests' fault layer
// (support/OdbcFaults.cpp), preloaded into this program, fails the Nth ODBC call of a session,
// before it reaches the driver manager or after it was done there (its answer lost), or every
// call from the Nth on until the action ends (a link that goes down and comes back); the session
// is run once for every N. Each action is then held to what the operator may rely on:
//
// - it ends (a watchdog ends the program otherwise), and the log ends with its end line;
// - an outcome other than the clean session's comes with a failure the operator sees;
// - a confirmation only for a value another connection reads as committed;
// - nothing half-applied, held open or locked: another connection writes the row at once;
// - the next action, the link being back, works as in the clean session.

#include "OperatorPassword.h"
#include "OptionTable.h"
#include "Records.h"
#include "RunnerFixture.h"
#include "WindowFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <map>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>

namespace {

// Before the test program writes its data sources: "Kestrin" gets the sweep's bounds and login.
[[maybe_unused]] const bool SweepDataSource = [] {
    qputenv(KestrinSweepVariable, "1");
    return true;
}();

// The layer's own functions, found in this process when it is preloaded.
struct FaultLayer
{
    void (*reset)() = nullptr;
    void (*pause)(int) = nullptr;
    long (*calls)() = nullptr;
    const char *(*call)(long) = nullptr;
    long (*injected)() = nullptr;
    long (*unrecorded)() = nullptr;
    long (*offThread)() = nullptr;
    const char *(*offThreadCall)(long) = nullptr;

    bool loaded() const
    {
        return reset && pause && calls && call && injected && unrecorded && offThread && offThreadCall;
    }
};

const FaultLayer &Layer()
{
    static const FaultLayer layer = [] {
        FaultLayer found;
        found.reset = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "arvset_faults_reset"));
        found.pause = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "arvset_faults_pause"));
        found.calls = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "arvset_faults_calls"));
        found.call = reinterpret_cast<const char *(*)(long)>(dlsym(RTLD_DEFAULT, "arvset_faults_call"));
        found.injected = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "arvset_faults_injected"));
        found.unrecorded = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "arvset_faults_unrecorded"));
        found.offThread = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "arvset_faults_off_thread"));
        found.offThreadCall =
            reinterpret_cast<const char *(*)(long)>(dlsym(RTLD_DEFAULT, "arvset_faults_off_thread_call"));
        return found;
    }();
    return layer;
}

enum class Mode { Before, After, FromOn };

const char *ModeName(Mode mode)
{
    switch (mode) {
    case Mode::Before:
        return "before";
    case Mode::After:
        return "after";
    case Mode::FromOn:
        break;
    }
    return "from-on";
}

// Arms the layer: call n (none for 0) fails as mode says; counting starts again.
void Arm(long n, Mode mode)
{
    qputenv("ARVSET_FAULT_AT", QByteArray::number(qlonglong(n)));
    qputenv("ARVSET_FAULT_WHEN", mode == Mode::After ? "after" : "before");
    qputenv("ARVSET_FAULT_FROM_ON", mode == Mode::FromOn ? "1" : "0");
    Layer().reset();
}

// The ODBC calls the program made since the layer was armed on a thread other than its database
// session's own, where none may be made: "" when there were none.
std::string CallsOffTheCallThread()
{
    const long count = Layer().offThread();
    if (count == 0)
        return std::string();
    std::map<std::string, int> perFunction;
    for (long i = 1; i <= count; ++i)
        ++perFunction[Layer().offThreadCall(i)];
    std::string text = std::to_string(count) + " ODBC call(s) made off the session's call thread:";
    for (const auto &[function, times] : perFunction)
        text += " " + function + "=" + std::to_string(times);
    return text;
}

// The test's own connection to the database is not the program's: its calls are not counted.
class Paused
{
public:
    Paused() { Layer().pause(1); }
    ~Paused() { Layer().pause(0); }
    Paused(const Paused &) = delete;
    Paused &operator=(const Paused &) = delete;
};

// Ends the program when one session takes longer than a session can: a fault that leaves the
// program waiting without bound is found, not waited for until the test runner gives up.
class Watchdog
{
public:
    explicit Watchdog(int seconds) : m_seconds(seconds), m_thread([this] { watch(); }) {}
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }
    void arm(const std::string &what)
    {
        const std::lock_guard lock(m_mutex);
        m_what = what;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_seconds);
    }

private:
    void watch()
    {
        while (!m_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::lock_guard lock(m_mutex);
            if (!m_what.empty() && std::chrono::steady_clock::now() > m_deadline) {
                std::cerr << "fault sweep: " << m_what << " did not end within " << m_seconds << " s\n";
                std::abort();
            }
        }
    }
    int m_seconds;
    std::mutex m_mutex;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

const std::string WebEmailAddress = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";
const char *const Refused = "Invalid ID/Password.";
const char *const Enabled = "Web Mail Enabled";
const char *const Disabled = "Web Mail Disabled";
const char *const Saved = "Saved !";
// Every failure the layer makes says so in its text.
const char *const InjectedMark = "(injected ";

bool HoldsInjected(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (text.contains(QLatin1String(InjectedMark)))
            return true;
    }
    return false;
}

// Empty when another connection can write the option table at once and no other
// transaction is open; otherwise what holds it.
std::string HeldOpen()
{
    const Paused paused;
    try {
        switch (CurrentBackend()) {
        case Backend::Sqlite:
            TestDb::Exec("pragma busy_timeout = 500");
            break;
        case Backend::Postgres:
            TestDb::Exec("set lock_timeout = 2000");
            break;
        case Backend::Mariadb:
            TestDb::Exec("set session innodb_lock_wait_timeout = 2");
            break;
        }
        TestDb::Exec("update av_ini set i_value = i_value");
    } catch (const std::exception &failure) {
        return std::string("another connection cannot write the option table: ") + failure.what();
    }
    std::vector<std::vector<std::string>> open;
    if (CurrentBackend() == Backend::Postgres)
        open = TestDb::Query("select state from pg_stat_activity where datname = current_database() and "
                             "pid <> pg_backend_pid() and state like 'idle in transaction%'");
    else if (CurrentBackend() == Backend::Mariadb)
        open = TestDb::Query("select trx_state from information_schema.innodb_trx where "
                             "trx_mysql_thread_id <> connection_id()");
    if (!open.empty())
        return "a transaction is left open on the server (" + open[0][0] + ")";
    return std::string();
}

struct SweepCase
{
    const char *name;
    const char *edition; // "KST" or "ARV"
    bool credentialFile; // Kestrin.tab holds the login (otherwise the data source does)
    bool rowPresent;     // the web e-mail option has a row (holding the empty text) before
    Mode mode;
};
void PrintTo(const SweepCase &c, std::ostream *out)
{
    *out << c.name;
}

const SweepCase SweepCases[] = {
    {"kestrinWithCredentialsFailedBefore", "KST", true, false, Mode::Before},
    {"kestrinWithCredentialsAnswerLost", "KST", true, false, Mode::After},
    {"kestrinWithCredentialsLinkDown", "KST", true, false, Mode::FromOn},
    {"kestrinWithoutCredentialsFailedBefore", "KST", false, false, Mode::Before},
    {"kestrinWithoutCredentialsAnswerLost", "KST", false, false, Mode::After},
    {"kestrinWithoutCredentialsLinkDown", "KST", false, false, Mode::FromOn},
    {"kestrinRowPresentFailedBefore", "KST", true, true, Mode::Before},
    {"kestrinRowPresentAnswerLost", "KST", true, true, Mode::After},
    {"kestrinRowPresentLinkDown", "KST", true, true, Mode::FromOn},
    {"arvolaFailedBefore", "ARV", false, false, Mode::Before},
    {"arvolaAnswerLost", "ARV", false, false, Mode::After},
    {"arvolaLinkDown", "ARV", false, false, Mode::FromOn},
};

// What went wrong in one run, said as the operator met it.
struct Finding
{
    std::string action;
    std::string what;
};

class FaultSweep : public WindowTest, public ::testing::WithParamInterface<SweepCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Layer().loaded()) << "the fault layer is not preloaded (LD_PRELOAD)";
        Arm(0, Mode::Before);
        Layer().pause(1);
        WindowTest::SetUp();
        Layer().pause(0);
    }
    void TearDown() override
    {
        if (!Layer().loaded())
            return WindowTest::TearDown();
        Layer().pause(1);
        WindowTest::TearDown();
        Layer().pause(0);
        Arm(0, Mode::Before);
    }

    // A fresh database and program folder for a run, the row as the case has it.
    void prepare()
    {
        const Paused paused;
        terminateOtherSessions();
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::AddOperator(KestrinOperator, EncodeID(KestrinPassword));
        TestDb::AddOperator(ArvolaOperator, ArvolaPassword);
        if (GetParam().rowPresent)
            TestDb::Exec(
                "insert into av_ini (i_user, i_group, i_entry, i_value) values ('-', 'Email', 'URL1', '')");
        for (const char *name : {"ARVSet.log", "Kestrin.tab", "Arvola.Ini", "Arvola.ini", "_IMail.$$$"})
            QFile::remove(QString::fromStdString(folder.path(name)));
        if (GetParam().credentialFile) {
            if (ServerBackend())
                WriteCredentialFile(folder.path("Kestrin.tab"), TestDb::UserName(), TestDb::Password());
            else
                WriteCredentialFile(folder.path("Kestrin.tab"), "sweep", "sweep-password");
        }
        boxes.clear();
    }

    // The values of the web e-mail option's rows, as another connection reads them.
    std::vector<std::string> storedAddress()
    {
        const Paused paused;
        std::vector<std::string> values;
        for (const auto &row : TestDb::Query(
                 "select i_value from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'"))
            values.push_back(row[0]);
        return values;
    }

    std::string heldOpen() { return HeldOpen(); }

    // The sessions on the server other than the test's own.
    std::vector<std::string> otherSessions()
    {
        const Paused paused;
        std::vector<std::string> ids;
        std::vector<std::vector<std::string>> rows;
        if (CurrentBackend() == Backend::Postgres)
            rows = TestDb::Query(
                "select cast(pid as text) from pg_stat_activity where datname = current_database() "
                "and pid <> pg_backend_pid() and backend_type = 'client backend'");
        else if (CurrentBackend() == Backend::Mariadb)
            rows = TestDb::Query("select cast(id as char) from information_schema.processlist where "
                                 "db = database() and id <> connection_id()");
        for (const auto &row : rows)
            ids.push_back(row[0]);
        return ids;
    }

    // A run that left a session behind would hold the next one up: it is ended (and was reported).
    void terminateOtherSessions()
    {
        for (const std::string &id : otherSessions()) {
            try {
                if (CurrentBackend() == Backend::Postgres)
                    TestDb::Exec("select pg_terminate_backend(" + id + ")");
                else
                    TestDb::Exec("kill " + id);
            } catch (const std::exception &) {
                // Gone meanwhile.
            }
        }
    }

    // Checks after an action: nothing held, the rows of the option as the operator was told.
    // confirmation: the text the clean action shows; before/wanted: the value before the action
    // and the one the action stores.
    void checkStore(const char *action, const char *confirmation, bool faulted, const std::string &before,
                    const std::string &wanted)
    {
        const QStringList shown = boxes.texts;
        const bool confirmed = shown.contains(QString::fromLatin1(confirmation));
        QStringList failures = shown;
        failures.removeAll(QString::fromLatin1(confirmation));
        const std::vector<std::string> stored = storedAddress();
        // While the link stays down not even a rollback reaches the database: what the action held
        // must be let go by the next action, which the next check sees.
        const bool linkWentDown = faulted && GetParam().mode == Mode::FromOn;
        const std::string held = linkWentDown ? std::string() : heldOpen();
        const std::string value = stored.empty() ? std::string("<no row>") : stored.front();
        const std::string said =
            " (shown: " + FromQString(shown.join(QStringLiteral(" | "))) + "; stored: " + value + ")";
        if (!held.empty())
            find(action, held + said);
        if (stored.size() > 1)
            find(action, std::to_string(stored.size()) + " rows of the option" + said);
        if (confirmed && value != wanted)
            find(action,
                 std::string("\"") + confirmation + "\" shown for a value that was not committed" + said);
        if (confirmed && !failures.isEmpty())
            find(action, std::string("\"") + confirmation + "\" shown after a failure" + said);
        if (!confirmed && failures.isEmpty())
            find(action, "nothing shown" + said);
        if (!confirmed && !failures.isEmpty() && faulted && !HoldsInjected(failures))
            find(action, "a failure shown, but not the one that happened" + said);
        if (!confirmed && value != before && value != wanted)
            find(action, "a value neither old nor new is stored" + said);
        if (!faulted && !(confirmed && failures.isEmpty()))
            find(action, "the action without a fault did not work as in the clean session" + said);
    }

    void find(const std::string &action, const std::string &what) { m_findings.push_back({action, what}); }

    // The faults of this run, the run named by its call and mode.
    void report(long n)
    {
        if (m_findings.empty())
            return;
        const std::string function = m_cleanCalls[std::size_t(n - 1)];
        std::ostringstream text;
        for (const Finding &finding : m_findings)
            text << "\n  " << finding.action << ": " << finding.what;
        ADD_FAILURE() << BackendName() << " " << GetParam().name << ": call " << n << " (" << function << ", "
                      << ModeName(GetParam().mode) << ")" << text.str();
        m_findings.clear();
    }

    bool faultSince(long &injected)
    {
        const long now = Layer().injected();
        const bool faulted = now > injected;
        injected = now;
        return faulted;
    }

    // The link is back after the action it went down in.
    void linkBack(bool faulted)
    {
        m_injectedAny = m_injectedAny || faulted;
        if (faulted && GetParam().mode == Mode::FromOn) {
            Arm(0, Mode::Before);
            m_armedAt = 0;
        }
    }

    std::string boxesShown() const { return FromQString(boxes.texts.join(QStringLiteral(" | "))); }

    void signInAgain(const char *action)
    {
        boxes.clear();
        if (GetParam().edition == std::string("KST"))
            signInKestrin();
        else
            signIn(ArvolaOperator, ArvolaPassword);
        if (!signedIn() || !boxes.texts.isEmpty())
            find(action, "the next sign-in did not work (shown: " + boxesShown() + ")");
    }

    bool signedIn() const
    {
        return ReallyVisible(
            control<QGroupBox>(GetParam().edition == std::string("KST") ? "Kestrin_Group" : "Email_group"));
    }

    // The log of a run: its start line first, its end line last.
    void checkLog(const char *action)
    {
        const auto log = folder.logMessages();
        if (log.empty() || log.front() != "--- Started 1.0.0.9" || log.back() != "--- End ---")
            find(action, "the log is not complete (" + std::to_string(log.size()) +
                             " lines, last: " + (log.empty() ? std::string() : log.back()) + ")");
    }

    // After the window is gone, nothing of its connection stays.
    void checkClosed(const char *action)
    {
        const std::string held = heldOpen();
        if (!held.empty())
            find(action, held);
        // A server ends a session a moment after its client has left.
        std::vector<std::string> sessions = otherSessions();
        for (QDeadlineTimer deadline(1000); !sessions.empty() && !deadline.hasExpired();
             sessions = otherSessions())
            QThread::msleep(20);
        // With the link still down when the window let go of its connection, the disconnection
        // could not reach the server: the session stays, holding nothing (checked above), until
        // the program's process ends and the system closes its socket. Here the process is the
        // test's and goes on, so that much is expected; a disconnection never tried is not.
        if (!sessions.empty() && held.empty() && disconnectionFailed())
            return;
        if (!sessions.empty())
            find(action,
                 "the closed window left " + std::to_string(sessions.size()) + " session(s) on the server");
    }

    // Whether the program tried to disconnect while the link was down in this run.
    bool disconnectionFailed() const
    {
        if (GetParam().mode != Mode::FromOn || m_armedAt <= 0)
            return false;
        for (long i = m_armedAt; i <= Layer().calls(); ++i) {
            if (std::string(Layer().call(i)) == "SQLDisconnect")
                return true;
        }
        return false;
    }

    // One whole session with call n failed as the case says (none for 0).
    void runSession(long n)
    {
        m_injectedAny = false;
        Arm(0, Mode::Before);
        prepare();
        m_armedAt = n;
        Arm(n, GetParam().mode);
        if (GetParam().edition == std::string("KST"))
            kestrinSession();
        else
            arvolaSession();
        m_injectedAny = m_injectedAny || Layer().injected() > 0;
        if (const std::string off = CallsOffTheCallThread(); !off.empty())
            find("session", off);
        m_sessionCalls.clear();
        for (long i = 1; i <= Layer().calls(); ++i)
            m_sessionCalls.emplace_back(Layer().call(i));
        Arm(0, Mode::Before);
    }

    void kestrinSession()
    {
        long injected = 0;
        start("KST");
        bool faulted = faultSince(injected);
        if (window->terminationRequested()) {
            const std::string failure = window->startFailure();
            stop();
            const auto log = folder.logMessages();
            const bool dbLine = log.size() == 3 && log[1].rfind("DB:", 0) == 0 && log[1].size() > 3;
            if (!faulted || !dbLine || failure.empty())
                find("start", "the start ended without its reason (log: " +
                                  (log.size() > 1 ? log[1] : std::string()) + ")");
            else if (failure.find(InjectedMark) == std::string::npos && Layer().unrecorded() == 0)
                find("start", "the start's message does not say what failed: " + failure);
            m_injectedAny = true;
            checkLog("start");
            checkClosed("start");
            linkBack(faulted);
            // The next start works.
            Arm(0, Mode::Before);
            boxes.clear();
            start("KST");
            if (window->terminationRequested())
                find("the next start", "failed: " + window->startFailure());
            else
                signInAgain("the next start");
            stop();
            return;
        }
        if (!faulted && !boxes.texts.isEmpty())
            find("start", "a box without a fault: " + boxesShown());
        if (CurrentBackend() == Backend::Sqlite || faulted) {
            const std::string held = heldOpen();
            if (!held.empty())
                find("start", held);
        }
        linkBack(faulted);

        boxes.clear();
        signInKestrin();
        faulted = faultSince(injected);
        if (!signedIn()) {
            QStringList failures = boxes.texts;
            failures.removeAll(QString::fromLatin1(Refused));
            if (!faulted)
                find("sign-in", "refused without a fault: " + boxesShown());
            else if (failures.isEmpty())
                find("sign-in", "a failure shown as a wrong password alone: " + boxesShown());
            else if (!HoldsInjected(failures))
                find("sign-in", "a failure shown, but not the one that happened: " + boxesShown());
            linkBack(faulted);
            signInAgain("the next sign-in");
            faulted = faultSince(injected) || faulted;
            if (!signedIn()) {
                window->close();
                stop();
                return;
            }
        } else if (!faulted && !boxes.texts.isEmpty()) {
            find("sign-in", "a box without a fault: " + boxesShown());
        }
        linkBack(faulted);

        std::string before = storedAddress().empty() ? "<no row>" : storedAddress().front();
        boxes.clear();
        auto *box = control<QCheckBox>("KS_CB11");
        if (!box->isChecked())
            box->click();
        QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
        faulted = faultSince(injected);
        checkStore("first Set", Enabled, faulted, before, WebEmailAddress);
        linkBack(faulted);

        before = storedAddress().empty() ? "<no row>" : storedAddress().front();
        boxes.clear();
        if (box->isChecked())
            box->click();
        QTest::mouseClick(control<QPushButton>("KS_Set11"), Qt::LeftButton);
        faulted = faultSince(injected);
        checkStore("second Set", Disabled, faulted, before, "");
        linkBack(faulted);

        boxes.clear();
        window->close();
        stop();
        faulted = faultSince(injected);
        if (!boxes.texts.isEmpty())
            find("close", "a box while closing: " + boxesShown());
        checkLog("close");
        checkClosed("close");
    }

    void arvolaSession()
    {
        long injected = 0;
        start("ARV");
        bool faulted = faultSince(injected);
        if (!faulted && !boxes.texts.isEmpty())
            find("start", "a box without a fault: " + boxesShown());
        if (faulted && boxes.texts.isEmpty() && !database->connection().isOpen())
            find("start", "the data source was not opened and nothing was shown");
        linkBack(faulted);

        boxes.clear();
        signIn(ArvolaOperator, ArvolaPassword);
        faulted = faultSince(injected);
        if (!signedIn()) {
            QStringList failures = boxes.texts;
            failures.removeAll(QString::fromLatin1(Refused));
            if (!faulted)
                find("sign-in", "refused without a fault: " + boxesShown());
            else if (failures.isEmpty())
                find("sign-in", "a failure shown as a wrong password alone: " + boxesShown());
            linkBack(faulted);
            signInAgain("the next sign-in");
            if (!signedIn()) {
                window->close();
                stop();
                return;
            }
        }
        linkBack(faulted);

        // The e-mail account page: the fields, then "Save".
        boxes.clear();
        for (const auto &[name, text] :
             {std::pair{"SMTP_Edit", "mail.sweep.example"}, std::pair{"EmailUserName_Edit", "Sweep"},
              std::pair{"Email_Edit", "sweep@example.org"}}) {
            control<QLineEdit>(name)->clear();
            TypeText(control<QLineEdit>(name), QString::fromLatin1(text));
        }
        control<QLineEdit>("Edit5")->clear();
        TypeText(control<QLineEdit>("Edit5"), QStringLiteral("mailpw"));
        secret("mailpw");
        QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
        faulted = faultSince(injected);
        const bool saved = boxes.texts == QStringList{QString::fromLatin1(Saved)};
        const std::string ini = folder.exists("Arvola.Ini")   ? folder.read("Arvola.Ini")
                                : folder.exists("Arvola.ini") ? folder.read("Arvola.ini")
                                                              : std::string();
        if (!saved)
            find("Save", "the e-mail save did not work: " + boxesShown());
        else if (ini.find("Host=mail.sweep.example") == std::string::npos)
            find("Save", "\"Saved !\" shown, and the INI file does not hold the host");
        linkBack(faulted);

        boxes.clear();
        window->close();
        stop();
        if (!boxes.texts.isEmpty())
            find("close", "a box while closing: " + boxesShown());
        checkLog("close");
        checkClosed("close");
    }

    std::vector<std::string> m_cleanCalls;
    // The calls the last session counted (those of its last action when the link went down).
    std::vector<std::string> m_sessionCalls;
    std::vector<Finding> m_findings;
    long m_armedAt = 0; // the call the run fails (from on)
    bool m_injectedAny = false;
};

TEST_P(FaultSweep, everyCallOfTheSessionFailedInTurn)
{
    const auto began = std::chrono::steady_clock::now();
    Watchdog watchdog(120);

    // The clean session: its calls are the ones failed in turn, and it passes every check.
    watchdog.arm(std::string(GetParam().name) + " without a fault");
    runSession(0);
    m_cleanCalls = m_sessionCalls;
    const long calls = long(m_cleanCalls.size());
    std::map<std::string, int> perFunction;
    for (const std::string &function : m_cleanCalls)
        ++perFunction[function];
    ASSERT_GT(calls, 0) << "the layer counted no call: is it preloaded?";
    if (!m_findings.empty()) {
        m_cleanCalls.emplace_back("none");
        report(long(m_cleanCalls.size()));
        FAIL() << "the session fails without a fault";
    }
    std::ostringstream counts;
    for (const auto &[function, count] : perFunction)
        counts << " " << function << "=" << count;

    for (long n = 1; n <= calls; ++n) {
        watchdog.arm(std::string(GetParam().name) + " call " + std::to_string(n));
        runSession(n);
        if (!m_injectedAny)
            find("session", "call " + std::to_string(n) + " was never made: the session took another way");
        report(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << "fault sweep " << BackendName() << " " << GetParam().name << ": " << calls
              << " calls of a clean session (" << perFunction.size() << " functions:" << counts.str() << "), "
              << calls << " runs, " << int(seconds) << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultSweep, ::testing::ValuesIn(SweepCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A transaction around several statements (the helper's changes to the database): whichever of
// its calls fails, before it reaches the driver or with its answer lost, or with the link down from
// it on, nothing stays open or locked once the link is back, and the connection's next statement,
// on it or on the new one it is opened again as, commits on its own.
class TransactionFaults : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Layer().loaded()) << "the fault layer is not preloaded (LD_PRELOAD)";
        Arm(0, Mode::Before);
        const Paused paused;
        TestDb::Reset();
        TestDb::CreateSchema();
    }
    void TearDown() override { Arm(0, Mode::Before); }

    static void reset()
    {
        const Paused paused;
        TestDb::Exec("delete from av_ini");
        TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'before')");
    }
    // As the helper makes its changes: a failure inside rolls the transaction back as it goes out
    // of scope.
    static void change(Connection &connection)
    {
        Connection::Transaction transaction(connection);
        connection.run({"update av_ini set i_value = 'in transaction' where i_entry = 'HidePin'", {}}, 0);
        connection.run({"update av_ini set i_value = 'changed' where i_entry = 'HidePin'", {}}, 0);
        transaction.commit();
    }
    static std::string stored()
    {
        const Paused paused;
        const auto rows = TestDb::Query("select i_value from av_ini where i_entry = 'HidePin'");
        return rows.size() == 1 ? rows[0][0] : std::to_string(rows.size()) + " rows";
    }
};

TEST_P(TransactionFaults, leaveNothingOpenAndTheNextStatementCommitsAlone)
{
    // The calls of a clean transaction, the opening not counted.
    reset();
    long calls = 0;
    {
        Connection connection;
        UseTestLogin(connection);
        {
            const Paused paused;
            connection.open();
        }
        Arm(0, Mode::Before);
        change(connection);
        calls = Layer().calls();
        ASSERT_EQ(stored(), "changed");
        const Paused paused;
        connection.close();
    }
    ASSERT_GT(calls, 0) << "the layer counted no call: is it preloaded?";
    for (long n = 1; n <= calls; ++n) {
        reset();
        Connection connection;
        UseTestLogin(connection);
        {
            const Paused paused;
            connection.open();
        }
        Arm(n, GetParam());
        try {
            change(connection);
        } catch (const std::exception &) {
            // Failed as the layer made it; what follows must be clean all the same.
        }
        const std::string run = "call " + std::to_string(n) + " of " + std::to_string(calls) + " (" +
                                (Layer().calls() >= n ? Layer().call(n) : "not made") + ", " +
                                ModeName(GetParam()) + ")";
        const std::string off = CallsOffTheCallThread();
        EXPECT_TRUE(off.empty()) << run << ": " << off;
        Arm(0, Mode::Before);
        const std::string value = stored();
        EXPECT_TRUE(value == "before" || value == "changed")
            << run << ": half a transaction applied: " << value;
        // With the link down to the end, what the server holds for the transaction can only be
        // let go of once the link is back: by the connection's next opening, which the next
        // statement makes. Otherwise nothing may be held from the moment the call failed.
        if (GetParam() != Mode::FromOn) {
            const std::string held = HeldOpen();
            EXPECT_TRUE(held.empty()) << run << ": " << held;
        }
        try {
            if (!connection.isOpen())
                connection.open();
            connection.run({"update av_ini set i_value = 'next' where i_entry = 'HidePin'", {}}, 0);
        } catch (const std::exception &failure) {
            ADD_FAILURE() << run << ": the next statement failed: " << failure.what();
        }
        EXPECT_EQ(stored(), "next") << run << ": the next statement was not committed on its own";
        const std::string held = HeldOpen();
        EXPECT_TRUE(held.empty()) << run << ", after the next statement: " << held;
        const Paused paused;
        connection.close();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TransactionFaults, ::testing::Values(Mode::Before, Mode::After, Mode::FromOn),
                         [](const auto &info) {
                             return info.param == Mode::Before  ? "failedBefore"
                                    : info.param == Mode::After ? "answerLost"
                                                                : "linkDown";
                         });

// A command whose count of changed rows cannot be read fails, saying the change may have been
// made: the count is what tells a stored value from a key without a row, so a "Set" is neither
// confirmed nor followed by an insert of a second row.
TEST(CountFaults, aCommandWhoseCountCannotBeReadFailsAndNoWriteIsConfirmed)
{
    ASSERT_TRUE(Layer().loaded()) << "the fault layer is not preloaded (LD_PRELOAD)";
    {
        const Paused paused;
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'before')");
    }
    Connection connection;
    UseTestLogin(connection);
    {
        const Paused paused;
        connection.open();
    }
    StatementRunner runner(connection);
    const auto failFirstCount = [] {
        qputenv("ARVSET_FAULT_FUNCTIONS", "SQLRowCount");
        Arm(1, Mode::Before);
    };
    const auto armNothing = [] {
        qunsetenv("ARVSET_FAULT_FUNCTIONS");
        Arm(0, Mode::Before);
    };
    failFirstCount();
    const RunResult command = runner.RunSQL(
        {"update av_ini set i_value = 'command' where i_entry = 'HidePin'", {}}, QueryMode::Command);
    armNothing();
    EXPECT_FALSE(command.ran());
    ASSERT_EQ(command.failures.size(), 1u);
    EXPECT_NE(command.failures[0].find("The count of the rows the statement changed could not be read; the "
                                       "change may have been made"),
              std::string::npos)
        << command.failures[0];

    // MariaDB's "Set" counts the key's rows in a query of its own, which this does not reach.
    if (connection.engine() != OdbcEngine::Mariadb) {
        failFirstCount();
        const Outcome written = DBIni_Write(runner, "-", "Cards", "HidePin", "written");
        armNothing();
        EXPECT_FALSE(written.isStored());
        ASSERT_FALSE(written.failures.empty());
        EXPECT_NE(written.failures[0].find("the change may have been made"), std::string::npos)
            << written.failures[0];
    }
    const Paused paused;
    EXPECT_EQ(TestDb::Query("select count(*) from av_ini where i_entry = 'HidePin'")[0][0], "1");
}

// The layer itself, on the test database through the driver manager's own calls.
class FaultLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Layer().loaded()) << "the fault layer is not preloaded (LD_PRELOAD)";
        {
            const Paused paused;
            TestDb::Reset();
            TestDb::CreateSchema();
            TestDb::Close();
        }
        Arm(0, Mode::Before);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
        std::string user = TestDb::UserName(), password = TestDb::Password();
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLConnect(m_dbc, const_cast<SQLCHAR *>(reinterpret_cast<const SQLCHAR *>("Fixture")), SQL_NTS,
                       reinterpret_cast<SQLCHAR *>(user.data()), SQL_NTS,
                       reinterpret_cast<SQLCHAR *>(password.data()), SQL_NTS)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
    }
    void TearDown() override
    {
        if (!Layer().loaded())
            return;
        Arm(0, Mode::Before);
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        if (m_dbc) {
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
        if (m_env)
            SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        const Paused paused;
        TestDb::Close();
    }

    SQLRETURN insert(const char *entry)
    {
        const std::string sql =
            std::string("insert into av_ini (i_user, i_group, i_entry, i_value) values ('-', 'T', '") +
            entry + "', 'v')";
        return SQLExecDirect(m_stmt, const_cast<SQLCHAR *>(reinterpret_cast<const SQLCHAR *>(sql.c_str())),
                             SQL_NTS);
    }
    std::vector<std::string> entries()
    {
        const Paused paused;
        std::vector<std::string> found;
        for (const auto &row :
             TestDb::Query("select i_entry from av_ini where i_group = 'T' order by i_entry"))
            found.push_back(row[0]);
        return found;
    }
    // The first diagnostic record of the statement, as SQLGetDiagRecW gives it.
    std::pair<std::string, std::string> record()
    {
        SQLWCHAR state[6] = {};
        SQLWCHAR text[256] = {};
        SQLINTEGER native = -1;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, m_stmt, 1, state, &native, text, 256, &length)))
            return {};
        const auto narrow = [](const SQLWCHAR *wide) {
            std::string out;
            for (; *wide; ++wide)
                out += char(*wide);
            return out;
        };
        return {narrow(state), narrow(text)};
    }

    SQLHANDLE m_env = SQL_NULL_HANDLE;
    SQLHANDLE m_dbc = SQL_NULL_HANDLE;
    SQLHANDLE m_stmt = SQL_NULL_HANDLE;
};

TEST_F(FaultLayerTest, failsBeforeTheDriverOrAfterItWithARecordTheDiagnosticCallsRead)
{
    qputenv("ARVSET_FAULT_FUNCTIONS", "SQLExecDirect");
    Arm(2, Mode::Before);
    EXPECT_EQ(insert("a"), SQL_SUCCESS);
    EXPECT_EQ(insert("b"), SQL_ERROR);
    EXPECT_EQ(record(), (std::pair<std::string, std::string>{
                            "08S01", "Communication link failure (injected before SQLExecDirect)"}));
    // The field calls read the same record, and there is no second one.
    SQLINTEGER number = 0;
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr)));
    EXPECT_EQ(number, 1);
    SQLCHAR state[6] = {};
    SQLSMALLINT length = 0;
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, m_stmt, 1, SQL_DIAG_SQLSTATE, state, 6, &length)));
    EXPECT_STREQ(reinterpret_cast<char *>(state), "08S01");
    SQLCHAR text[64] = {};
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, m_stmt, 2, state, nullptr, text, 64, &length), SQL_NO_DATA);
    EXPECT_EQ(insert("c"), SQL_SUCCESS);
    // The next call on the handle ended the record.
    EXPECT_NE(record().second, "Communication link failure (injected before SQLExecDirect)");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "c"}));

    // After: the statement ran, its answer was lost.
    Arm(1, Mode::After);
    EXPECT_EQ(insert("d"), SQL_ERROR);
    EXPECT_EQ(record().second, "Communication link failure (injected after SQLExecDirect)");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "c", "d"}));
    // The filter: other functions were neither counted nor failed.
    EXPECT_EQ(Layer().calls(), 1);
    qunsetenv("ARVSET_FAULT_FUNCTIONS");
}

TEST_F(FaultLayerTest, fromTheNthCallOnEveryCallFailsUntilReset)
{
    qputenv("ARVSET_FAULT_SQLSTATE", "HY000");
    qputenv("ARVSET_FAULT_TEXT", "the link is down");
    Arm(2, Mode::FromOn);
    EXPECT_EQ(insert("a"), SQL_SUCCESS);
    EXPECT_EQ(insert("b"), SQL_ERROR);
    EXPECT_EQ(record(), (std::pair<std::string, std::string>{"HY000", "the link is down"}));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(insert("c"), SQL_ERROR);
    EXPECT_EQ(Layer().injected(), 3);
    EXPECT_EQ(Layer().calls(), 4);
    EXPECT_STREQ(Layer().call(3), "SQLEndTran");
    qunsetenv("ARVSET_FAULT_SQLSTATE");
    qunsetenv("ARVSET_FAULT_TEXT");
    Arm(0, Mode::Before);
    EXPECT_EQ(insert("d"), SQL_SUCCESS);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "d"}));
}

// An allocation whose answer was lost gives no handle, as ODBC has a failed allocation.
TEST_F(FaultLayerTest, lostAllocationLeavesNoHandle)
{
    qputenv("ARVSET_FAULT_FUNCTIONS", "SQLAllocHandle");
    Arm(1, Mode::After);
    SQLHANDLE statement = reinterpret_cast<SQLHANDLE>(1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &statement), SQL_ERROR);
    EXPECT_EQ(statement, nullptr);
    qunsetenv("ARVSET_FAULT_FUNCTIONS");
}

// The start as a real process: a fault that ends the start ends the program, which must then
// end by itself, with status 1, its log complete and the reason on standard error. A start that
// goes on is ended by SIGTERM once it waits for the operator, as a session's end would.
struct StartCase
{
    const char *name;
    bool credentialFile;
    Mode mode;
};
void PrintTo(const StartCase &c, std::ostream *out)
{
    *out << c.name;
}

const StartCase StartCases[] = {
    {"withCredentialsFailedBefore", true, Mode::Before},
    {"withCredentialsAnswerLost", true, Mode::After},
    {"withCredentialsLinkDown", true, Mode::FromOn},
    {"withoutCredentialsFailedBefore", false, Mode::Before},
    {"withoutCredentialsAnswerLost", false, Mode::After},
    {"withoutCredentialsLinkDown", false, Mode::FromOn},
};

class ProgramStartFaults : public ::testing::TestWithParam<StartCase>
{
protected:
    static constexpr int Parallel = 4;
    static constexpr int EndMs = 20000;

    struct Slot
    {
        ProgramFolder folder;
        std::unique_ptr<QProcess> process;
        long n = 0;
        QDeadlineTimer deadline;
        qint64 traceSize = -1;
        int idleSamples = 0;
        bool terminated = false;
    };

    void SetUp() override
    {
        TestDb::Reset();
        TestDb::CreateSchema();
        TestDb::Close();
        for (Slot &slot : m_slots) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(ARVSET_EXECUTABLE),
                                    QString::fromStdString(slot.folder.path("ARVSet"))));
            slot.folder.write("odbc.ini", "[Kestrin]\n" + kestrinLines());
            if (GetParam().credentialFile)
                WriteCredentialFile(slot.folder.path("Kestrin.tab"),
                                    ServerBackend() ? TestDb::UserName() : "sweep",
                                    ServerBackend() ? TestDb::Password() : "sweep-password");
        }
    }

    static std::string kestrinLines()
    {
        if (!ServerBackend())
            return "Driver=SQLite3\nDatabase=" + std::string(qgetenv("ARVSET_TEST_SQLITE_FILE").constData()) +
                   "\n" + SweepDsnLines();
        const std::string userKey = CurrentBackend() == Backend::Mariadb ? "User=" : "Username=";
        return ServerDsnLines() + SweepDsnLines() + userKey + TestDb::UserName() +
               "\nPassword=" + TestDb::Password() + "\n";
    }

    void launch(Slot &slot, long n)
    {
        QFile::remove(QString::fromStdString(slot.folder.path("ARVSet.log")));
        QFile::remove(QString::fromStdString(slot.folder.path("trace")));
        slot.n = n;
        slot.traceSize = -1;
        slot.idleSamples = 0;
        slot.terminated = false;
        slot.deadline = QDeadlineTimer(EndMs);
        slot.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ODBCINI"), QString::fromStdString(slot.folder.path("odbc.ini")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ARVSET_ODBC_FAULTS));
        env.insert(QStringLiteral("ARVSET_FAULT_AT"), QString::number(n));
        env.insert(QStringLiteral("ARVSET_FAULT_WHEN"), GetParam().mode == Mode::After ? "after" : "before");
        env.insert(QStringLiteral("ARVSET_FAULT_FROM_ON"), GetParam().mode == Mode::FromOn ? "1" : "0");
        env.insert(QStringLiteral("ARVSET_FAULT_TRACE"), QString::fromStdString(slot.folder.path("trace")));
        slot.process->setProcessEnvironment(env);
        slot.process->start(QString::fromStdString(slot.folder.path("ARVSet")), {});
    }

    // Whether the program waits for the operator: its main thread in poll() and no database call
    // for a while.
    static bool idle(Slot &slot)
    {
        QFile syscall(QStringLiteral("/proc/%1/syscall").arg(slot.process->processId()));
        bool number = false;
        long call = -1;
        if (syscall.open(QIODevice::ReadOnly))
            call = syscall.readAll().split(' ').value(0).toLong(&number);
        bool polling = number && call == SYS_ppoll;
#ifdef SYS_poll
        polling = polling || (number && call == SYS_poll);
#endif
        const qint64 size = QFileInfo(QString::fromStdString(slot.folder.path("trace"))).size();
        const bool quiet = size == slot.traceSize;
        slot.traceSize = size;
        slot.idleSamples = polling && quiet ? slot.idleSamples + 1 : 0;
        return slot.idleSamples >= 3;
    }

    struct Ended
    {
        long calls = 0;
        bool injected = false;
        bool byItself = false;
    };

    // Checks one ended run; what it found goes into findings.
    Ended check(Slot &slot, std::vector<std::pair<std::string, std::string>> &findings)
    {
        Ended ended;
        ended.byItself = !slot.terminated;
        const std::string trace = slot.folder.exists("trace") ? slot.folder.read("trace") : std::string();
        std::string injectedCall;
        for (const QByteArray &line : QByteArray::fromStdString(trace).split('\n')) {
            if (line.isEmpty())
                continue;
            ++ended.calls;
            if (line.contains(" failed ") && !ended.injected) {
                ended.injected = true;
                injectedCall = line.toStdString();
            }
        }
        const std::string standardError = slot.process->readAllStandardError().toStdString();
        const auto log = slot.folder.logMessages();
        std::ostringstream run;
        run << BackendName() << " " << GetParam().name << ": call " << slot.n << " ("
            << (injectedCall.empty() ? std::string("not made") : injectedCall) << ")";
        const std::string function =
            injectedCall.empty() ? std::string()
                                 : QByteArray::fromStdString(injectedCall).split(' ').value(1).toStdString();
        const auto say = [&](const std::string &what) {
            findings.push_back({function, run.str() + ": " + what});
        };
        if (slot.process->exitStatus() != QProcess::NormalExit)
            say("the program crashed; standard error: " + standardError);
        else if (slot.process->exitCode() != 0 && slot.process->exitCode() != 1)
            say("status " + std::to_string(slot.process->exitCode()));
        if (log.empty() || log.front() != "--- Started 1.0.0.9" || log.back() != "--- End ---")
            say("the log is not complete: " + std::to_string(log.size()) + " lines");
        if (ServerBackend() && standardError.find(TestDb::Password()) != std::string::npos)
            say("standard error shows the database password");
        if (ended.byItself) {
            const bool dbLine = log.size() == 3 && log[1].rfind("DB:", 0) == 0 && log[1].size() > 3;
            if (!ended.injected)
                say("the start ended without a fault");
            else if (slot.process->exitCode() != 1 || !dbLine ||
                     standardError.find("ARVSet: cannot open the data source \"Kestrin\": " +
                                        log[1].substr(3)) == std::string::npos)
                say("the failed start did not say why (log: " + (log.size() > 1 ? log[1] : std::string()) +
                    "; standard error: " + standardError + ")");
            else if (log[1].find(InjectedMark) == std::string::npos &&
                     injectedCall.find("without a record") == std::string::npos)
                say("the start's message does not say what failed: " + log[1]);
        }
        return ended;
    }

    Slot m_slots[Parallel];
};

TEST_P(ProgramStartFaults, everyCallOfTheStartFailedInTurn)
{
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, std::string>> findings; // the failed call's function, the text
    // The clean start and its end: the calls to fail in turn.
    launch(m_slots[0], 0);
    long calls = -1;
    long runs = 0;
    std::map<long, bool> pending;
    long next = 1;
    bool cleanDone = false;
    while (!cleanDone || next <= calls ||
           std::any_of(std::begin(m_slots), std::end(m_slots),
                       [](const Slot &slot) { return slot.process != nullptr; })) {
        for (Slot &slot : m_slots) {
            if (slot.process) {
                const bool finished =
                    slot.process->state() == QProcess::NotRunning || slot.process->waitForFinished(0);
                if (!finished) {
                    if (slot.deadline.hasExpired()) {
                        findings.push_back(
                            {std::string(), std::string(BackendName()) + " " + GetParam().name + ": call " +
                                                std::to_string(slot.n) + ": the program did not end"});
                        slot.process->kill();
                        slot.process->waitForFinished(5000);
                    } else if (!slot.terminated && idle(slot)) {
                        slot.terminated = true;
                        slot.process->terminate();
                        continue;
                    } else {
                        continue;
                    }
                }
                const Ended ended = check(slot, findings);
                if (slot.n == 0) {
                    calls = ended.calls;
                    cleanDone = true;
                    if (ended.byItself)
                        findings.push_back({std::string(), "the clean start ended by itself"});
                } else {
                    ++runs;
                }
                slot.process.reset();
            }
            if (!slot.process && cleanDone && next <= calls)
                launch(slot, next++);
        }
        QThread::msleep(20);
    }
    ASSERT_GT(calls, 0) << "the layer counted no call: is it preloaded?";
    for (const auto &finding : findings)
        ADD_FAILURE() << finding.second;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << "fault sweep " << BackendName() << " program start " << GetParam().name << ": " << calls
              << " calls of a clean start and close, " << runs << " runs, " << int(seconds) << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramStartFaults, ::testing::ValuesIn(StartCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// The real program ended by the signals that the end of a session, kill and Ctrl+C send.

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/syscall.h>

namespace {

constexpr int WaitMs = 20000;

struct SignalCase
{
    const char *name;
    int signal;
    friend void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }
};

const SignalCase Signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

// The program started in a folder of its own on the test database (SQLite: the engine plays no
// part in how the program ends), on the offscreen platform.
class ProgramSignals : public ::testing::Test
{
protected:
    struct Ended
    {
        int status = -1;
        bool crashed = true;
        // The lines of standard error that the program itself wrote ("ARVSet: ...").
        std::vector<std::string> ownLines;
        std::string standardError;
    };

    void SetUp() override
    {
        // With its tables in place the start shows no message box.
        TestDb::Reset();
        TestDb::CreateSchema();
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(ARVSET_EXECUTABLE), QString::fromStdString(folder.path("ARVSet"))));
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // inChild runs in the child before the program does, to set how it starts.
    void start(const std::function<void()> &inChild = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // The ODBC driver manager keeps some memory until the process ends; in the sanitizer
        // build the leak checker would turn that into another exit status than the program's.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier([inChild] {
            // As a terminal starts it: the test runner may itself run with SIGINT ignored (a shell's
            // background job), which the program would keep.
            for (const SignalCase &c : Signals)
                std::signal(c.signal, SIG_DFL);
            if (inChild)
                inChild();
        });
        m_process.start(QString::fromStdString(folder.path("ARVSet")), {});
        ASSERT_TRUE(m_process.waitForStarted(WaitMs));
    }

    // QProcess learns of the end only while it is asked: a plain look at its state can be stale.
    bool endsWithin(int ms)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
    }
    bool running() { return !endsWithin(0); }

    bool waitForStartLine()
    {
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired() && running()) {
            const auto log = folder.logMessages();
            if (!log.empty() && log.front() == "--- Started 1.0.0.9")
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // The start line is written while the window is still being made. Once it is made, the main
    // thread waits for events in poll(); on SQLite nothing before that waits there.
    bool waitUntilWaitingForEvents()
    {
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired() && running()) {
            QFile syscall(QStringLiteral("/proc/%1/syscall").arg(m_process.processId()));
            if (syscall.open(QIODevice::ReadOnly)) {
                bool number = false;
                const long call = syscall.readAll().split(' ').value(0).toLong(&number);
#ifdef SYS_poll
                if (number && call == SYS_poll)
                    return true;
#endif
                if (number && call == SYS_ppoll)
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }

    void send(int signal)
    {
        // A process id of 0 would send the signal to the test's own process group.
        const qint64 pid = m_process.processId();
        ASSERT_GT(pid, 0) << "the program is not running";
        ASSERT_EQ(::kill(pid_t(pid), signal), 0);
    }

    // Until the program has taken the signal, that is, its handler runs: the kernel no longer
    // holds it pending for the process.
    bool waitUntilTaken()
    {
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired() && running()) {
            QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("ShdPnd:") && line.mid(7).trimmed().toULongLong(nullptr, 16) == 0)
                    return true;
            }
            QThread::msleep(5);
        }
        return !running();
    }

    Ended finish(int waitMs = WaitMs)
    {
        const bool ended = m_process.waitForFinished(waitMs);
        EXPECT_TRUE(ended) << "the program did not end";
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished();
        }
        Ended result;
        result.status = m_process.exitCode();
        result.crashed = m_process.exitStatus() != QProcess::NormalExit;
        result.standardError = m_process.readAllStandardError().toStdString();
        for (const QByteArray &line : QByteArray::fromStdString(result.standardError).split('\n')) {
            if (line.startsWith("ARVSet: "))
                result.ownLines.push_back(line.toStdString());
        }
        return result;
    }

    ProgramFolder folder;

private:
    QProcess m_process;
};

class SignalToTheWindow : public ProgramSignals, public ::testing::WithParamInterface<SignalCase>
{
};

// As the close box: the loop ends, the window's end line is written, status 0.
TEST_P(SignalToTheWindow, closesItAsItsCloseBoxDoes)
{
    start();
    ASSERT_TRUE(waitForStartLine());
    ASSERT_TRUE(waitUntilWaitingForEvents());
    send(GetParam().signal);
    const Ended ended = finish();
    EXPECT_FALSE(ended.crashed) << ended.standardError;
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_TRUE(ended.ownLines.empty()) << ended.standardError;
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---"}));
}

// The window is being made while the database is locked (its start-up read waits); the signal
// comes then, and the start ends as a failed start does once the read is done.
TEST_P(SignalToTheWindow, beforeTheWindowExistsEndsTheStartAsAFailure)
{
    TestDb::Exec("begin exclusive");
    start();
    ASSERT_TRUE(waitForStartLine());
    send(GetParam().signal);
    ASSERT_TRUE(waitUntilTaken());
    EXPECT_TRUE(running()) << "the program ended before its start-up read";
    TestDb::Exec("commit");
    const Ended ended = finish();
    EXPECT_FALSE(ended.crashed) << ended.standardError;
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.ownLines, (std::vector<std::string>{std::string("ARVSet: the start was ended by ") +
                                                        GetParam().name + " before the window was shown"}))
        << ended.standardError;
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalToTheWindow, ::testing::ValuesIn(Signals),
                         [](const auto &info) { return std::string(info.param.name); });

// Without its option table the start shows the failure in a box and waits for its OK; nobody is
// left to give it once the session ends. The box goes, and the start ends as a failure.
TEST_F(ProgramSignals, boxWaitingDuringTheStartGoesAndTheStartEnds)
{
    TestDb::Exec("drop table av_ini");
    start();
    ASSERT_TRUE(waitForStartLine());
    ASSERT_TRUE(waitUntilWaitingForEvents()) << "no box in the start";
    send(SIGTERM);
    const Ended ended = finish();
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.ownLines, (std::vector<std::string>{
                                  "ARVSet: the start was ended by SIGTERM before the window was shown"}))
        << ended.standardError;
    EXPECT_EQ(folder.logMessages().back(), "--- End ---");
}

// A start stuck on its database can still be ended: the second signal of a kind acts at once.
TEST_F(ProgramSignals, secondSignalEndsAStartThatCannotGoOn)
{
    TestDb::Exec("begin exclusive");
    start();
    ASSERT_TRUE(waitForStartLine());
    send(SIGINT);
    ASSERT_TRUE(waitUntilTaken());
    send(SIGINT);
    const Ended ended = finish(5000);
    TestDb::Exec("commit");
    EXPECT_TRUE(ended.crashed) << "status " << ended.status;
}

// Started under nohup, the program goes on when its terminal goes; other signals still end it.
TEST_F(ProgramSignals, hangUpIgnoredAtStartStaysIgnored)
{
    start([] { std::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(waitForStartLine());
    ASSERT_TRUE(waitUntilWaitingForEvents());
    send(SIGHUP);
    EXPECT_FALSE(endsWithin(500)) << "SIGHUP ended a program started with it ignored";
    send(SIGTERM);
    const Ended ended = finish();
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---"}));
}

} // namespace

// Each test process gets its own odbc.ini, written before the first connection: the ODBC driver
// manager reads it once per process, so tests cannot switch data sources later.

#include "TestSupport.h"

#include "LinkRelay.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The standby first, so that only asking for the server that takes writes lands on the primary;
// the ports go in pqopt, as the driver's Port= field holds nine characters.
std::string pairDsnLines(const std::vector<std::string> &ports)
{
    std::string hosts;
    std::string list;
    for (const std::string &port : ports) {
        hosts += (hosts.empty() ? "" : ",") + ServerSetting("HOST");
        list += (list.empty() ? "" : ",") + port;
    }
    return "Driver=PostgreSQL Unicode\nServername=" + hosts + "\nDatabase=" + ServerSetting("DATABASE") +
           "\npqopt=port=" + list + " target_session_attrs=read-write\n";
}

// The data sources of a program whose Kestrin is the replicated pair.
QByteArray pairDataSources()
{
    const std::string primary = ServerSetting("PORT");
    const std::string standby = ServerSetting("STANDBY_PORT");
    std::string ini = "[Fixture]\n" + pairDsnLines({standby, primary});
    ini += "[Kestrin]\n" + pairDsnLines({standby, primary}) + ProgramBoundsDsnLines();
    ini += "[Primary]\n" + ServerDsnLines();
    std::string alone = ServerDsnLines();
    alone.replace(alone.find("Port=" + primary), 5 + primary.size(), "Port=" + standby);
    ini += "[Standby]\n" + alone;
    // Listeners that accept and never answer, as a host that hangs does; they live as long as the
    // process, held where the leak checker sees them, and are never torn down under a connection.
    static auto *const listeners = new std::vector<LinkRelay *>;
    std::vector<std::string> silentFirst;
    for (int i = 0; i < SilentListenerCount; ++i) {
        auto *listener = listeners->emplace_back(new LinkRelay(std::stoi(primary)));
        listener->setMode(LinkRelay::Mode::Silent);
        silentFirst.push_back(std::to_string(listener->port()));
    }
    silentFirst.push_back(primary);
    ini += "[SilentFirst]\n" + pairDsnLines(silentFirst) + ProgramBoundsDsnLines();
    return QByteArray::fromStdString(ini);
}

// A test program that fails the program's database calls in turn (the fault sweep) gives "Kestrin"
// short bounds, so that a fault that leaves something waiting costs seconds, not minutes (and on
// SQLite the tests' own connection too, which finds a file left locked); on a server "Kestrin"
// carries its own login too, so that a start without a credential file opens it.
QByteArray kestrinSweepLines()
{
    if (!qEnvironmentVariableIsSet(KestrinSweepVariable))
        return QByteArray();
    return QByteArray::fromStdString(SweepDsnLines());
}

bool writeOdbcIni(const QString &dir)
{
    QByteArray ini;
    if (CurrentBackend() == Backend::Sqlite) {
        const QByteArray file = (dir + QStringLiteral("/product.db")).toLocal8Bit();
        qputenv("ARVSET_TEST_SQLITE_FILE", file);
        for (const char *dsn : {"Kestrin", "Arvola", "Fixture"})
            ini += QByteArray("[") + dsn + "]\nDriver=SQLite3\nDatabase=" + file + "\n" +
                   (dsn != std::string("Arvola") ? kestrinSweepLines() : QByteArray());
        ini += "[Bounded]\nDriver=SQLite3\nDatabase=" + file + "\n" + BoundedDsnLines().c_str();
    } else {
        if (ServerSetting("PORT").empty()) {
            std::fprintf(stderr, "The %s test server is not running: run these tests with scripts/test.\n",
                         BackendName());
            return false;
        }
        if (qEnvironmentVariableIsSet(KestrinPairVariable)) {
            if (CurrentBackend() != Backend::Postgres || ServerSetting("STANDBY_PORT").empty()) {
                std::fprintf(stderr,
                             "The PostgreSQL standby is not running: run these tests with scripts/test.\n");
                return false;
            }
            ini += pairDataSources();
        }
        const QByteArray server = QByteArray::fromStdString(ServerDsnLines());
        const QByteArray relayed = QByteArray::fromStdString(RelayedServerDsnLines() + BoundedDsnLines());
        const QByteArray programBounded =
            QByteArray::fromStdString(RelayedServerDsnLines() + ProgramBoundsDsnLines());
        if (!qEnvironmentVariableIsSet(KestrinPairVariable)) {
            ini += "[Fixture]\n" + server;
            ini +=
                "[Kestrin]\n" + (qEnvironmentVariableIsSet(KestrinRelayedVariable) ? programBounded : server);
        }
        // The Arvola edition opens its alias without parameters, so the DSN carries the login.
        const char *userKey = CurrentBackend() == Backend::Mariadb ? "User=" : "Username=";
        if (qEnvironmentVariableIsSet(KestrinSweepVariable))
            ini += kestrinSweepLines() + userKey + ServerSetting("USER").c_str() +
                   "\nPassword=" + ServerSetting("PASSWORD").c_str() + "\n";
        ini += "[Arvola]\n" + server + userKey + ServerSetting("USER").c_str() +
               "\nPassword=" + ServerSetting("PASSWORD").c_str() + "\n";
        // "Bounded" reaches the server through the tests' relay, with low bounds.
        ini += "[Bounded]\n" + relayed;
        // The same with the program's bounds alone: no driver's own timeout helps there.
        ini += "[BoundedByProgram]\n" + programBounded;
        ini += "[SplitBounds]\n" + QByteArray::fromStdString(RelayedServerDsnLines()) +
               "LoginTimeout=" + QByteArray::number(TestBound) +
               "\nQueryTimeout=" + QByteArray::number(SplitQueryBound) + "\n";
    }
    // A data source whose driver refuses every login with a text that repeats the password.
    ini += "[Refusing]\nDriver=" ARVSET_REFUSING_DRIVER "\n";
    QFile file(dir + QStringLiteral("/odbc.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return false;
    qputenv("ODBCINI", file.fileName().toLocal8Bit());
    return true;
}

} // namespace

int RunDatabaseTests(int &argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QTemporaryDir odbcDir;
    if (!odbcDir.isValid() || !writeOdbcIni(odbcDir.path()))
        return 1;
    const int status = RUN_ALL_TESTS();
    TestDb::Close();
    return status;
}

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

// The ODBC drivers are unloaded before the leak checker runs, and what they keep would then be
// reported from an unknown module; held open here, they stay loaded and named.
[[maybe_unused]] static const bool DriversHeld = [] {
    for (const char *driver :
         {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
          "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"})
        dlopen(driver, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return true;
}();

// Libraries the program does not own keep some allocations until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libsqlite3odbc\nleak:psqlodbc\n"
           "leak:libmaodbc\nleak:libmariadb\nleak:libssl.so\nleak:libcrypto.so\nleak:libfontconfig.so\n"
           "leak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libQt6Widgets.so\n"
           "leak:libdbus-1.so\nleak:libgobject-2.0.so\nleak:libglib-2.0.so\n";
}
#endif

// arvset-bench: start-up, sign-in and "Set" of the settings tool, side by side with a bare Qt
// window and with a window that only opens the same data source and reads once (DatabaseWindow,
// beside the tool in each folder), on the databases prepared by scripts/bench.
//
//   arvset-bench BENCH_DIR RUNS BARE_WINDOW   measures every folder of BENCH_DIR holding odbc.ini
//                                             (with the folder's own arvset-bench for the actions,
//                                             when it holds one: another build's)
//   arvset-bench actions FOLDER RUNS          (internal) times the actions in this process
//   arvset-bench connect FOLDER RUNS          (internal) times a bare ODBC connect
//
// The actions of each database run in a process of their own: the ODBC driver manager reads its
// odbc.ini once per process.

#include "Database.h"
#include "Failure.h"
#include "MessageBox.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Setting1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ProcessRun
{
    double ms = 0;
    double peakMiB = 0;
    int status = -1;
};

// Starts the program with extra environment entries and waits for it: wall time and peak memory.
ProcessRun runProcess(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extraEnv)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ProcessRun run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ms = msSince(start);
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Row
{
    std::string metric;
    std::string target;
    double value;
    int runs;
};

// The data source and login the program uses in folder.
void useProgramLogin(Connection &connection, const std::string &folder)
{
    connection.setAliasName("Kestrin");
    const std::optional<Credentials> login = ReadCredentialFile(folder + "/Kestrin.tab");
    if (login && login->userName != "NULL")
        connection.params() = {"User Name=" + login->userName,
                               login->password != "NULL" ? "Password=" + login->password : "Password="};
}

// The actions an operator takes, each timed on its own and its statements counted: the sign-in,
// then the web e-mail "Set" of a key without a row (deleted just before, outside the timing), of
// the key with its row and another value, and of the key with its row that already holds the
// value (an engine may count that row as unchanged). Each window is started as the program starts
// it; each "Set" must show its confirmation.
int timeActions(const std::string &folder, int runs)
{
    QStringList shown;
    SetMessageBoxRecorder([&shown](const QString &, const QString &text) { shown.push_back(text); });
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, int> statements;
    // The bench's own connection, beside the window's, removes the row before each new-key "Set".
    Connection own;
    useProgramLogin(own, folder);
    StatementRunner deleter(own);
    for (int i = 0; i < runs; ++i) {
        const ScopedProgramDir programDir(folder + "/");
        // The start-up as the window makes it: the connection opened beside the controls' making,
        // then the one read, until the sign-in panel is shown and the events it queued are handled.
        auto start = Clock::now();
        DatabaseSession database;
        TARVSettingForm window("KST", database);
        window.show();
        QApplication::processEvents();
        ms["startup"].push_back(msSince(start));
        const StatementRunner &runner = database.runner();
        statements["startup"] = runner.statementCount();
        window.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("BENCH"));
        window.findChild<QLineEdit *>(QStringLiteral("Edit4"))->setText(QStringLiteral("bench"));
        int before = runner.statementCount();
        start = Clock::now();
        QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("Edit4")), Qt::Key_Return);
        ms["signin"].push_back(msSince(start));
        statements["signin"] = runner.statementCount() - before;
        if (window.findChild<QGroupBox *>(QStringLiteral("Kestrin_Group"))->isHidden()) {
            std::fprintf(stderr, "arvset-bench: the bench operator could not sign in\n");
            return 1;
        }
        const RunResult deleted = deleter.RunSQL(
            {"delete from av_ini where i_user = '-' and i_group = 'Email' and i_entry = 'URL1'", {}},
            QueryMode::Command);
        for (const std::string &failure : deleted.failures)
            std::fprintf(stderr, "arvset-bench: the web e-mail row could not be deleted: %s\n",
                         failure.c_str());
        if (!deleted.ran())
            return 1;
        auto *box = window.findChild<QCheckBox *>(QStringLiteral("KS_CB11"));
        auto *set = window.findChild<QPushButton *>(QStringLiteral("KS_Set11"));
        // The key without a row, then with its row and another value, then with the same value.
        for (const auto &[action, enabled] :
             {std::pair{"set_new", true}, std::pair{"set_changed", false}, std::pair{"set_same", false}}) {
            box->setChecked(enabled);
            shown.clear();
            before = runner.statementCount();
            start = Clock::now();
            set->click();
            ms[action].push_back(msSince(start));
            statements[action] = runner.statementCount() - before;
            const QString confirmation =
                enabled ? QStringLiteral("Web Mail Enabled") : QStringLiteral("Web Mail Disabled");
            if (shown != QStringList{confirmation}) {
                std::fprintf(stderr, "arvset-bench: %s showed \"%s\"\n", action,
                             qPrintable(shown.join(QStringLiteral("\", \""))));
                return 1;
            }
        }
    }
    for (const char *action : {"startup", "signin", "set_new", "set_changed", "set_same"})
        std::printf("%s_ms,%.4f\n", action, median(ms[action]));
    for (const char *action : {"startup", "signin", "set_new", "set_changed", "set_same"})
        std::printf("%s_statements,%d\n", action, statements[action]);
    return 0;
}

// A bare connect and disconnect with the data source and login the program uses, through the
// program's own connection and nothing else: what any client of the database spends on its
// connection.
int timeConnect(const std::string &folder, int runs)
{
    Connection connection;
    useProgramLogin(connection, folder);
    std::vector<double> ms;
    // The first connect loads the driver, which the program's start-up pays for elsewhere.
    for (int i = 0; i <= runs; ++i) {
        const auto start = Clock::now();
        try {
            connection.open();
        } catch (const DbFailure &failure) {
            std::fprintf(stderr, "arvset-bench: the bare connect to %s failed: %s\n", folder.c_str(),
                         failure.what());
            return 1;
        }
        if (i > 0)
            ms.push_back(msSince(start));
        connection.close();
    }
    std::printf("connect_ms,%.4f\n", median(ms));
    return 0;
}

std::map<std::string, double> parseValues(const QByteArray &output)
{
    std::map<std::string, double> values;
    std::istringstream lines(output.toStdString());
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            values[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
    }
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::string(argv[1]) == "actions") {
        QApplication application(argc, argv);
        return timeActions(argv[2], std::atoi(argv[3]));
    }
    if (argc == 4 && std::string(argv[1]) == "connect")
        return timeConnect(argv[2], std::atoi(argv[3]));
    if (argc != 4) {
        std::fprintf(stderr, "usage: arvset-bench BENCH_DIR RUNS BARE_WINDOW\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const std::string benchDir = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::string bare = argv[3];
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};

    std::vector<Row> rows;
    const auto measureProcess = [&](const std::string &name, const std::string &program,
                                    const std::vector<std::string> &env) {
        std::vector<double> ms, mib;
        runProcess(program, {}, env); // warm the file cache
        for (int i = 0; i < runs; ++i) {
            const ProcessRun run = runProcess(program, {}, env);
            if (run.status != 0)
                std::fprintf(stderr, "arvset-bench: %s exited with %d\n", name.c_str(), run.status);
            ms.push_back(run.ms);
            mib.push_back(run.peakMiB);
        }
        rows.push_back({"start_to_idle_ms", name, median(ms), runs});
        rows.push_back({"peak_rss_mib", name, median(mib), runs});
    };

    std::vector<std::string> targets;
    for (const QString &entry :
         QDir(QString::fromStdString(benchDir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string folder = benchDir + "/" + entry.toStdString();
        if (!QFile::exists(QString::fromStdString(folder + "/odbc.ini")))
            continue;
        targets.push_back(entry.toStdString());
        std::vector<std::string> env = offscreen;
        env.push_back("ODBCINI=" + folder + "/odbc.ini");
        measureProcess("ARVSet/" + entry.toStdString(), folder + "/ARVSetOpenClose", env);
        measureProcess("database window/" + entry.toStdString(), folder + "/DatabaseWindow", env);

        for (const char *mode : {"actions", "connect"}) {
            QProcess process;
            QProcessEnvironment processEnv = QProcessEnvironment::systemEnvironment();
            processEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            processEnv.insert(QStringLiteral("ODBCINI"), QString::fromStdString(folder + "/odbc.ini"));
            process.setProcessEnvironment(processEnv);
            // A folder may hold a bench of another build (a baseline): its actions are that build's.
            const std::string own = folder + "/arvset-bench";
            process.start(QString::fromStdString(QFile::exists(QString::fromStdString(own)) ? own : self),
                          {QString::fromLatin1(mode), QString::fromStdString(folder), QString::number(runs)});
            process.waitForFinished(300000);
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                std::fprintf(stderr, "%s", process.readAllStandardError().constData());
                return 1;
            }
            for (const auto &[metric, value] : parseValues(process.readAllStandardOutput()))
                rows.push_back({metric, "ARVSet/" + entry.toStdString(), value, runs});
        }
    }
    measureProcess("bare window", bare, offscreen);

    const auto find = [&](const std::string &metric, const std::string &target) {
        for (const Row &row : rows)
            if (row.metric == metric && row.target == target)
                return row.value;
        return 0.0;
    };
    const double bareMs = find("start_to_idle_ms", "bare window");
    const double bareMiB = find("peak_rss_mib", "bare window");

    std::ofstream csv(benchDir + "/results.csv");
    csv << "metric,target,median,runs\n";
    for (const Row &row : rows)
        csv << row.metric << "," << row.target << "," << row.value << "," << row.runs << "\n";

    std::printf("Medians over %d runs (offscreen platform)\n\n", runs);
    std::printf(
        "| | start to idle, ms | ratio to bare | ratio to database window | peak memory, MiB | ratio "
        "to bare | ratio to database window | bare ODBC connect, ms | window start-up, ms | sign-in, ms | "
        "\"Set\", new key, ms | "
        "\"Set\", row, other value, ms | \"Set\", row, same value, ms | statements: start-up / sign-in / "
        "new key / other value / same value |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string &t : targets) {
        const std::string name = "ARVSet/" + t, yardstick = "database window/" + t;
        const double ms = find("start_to_idle_ms", name), mib = find("peak_rss_mib", name);
        const double dbMs = find("start_to_idle_ms", yardstick), dbMiB = find("peak_rss_mib", yardstick);
        std::printf("| ARVSet, %s | %.1f | %.2f | %.2f | %.1f | %.2f | %.2f | %.1f | %.1f | %.2f | %.2f | "
                    "%.2f | %.2f | "
                    "%.0f / %.0f / %.0f / %.0f / %.0f |\n",
                    t.c_str(), ms, ms / bareMs, ms / dbMs, mib, mib / bareMiB, mib / dbMiB,
                    find("connect_ms", name), find("startup_ms", name), find("signin_ms", name),
                    find("set_new_ms", name), find("set_changed_ms", name), find("set_same_ms", name),
                    find("startup_statements", name), find("signin_statements", name),
                    find("set_new_statements", name), find("set_changed_statements", name),
                    find("set_same_statements", name));
    }
    for (const std::string &t : targets) {
        const std::string yardstick = "database window/" + t;
        const double ms = find("start_to_idle_ms", yardstick), mib = find("peak_rss_mib", yardstick);
        std::printf("| database window, %s | %.1f | %.2f | 1.00 | %.1f | %.2f | 1.00 | | | | | | | |\n",
                    t.c_str(), ms, ms / bareMs, mib, mib / bareMiB);
    }
    std::printf("| bare window | %.1f | 1.00 | | %.1f | 1.00 | | | | | | | | |\n", bareMs, bareMiB);

    // The least each action can cost: the start-up's one read beyond the connection, the sign-in's
    // one select, a "Set" of a key with a row one update, of a key without one an update that finds
    // nothing and one insert.
    struct Action
    {
        const char *metric; // <metric>_ms and <metric>_statements; the start-up is start_to_idle_ms
        const char *name;
        double floor;
    };
    const Action actions[] = {{"startup", "start-up beyond the connection", 1},
                              {"signin", "sign-in", 1},
                              {"set_changed", "\"Set\", row, other value", 1},
                              {"set_same", "\"Set\", row, same value", 1},
                              {"set_new", "\"Set\", new key", 2}};
    std::printf("\n| round trips beyond the floor | round trip, ms");
    for (const Action &action : actions)
        std::printf(" | %s", action.name);
    std::printf(" |\n|---|---");
    for (std::size_t i = 0; i < std::size(actions); ++i)
        std::printf("|---");
    std::printf("|\n| the floor | ");
    for (const Action &action : actions)
        std::printf(" | %.0f", action.floor);
    std::printf(" |\n");
    // SQLite has no link: there each statement is the unit.
    for (const std::string &t : targets) {
        if (t.find("-rtt") != std::string::npos ||
            !QString::fromStdString(t).endsWith(QLatin1String("sqlite")))
            continue;
        std::printf("| %s, statements | ", t.c_str());
        for (const Action &action : actions)
            std::printf(" | %+.0f",
                        find(std::string(action.metric) + "_statements", "ARVSet/" + t) - action.floor);
        std::printf(" |\n");
    }
    // A folder "<name>-rtt<N>" reaches its server through the delay proxy at a round trip of N ms,
    // and "<name>-rtt0" through the same proxy without delay: what the delay adds to an action,
    // over N, is the round trips it spends; for the start-up, what it takes beyond a bare connect
    // at that delay. At no delay the statements sent stand in for them.
    std::vector<std::string> relayed;
    for (const std::string &t : targets) {
        if (t.rfind("-rtt") != std::string::npos)
            relayed.push_back(t);
    }
    const auto rttOf = [](const std::string &t) { return std::atof(t.c_str() + t.rfind("-rtt") + 4); };
    std::sort(relayed.begin(), relayed.end(), [&](const std::string &a, const std::string &b) {
        const std::string engineA = a.substr(0, a.rfind("-rtt")), engineB = b.substr(0, b.rfind("-rtt"));
        return engineA != engineB ? engineA < engineB : rttOf(a) < rttOf(b);
    });
    for (const std::string &t : relayed) {
        const auto cut = t.rfind("-rtt");
        const double rtt = std::atof(t.c_str() + cut + 4);
        const std::string engine = t.substr(0, cut), base = "ARVSet/" + engine + "-rtt0",
                          slow = "ARVSet/" + t;
        if (std::find(targets.begin(), targets.end(), engine + "-rtt0") == targets.end())
            continue;
        std::printf("| %s%s | %.0f", engine.c_str(), rtt > 0 ? "" : ", statements", rtt);
        for (const Action &action : actions) {
            const std::string metric = action.metric;
            double trips;
            if (rtt <= 0)
                trips = find(metric + "_statements", base);
            else if (metric == "startup")
                // The window's controls are made while the connection opens: the start-up waits for
                // the longer of the two, then reads. Without delay the making is the longer (the
                // start-up then stands for it, its read taking a fraction of a millisecond); at a
                // delay the opening may be. What the start-up takes beyond that is its read and
                // the window's own last steps (a few ms, which this counts as round trips too).
                trips = (find("startup_ms", slow) -
                         std::max(find("connect_ms", slow), find("startup_ms", base))) /
                        rtt;
            else
                trips = (find(metric + "_ms", slow) - find(metric + "_ms", base)) / rtt;
            std::printf(rtt > 0 ? " | %+.1f" : " | %+.0f", trips - action.floor);
        }
        std::printf(" |\n");
    }
    // The start-up's last steps after its read (the loading of the controls, the first layout and
    // paint) take the same time at every delay, which the rows above count as round trips too: on
    // a loaded machine that is most of the 20 ms row's figure. What grows with the delay between
    // 20 and 100 ms, over the 80 ms between them, is the round trips themselves.
    bool slopeHeader = false;
    for (const std::string &t : relayed) {
        const auto cut = t.rfind("-rtt");
        const std::string engine = t.substr(0, cut);
        if (rttOf(t) != 100 || std::find(targets.begin(), targets.end(), engine + "-rtt20") == targets.end())
            continue;
        if (!slopeHeader) {
            std::printf(
                "\n| start-up, from 20 to 100 ms | round trips beyond the connection | beyond the floor |\n"
                "|---|---|---|\n");
            slopeHeader = true;
        }
        const std::string at20 = "ARVSet/" + engine + "-rtt20", at100 = "ARVSet/" + t;
        const double trips = ((find("startup_ms", at100) - find("connect_ms", at100)) -
                              (find("startup_ms", at20) - find("connect_ms", at20))) /
                             80.0;
        std::printf("| %s | %.2f | %+.1f |\n", engine.c_str(), trips, trips - actions[0].floor);
    }
    std::printf("\nCSV: %s/results.csv\n", benchDir.c_str());
    return 0;
}

// arvset-bench: start-up, sign-in and "Set" of the settings tool, side by side with a bare Qt
// window, on the databases prepared by scripts/bench.
//
//   arvset-bench BENCH_DIR RUNS BARE_WINDOW   measures every folder of BENCH_DIR holding odbc.ini
//   arvset-bench actions FOLDER RUNS          (internal) times the actions in this process
//
// The actions of each database run in a process of their own: the ODBC driver manager reads its
// odbc.ini once per process.

#include "Database.h"
#include "MessageBox.h"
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

// One sign-in and one "Set" per window, each window started as the program starts it.
int timeActions(const std::string &folder, int runs)
{
    SetMessageBoxRecorder([](const QString &, const QString &) {});
    std::vector<double> signIn, set;
    int startupStatements = 0, signInStatements = 0, setStatements = 0;
    for (int i = 0; i < runs; ++i) {
        TARVSettingForm window("KST", folder + "/");
        window.show();
        QApplication::processEvents();
        startupStatements = window.Query3().statementCount();
        window.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("BENCH"));
        window.findChild<QLineEdit *>(QStringLiteral("Edit4"))->setText(QStringLiteral("bench"));
        auto start = Clock::now();
        QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("Edit4")), Qt::Key_Return);
        signIn.push_back(msSince(start));
        signInStatements = window.Query3().statementCount() - startupStatements;
        if (window.findChild<QGroupBox *>(QStringLiteral("Kestrin_Group"))->isHidden()) {
            std::fprintf(stderr, "arvset-bench: the bench operator could not sign in\n");
            return 1;
        }
        window.findChild<QCheckBox *>(QStringLiteral("KS_CB11"))->setChecked(true);
        start = Clock::now();
        window.findChild<QPushButton *>(QStringLiteral("KS_Set11"))->click();
        set.push_back(msSince(start));
        setStatements = window.Query3().statementCount() - startupStatements - signInStatements;
    }
    std::printf("signin_ms,%.4f\nset_ms,%.4f\n", median(signIn), median(set));
    std::printf("startup_statements,%d\nsignin_statements,%d\nset_statements,%d\n", startupStatements,
                signInStatements, setStatements);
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

        QProcess actions;
        QProcessEnvironment actionEnv = QProcessEnvironment::systemEnvironment();
        actionEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        actionEnv.insert(QStringLiteral("ODBCINI"), QString::fromStdString(folder + "/odbc.ini"));
        actions.setProcessEnvironment(actionEnv);
        actions.start(QString::fromStdString(self),
                      {QStringLiteral("actions"), QString::fromStdString(folder), QString::number(runs)});
        actions.waitForFinished(300000);
        if (actions.exitCode() != 0) {
            std::fprintf(stderr, "%s", actions.readAllStandardError().constData());
            return 1;
        }
        for (const auto &[metric, value] : parseValues(actions.readAllStandardOutput()))
            rows.push_back({metric, "ARVSet/" + entry.toStdString(), value, runs});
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
        "| | start to idle, ms | ratio to bare | peak memory, MiB | ratio to bare | sign-in, ms | Set, ms | "
        "statements: start-up / sign-in / Set |\n|---|---|---|---|---|---|---|---|\n");
    for (const std::string &t : targets) {
        const std::string name = "ARVSet/" + t;
        const double ms = find("start_to_idle_ms", name), mib = find("peak_rss_mib", name);
        std::printf("| ARVSet, %s | %.1f | %.2f | %.1f | %.2f | %.2f | %.2f | %.0f / %.0f / %.0f |\n",
                    t.c_str(), ms, ms / bareMs, mib, mib / bareMiB, find("signin_ms", name),
                    find("set_ms", name), find("startup_statements", name), find("signin_statements", name),
                    find("set_statements", name));
    }
    std::printf("| bare window | %.1f | 1.00 | %.1f | 1.00 | | | |\n", bareMs, bareMiB);
    std::printf("\nCSV: %s/results.csv\n", benchDir.c_str());
    return 0;
}

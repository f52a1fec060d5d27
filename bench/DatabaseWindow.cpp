// The second yardstick: the bare window, which also opens the settings tool's data source with its
// login and reads the options once with the tool's own statement, the opening overlapping the
// window's making as in the tool. What the tool spends beyond it is its own.

#include "Database.h"
#include "ProgramDir.h"
#include "Records.h"
#include "SiteOptions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <future>

namespace {

void openAndRead(Connection &connection, const std::string &credentialFile)
{
    connection.setAliasName("Kestrin");
    const std::optional<Credentials> login = ReadCredentialFile(credentialFile);
    if (login && login->userName != "NULL")
        connection.params() = {"User Name=" + login->userName,
                               login->password != "NULL" ? "Password=" + login->password : "Password="};
    connection.open();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Connection connection;
    auto opening = std::async(std::launch::async, [&connection, file = ExecutableDir() + "Kestrin.tab"] {
        openAndRead(connection, file);
    });
    QWidget window;
    window.resize(300, 200);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(112, 40, 113, 21);
    try {
        opening.get();
        StatementRunner runner(connection);
        // The start-up's one read, as the program makes it: no switch box is visible yet.
        const SiteOptions options = ReadSiteOptions(runner, [](const SiteSwitch &) { return false; });
        for (const std::string &failure : options.failures)
            std::fprintf(stderr, "DatabaseWindow: %s\n", failure.c_str());
        if (!options.failures.empty())
            return 1;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "DatabaseWindow: %s\n", failure.what());
        return 1;
    }
    window.show();
    edit->setFocus();
    // Runs once everything the show queued has been handled: the event loop is idle.
    QTimer::singleShot(0, &window, &QWidget::close);
    return QApplication::exec();
}

// arvset-provision: prepares a program folder and a product database for the settings tool.

#include "Failure.h"
#include "Provision.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

const char *const Usage =
    "Usage: arvset-provision --dir FOLDER --dsn NAME [--operator ID] [--db-user NAME]\n"
    "\n"
    "Prepares FOLDER (where ARVSet is installed) and the database behind the ODBC data source NAME.\n"
    "Run it first on a new database: ARVSet expects the tables it creates.\n"
    "  - creates the tables av_ini and sysopr when they are missing;\n"
    "  - with --operator, adds or replaces that operator; the password is read next;\n"
    "  - with --db-user, writes FOLDER/Kestrin.tab with that database user and a password read next,\n"
    "    and logs in to the data source with them;\n"
    "  - without --db-user, logs in with the login FOLDER/Kestrin.tab already holds (if any) and\n"
    "    leaves that file as it is: a second operator needs no database password.\n"
    "Passwords are never taken from the command line: they are asked for without echo on a\n"
    "terminal, or read one per line from standard input: the operator password first, then the\n"
    "database password.\n"
    "Nothing is changed when anything fails: a missing or unwritable folder, an overlong login, a\n"
    "data source that cannot be opened, a table with other columns, a statement the database\n"
    "refuses; the database changes are one transaction, undone when Kestrin.tab cannot be written.\n";

std::string readSecret(const char *prompt)
{
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", prompt);
        termios old{};
        ::tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::getline(std::cin, line);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    ProvisionRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::printf("%s", Usage);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "arvset-provision: %s needs a value\n\n%s", option.c_str(), Usage);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--dir")
            request.programDir = value;
        else if (option == "--dsn")
            request.dsn = value;
        else if (option == "--operator")
            request.operatorId = value;
        else if (option == "--db-user")
            request.databaseUser = value;
        else {
            std::fprintf(stderr, "arvset-provision: unknown option %s\n\n%s", option.c_str(), Usage);
            return 2;
        }
    }
    if (request.programDir.empty() || request.dsn.empty()) {
        std::fprintf(stderr, "arvset-provision: --dir and --dsn are required\n\n%s", Usage);
        return 2;
    }
    if (!request.operatorId.empty()) {
        request.operatorPassword = readSecret("Operator password: ");
        // An empty password would let anyone sign in with that ID.
        if (request.operatorPassword.empty()) {
            std::fprintf(stderr, "arvset-provision: the operator needs a password; nothing was changed\n");
            return 1;
        }
    }
    if (!request.databaseUser.empty())
        request.databasePassword = readSecret("Database password: ");

    try {
        for (const std::string &line : Provision(request))
            std::printf("%s\n", line.c_str());
    } catch (const Failure &failure) {
        std::fprintf(stderr, "arvset-provision: %s\n", failure.what());
        return 1;
    }
    return 0;
}

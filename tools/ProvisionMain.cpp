// arvset-provision: prepares a program folder and a product database for the settings tool.

#include "CodePage.h"
#include "FolderSafety.h"
#include "Provision.h"
#include "Text.h"

#include <QCoreApplication>
#include <QString>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iconv.h>
#include <iostream>
#include <iterator>
#include <langinfo.h>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const Usage =
    "Usage: arvset-provision --dir FOLDER --dsn NAME [--operator ID] [--db-user NAME]\n"
    "                        [--create-database] [--replace-operator]\n"
    "       arvset-provision --help | --version\n"
    "\n"
    "Prepares FOLDER (the data folder where ARVSet keeps its files) and the database behind the ODBC\n"
    "data source NAME.\n"
    "Run it first on a new database: ARVSet expects the tables it creates. Each option with a value\n"
    "takes it as the next argument or after \"=\" (--dir=/var/opt/arvola).\n"
    "  - checks the data source as ARVSet does, refusing what ARVSet refuses with the same text, and\n"
    "    says so when a user's data-source file takes the place of the system's;\n"
    "  - creates the tables av_ini and sysopr when they are missing;\n"
    "  - with --operator, adds that operator; the password is read next. An operator that exists\n"
    "    already has its password replaced only when that is confirmed on a terminal, or with\n"
    "    --replace-operator. An ID that differs from an existing one only in letter case is\n"
    "    refused, as a sign-in would find both;\n"
    "  - with --db-user, writes FOLDER/Kestrin.tab with that database user and a password read next,\n"
    "    and logs in to the data source with them (a SQLite data source takes no login: a warning);\n"
    "    --db-user alone renews the login without touching an operator;\n"
    "  - without --db-user, logs in with the login FOLDER/Kestrin.tab already holds (if any) and\n"
    "    leaves that file as it is: a second operator needs no database password;\n"
    "  - with --create-database, creates the file of a SQLite data source whose database file is\n"
    "    missing, and says which data-source file named it (also under the driver's NoCreat=1; the\n"
    "    file's folder must exist). Without it a missing file is refused, as a mistyped path would\n"
    "    otherwise give a second, empty database.\n"
    "Passwords are never taken from the command line: on a terminal each is asked for twice without\n"
    "echo; otherwise they are read one per line from standard input, the operator password first,\n"
    "then the database password.\n"
    "Texts are read in the locale's character set (LC_ALL, LC_CTYPE, LANG) and stored in the\n"
    "product's code page (ARVSET_CODEPAGE, Windows-1252 by default); the database user name and\n"
    "password take at most 32 characters each.\n"
    "\n"
    "Exit status:\n"
    "  0  everything was done;\n"
    "  1  nothing was changed, because the data source is refused (as ARVSet refuses it) or cannot\n"
    "     be opened, the SQLite database file is missing without --create-database, the folder is\n"
    "     missing or cannot take Kestrin.tab, a Kestrin.tab there cannot be read (it could not be\n"
    "     put back), a text is not valid in the locale's character set or holds a character the\n"
    "     code page cannot hold, a login is longer than 32 characters, a password is missing or\n"
    "     empty or its two entries differ, a table lacks a column the program uses, the operator\n"
    "     ID differs only in letter case from an existing one, the operator exists and replacing\n"
    "     it was not confirmed, or the database refuses a statement (the database changes are one\n"
    "     transaction, undone when anything fails; Kestrin.tab is then put back as it was, and a\n"
    "     SQLite database file the run made is removed);\n"
    "  2  a wrong command line: an unknown option, an option without its value, an argument that\n"
    "     is no option, or --dir or --dsn missing.\n";

const char *const Program = "arvset-provision";

// The character set of the command line and the terminal, as the locale gives it (LC_ALL,
// LC_CTYPE, LANG). Taken before Qt starts, which switches the process to a UTF-8 locale.
class Terminal
{
public:
    Terminal()
    {
        std::setlocale(LC_CTYPE, "");
        m_charset = nl_langinfo(CODESET);
    }
    const std::string &charset() const { return m_charset; }

    // The text of bytes in the locale's character set; nothing for bytes that are not.
    std::optional<QString> decode(const std::string &bytes) const
    {
        const iconv_t cd = iconv_open("UTF-32LE", m_charset.c_str());
        if (cd == iconv_t(-1))
            return std::nullopt;
        std::vector<char32_t> out(bytes.size() + 1);
        char *in = const_cast<char *>(bytes.data());
        std::size_t inLeft = bytes.size();
        char *outPtr = reinterpret_cast<char *>(out.data());
        std::size_t outLeft = out.size() * sizeof(char32_t);
        const bool whole = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != std::size_t(-1) && inLeft == 0;
        iconv_close(cd);
        if (!whole)
            return std::nullopt;
        const std::size_t count = out.size() - outLeft / sizeof(char32_t);
        return QString::fromUcs4(out.data(), qsizetype(count));
    }

    // The text in the locale's character set, "?" for a character it cannot show.
    std::string encode(const QString &text) const
    {
        const iconv_t cd = iconv_open(m_charset.c_str(), "UTF-32LE");
        if (cd == iconv_t(-1))
            return text.toStdString();
        std::string bytes;
        for (const char32_t code : text.toUcs4()) {
            char in[4];
            for (int i = 0; i < 4; ++i)
                in[i] = char((code >> (8 * i)) & 0xFF);
            char *inPtr = in;
            std::size_t inLeft = sizeof in;
            char out[16];
            char *outPtr = out;
            std::size_t outLeft = sizeof out;
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1))
                bytes += '?';
            else
                bytes.append(out, sizeof out - outLeft);
        }
        iconv_close(cd);
        return bytes;
    }

    // A message of the code page (what the store says) as the terminal shows it.
    std::string show(const std::string &message) const { return encode(CurrentCodePage().decode(message)); }

private:
    std::string m_charset;
};

// Says why the helper stops, having changed nothing; the status for main.
int stop(const std::string &message, int status = 1)
{
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    if (status == 2)
        std::fprintf(stderr, "Run %s --help for the options.\n", Program);
    return status;
}

// A text of the command line or of standard input, taken from the locale's character set into
// the product's code page. what names it in a message; a secret's value is never shown.
std::optional<std::string> toCodePage(const Terminal &terminal, const std::string &bytes,
                                      const std::string &what, bool secret, std::string &reason)
{
    const std::optional<QString> text = terminal.decode(bytes);
    if (!text) {
        reason = what + " is not text of the locale's character set " + terminal.charset() +
                 " (set LC_ALL or LANG to the terminal's locale, such as C.UTF-8); nothing was changed.";
        return std::nullopt;
    }
    if (std::optional<std::string> stored = FromQStringExactly(*text))
        return stored;
    // Names the first character the page cannot hold, unless the text is a secret.
    std::string character;
    for (qsizetype i = 0; !secret && character.empty() && i < text->size(); ++i) {
        const qsizetype length = text->at(i).isHighSurrogate() && i + 1 < text->size() ? 2 : 1;
        if (!FromQStringExactly(text->mid(i, length)))
            character = terminal.encode(text->mid(i, length));
        i += length - 1;
    }
    reason = what + (character.empty() ? " holds a character that" : " holds \"" + character + "\", which") +
             " the code page " + CurrentCodePage().name() + " cannot hold; nothing was changed.";
    return std::nullopt;
}

bool readLine(std::string &line)
{
    line.clear();
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The terminal's settings from before a hidden prompt, for a signal that ends the helper there.
termios TerminalBeforePrompt{};
const int PromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal back as it was (echo on), then ends the helper by the same signal, with the
// status it gives: the handler goes with its signal (SA_RESETHAND), and the signal raised again
// is taken once the handler returns. tcsetattr and write are async-signal-safe.
extern "C" void restoreTerminalAndStop(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &TerminalBeforePrompt);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    ::raise(signal);
}

// One line read without echo after the prompt; false at the end of the input.
bool readHidden(const char *prompt, std::string &line)
{
    // The echo goes off before the prompt shows: what is typed once the prompt is seen stays unseen.
    termios old{};
    ::tcgetattr(STDIN_FILENO, &old);
    TerminalBeforePrompt = old;
    // A signal at the prompt (Ctrl+C, the terminal closing, a kill) must not leave the terminal
    // without echo. A signal the helper was started with ignored (nohup) stays ignored.
    struct sigaction before[std::size(PromptSignals)] = {};
    for (std::size_t i = 0; i < std::size(PromptSignals); ++i) {
        ::sigaction(PromptSignals[i], nullptr, &before[i]);
        if (before[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = restoreTerminalAndStop;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (const int other : PromptSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(PromptSignals[i], &action, nullptr);
    }
    termios quiet = old;
    quiet.c_lflag &= tcflag_t(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::fprintf(stderr, "%s", prompt);
    const bool read = readLine(line);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
        ::sigaction(PromptSignals[i], &before[i], nullptr);
    std::fprintf(stderr, "\n");
    return read;
}

// A password: on a terminal asked for twice, else the next line of standard input. Nothing, with
// reason set, when it cannot be had.
std::optional<std::string> readSecret(const std::string &prompt, const std::string &what, std::string &reason)
{
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        std::string again;
        if (!readHidden((prompt + ": ").c_str(), line) || !readHidden((prompt + " again: ").c_str(), again)) {
            reason = "no " + what + " was given; nothing was changed.";
            return std::nullopt;
        }
        if (line != again) {
            reason = "the two entries of the " + what + " differ; nothing was changed.";
            return std::nullopt;
        }
        return line;
    }
    if (!readLine(line)) {
        reason = "the " + what + " is missing from standard input; nothing was changed.";
        return std::nullopt;
    }
    return line;
}

// A question answered on the terminal; yes only for "y" or "yes".
bool confirm(const std::string &question)
{
    std::fprintf(stderr, "%s", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!readLine(answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

} // namespace

int main(int argc, char *argv[])
{
    const Terminal terminal;
    // Before the application object exists: nothing another user may write is run or loaded.
    KeepQtToItsOwnFolders();
    if (const std::string unsafe = UnsafeProgramFolder(); !unsafe.empty())
        return stop(unsafe);
    QCoreApplication application(argc, argv);
    ProvisionRequest request;
    std::string dsn;
    std::string operatorId;
    std::string databaseUser;
    const std::vector<std::pair<std::string, std::string *>> valueOptions = {{"--dir", &request.programDir},
                                                                             {"--dsn", &dsn},
                                                                             {"--operator", &operatorId},
                                                                             {"--db-user", &databaseUser}};
    bool replaceOperator = false;
    const std::vector<std::pair<std::string, bool *>> switches = {
        {"--create-database", &request.createDatabase}, {"--replace-operator", &replaceOperator}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("%s", Usage);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", Program, ARVSET_VERSION);
            return 0;
        }
        // "--dir=/var/opt/arvola" as well as "--dir /var/opt/arvola".
        const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
        const std::string option = argument.substr(0, equals);
        bool *flag = nullptr;
        for (const auto &[name, value] : switches)
            if (option == name)
                flag = value;
        if (flag) {
            if (equals != std::string::npos)
                return stop(option + " takes no value", 2);
            *flag = true;
            continue;
        }
        std::string *target = nullptr;
        for (const auto &[name, value] : valueOptions)
            if (option == name)
                target = value;
        if (!target)
            return stop(
                option.rfind('-', 0) == 0 ? "unknown option " + option : "unexpected argument " + option, 2);
        if (equals != std::string::npos) {
            if (equals + 1 == argument.size())
                return stop(option + " needs a value", 2);
            *target = argument.substr(equals + 1);
            continue;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return stop(option + " needs a value", 2);
        *target = argv[++i];
    }
    if (request.programDir.empty() && dsn.empty())
        return stop("--dir and --dsn are required", 2);
    if (request.programDir.empty())
        return stop("--dir is required (the folder of ARVSet's files, such as /var/opt/arvola)", 2);
    if (dsn.empty())
        return stop("--dsn is required (the data source ARVSet opens, such as Kestrin)", 2);
    // Replacing an operator's password locks out whoever signs in with the old one: never unasked.
    if (replaceOperator)
        request.mayReplaceOperator = [](const std::string &) { return true; };
    else if (::isatty(STDIN_FILENO))
        request.mayReplaceOperator = [&terminal](const std::string &id) {
            return confirm("Operator " + terminal.show(id) + " exists already. Replace its password? [y/N] ");
        };

    std::string reason;
    const auto convert = [&](const std::string &bytes, const std::string &what, bool secret,
                             std::string &out) {
        const std::optional<std::string> stored = toCodePage(terminal, bytes, what, secret, reason);
        if (stored)
            out = *stored;
        return stored.has_value();
    };
    if (!convert(dsn, "the data source name", false, request.dsn) ||
        !convert(operatorId, "the operator ID", false, request.operatorId) ||
        !convert(databaseUser, "the database user", false, request.databaseUser))
        return stop(reason);
    if (!request.operatorId.empty()) {
        const std::optional<std::string> password =
            readSecret("Operator password", "operator password", reason);
        if (!password)
            return stop(reason);
        // An empty password would let anyone sign in with that ID.
        if (password->empty())
            return stop("the operator needs a password; nothing was changed.");
        if (!convert(*password, "the operator password", true, request.operatorPassword))
            return stop(reason);
    }
    if (!request.databaseUser.empty()) {
        const std::optional<std::string> password =
            readSecret("Database password", "database password", reason);
        if (!password || !convert(*password, "the database password", true, request.databasePassword))
            return stop(reason);
    }

    try {
        const ProvisionReport report = Provision(request);
        for (const std::string &warning : report.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", Program, terminal.show(warning).c_str());
        for (const std::string &line : report.done)
            std::printf("%s\n", terminal.show(line).c_str());
    } catch (const std::exception &failure) {
        // Failure and anything else: the database changes were rolled back on the way out.
        return stop(terminal.show(failure.what()));
    }
    return 0;
}

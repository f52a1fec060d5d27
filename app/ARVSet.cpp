#include "CallThread.h"
#include "Database.h"
#include "FolderSafety.h"
#include "Log.h"
#include "LoginRefusal.h"
#include "MessageBox.h"
#include "ProgramDir.h"
#include "Setting1.h"
#include "StopSignals.h"
#include "Text.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// A start that cannot go on ends with one line on standard error and status 1, never in silence;
// one that goes on without its log says so in one line too.
void reportFailedStart(const std::string &reason)
{
    // The reason is in the product's code page; the terminal reads the locale's. One line, though
    // an engine's text may span several.
    const QByteArray text = ToQString("ARVSet: " + OneLine(reason)).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

// Started from the menu, the program has no terminal: a failed start would vanish without a word.
// With a display the reason is also shown in a box, which ends the program when it is closed.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Why the database could not be opened, with what the reader can do about it: a refused login
// comes from the credential file, and a user's data-source file may have taken the place of the
// system's.
std::string failedOpening(const TARVSettingForm &form, const Connection &connection, bool withLog)
{
    const std::string alias = connection.aliasName();
    std::string text = "cannot open the data source \"" + alias + "\": " + form.startFailure() +
                       (withLog ? " (see " + ProgramFile("ARVSet.log") + ")" : std::string());
    const std::string credentials = ProgramFile("Kestrin.tab");
    if (IsRefusedLogin(form.startFailure()) && QFileInfo::exists(ToQPath(credentials))) {
        std::string dir = DataDir();
        if (dir.size() > 1)
            dir.pop_back();
        text += "; " + RenewLoginHint(credentials, dir, alias);
    }
    if (!form.dataSourceNote().empty())
        text += "; " + form.dataSourceNote();
    return text;
}

QtMessageHandler QtOwnHandler = nullptr;
// Read by the handler on any thread: the database opens on one of its own.
std::atomic<bool> CreatingTheWindow{true};
std::atomic<bool> HoldingPlatformMessages{true};
// The platform's messages come from the window's thread alone; only it uses these.
QString LastPlatformWarning;
struct HeldMessage
{
    QtMsgType type;
    QString message;
    QByteArray file, function, category;
    int line;
};
std::vector<HeldMessage> HeldPlatformMessages;

bool isPlatformMessage(const QMessageLogContext &context)
{
    return context.category && QByteArray(context.category).startsWith("qt.qpa");
}

QByteArray copyOf(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

// Qt ends a start whose platform (display) cannot be set up with a fatal message and an abort.
// That message ends in advice about reinstalling, which is wrong here, and the platform's messages
// before it repeat the cause: until the platform is set up they are held back, and a start that
// fails there ends with the program's own line alone and status 1.
void watchStartMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (CreatingTheWindow && type == QtFatalMsg) {
        const bool noPlatform =
            message.contains(QStringLiteral("no Qt platform plugin could be initialized"));
        // The platform's own warning names the cause (no display); otherwise Qt's first line
        // does (no such platform plugin).
        QString cause = noPlatform && !LastPlatformWarning.isEmpty()
                            ? LastPlatformWarning
                            : message.section(QLatin1Char('\n'), 0, 0);
        cause = cause.trimmed();
        if (cause.endsWith(QStringLiteral("display")) && qEnvironmentVariableIsEmpty("DISPLAY"))
            cause += QStringLiteral(" (DISPLAY is not set)");
        const QString available = QStringLiteral("Available platform plugins are: ");
        if (cause.startsWith(QStringLiteral("Could not find the Qt platform plugin")) &&
            message.contains(available)) {
            QString names =
                message.mid(message.indexOf(available) + available.size()).section(QLatin1Char('\n'), 0, 0);
            if (names.endsWith(QLatin1Char('.')))
                names.chop(1);
            cause += QStringLiteral("; available: ") + names;
        }
        reportFailedStart("cannot create the window: " + FromQString(cause));
        std::_Exit(1);
    }
    if (isPlatformMessage(context) && HoldingPlatformMessages) {
        if (type == QtWarningMsg)
            LastPlatformWarning = message;
        HeldPlatformMessages.push_back({type, message, copyOf(context.file), copyOf(context.function),
                                        copyOf(context.category), context.line});
        return;
    }
    if (QtOwnHandler)
        QtOwnHandler(type, context, message);
}

// The platform is set up: its messages were no fault of the start and go out as Qt would print them.
void releasePlatformMessages()
{
    HoldingPlatformMessages = false;
    for (const HeldMessage &held : HeldPlatformMessages) {
        const QMessageLogContext context(held.file.isNull() ? nullptr : held.file.constData(), held.line,
                                         held.function.isNull() ? nullptr : held.function.constData(),
                                         held.category.isNull() ? nullptr : held.category.constData());
        if (QtOwnHandler)
            QtOwnHandler(held.type, context, held.message);
    }
    HeldPlatformMessages.clear();
}

} // namespace

int main(int argc, char *argv[])
{
    StopSignals::installHandlers();
    // Before the application object loads its first plugin.
    KeepQtToItsOwnFolders();
    if (const std::string unsafe = UnsafeProgramFolder(); !unsafe.empty()) {
        reportFailedStart(unsafe);
        const ScopedProgramDir programDir(DataDir());
        WriteLog(999, "FCr" + unsafe);
        return 1;
    }
    QtOwnHandler = qInstallMessageHandler(watchStartMessages);
    QApplication application(argc, argv);
    releasePlatformMessages();
    StopSignals stopSignals;
    int status = 0;
    try {
        // Set once, for longer than the window lives: its end line goes to the log of its start.
        const ScopedProgramDir programDir(DataDir());
        // The database outlives the window: its connection closes after the window's end line.
        DatabaseSession database;
        TARVSettingForm ARVSettingForm("KST", database);
        CreatingTheWindow = false;
        // The start line has been written, or not: a log that cannot be written is said once.
        const std::string logFailure = LogWriteFailure();
        if (!logFailure.empty())
            reportFailedStart("cannot write the log " + ProgramFile("ARVSet.log") + " (" + logFailure +
                              "); the program goes on without it");
        // A signal that came while the window was being made ends the start as a failure does;
        // the window goes without being shown, and its end line follows the start line.
        if (const int stop = stopSignals.received(); stop && !ARVSettingForm.terminationRequested()) {
            reportFailedStart(std::string("the start was ended by ") + StopSignals::name(stop) +
                              " before the window was shown");
            status = 1;
        } else {
            stopSignals.closeOnSignal(&ARVSettingForm);
            ARVSettingForm.show();
            status = QApplication::exec();
            if (ARVSettingForm.terminationRequested()) {
                const std::string reason =
                    failedOpening(ARVSettingForm, database.connection(), logFailure.empty());
                reportFailedStart(reason);
                // Before the window goes, so that its end line still follows the failure in the log.
                if (hasDisplay()) {
                    ARVSettingForm.hide();
                    ShowError("ARVSet cannot start: " + reason);
                }
                status = 1;
            }
        }
    } catch (const std::exception &failure) {
        reportFailedStart(std::string("cannot create the window: ") + failure.what());
        status = 1;
    }
    // A database call given up on may still be waiting in its driver, on a thread of its own: the
    // process ends without unloading the drivers under it. The log's end line is written.
    if (CallThread::abandonedCalls() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

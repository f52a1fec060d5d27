#include "Database.h"
#include "ProgramDir.h"
#include "Setting1.h"
#include "StopSignals.h"
#include "Text.h"

#include <QApplication>
#include <QByteArray>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// A start that cannot go on ends with one line on standard error and status 1, never in silence.
void reportFailedStart(const std::string &reason)
{
    // The reason is in the product's code page; the terminal reads the locale's.
    const QByteArray text = ToQString("ARVSet: " + reason).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

QtMessageHandler QtOwnHandler = nullptr;
// Read by the handler on any thread: the database opens on one of its own.
std::atomic<bool> CreatingTheWindow{true};
// Written only for the platform's own warnings, which come from the window's thread alone.
QString LastPlatformWarning;

// Qt ends a start whose platform (display) cannot be set up with a fatal message and an abort.
// Qt's own lines still go out; then the start ends with the reason and status 1.
void watchStartMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QtOwnHandler)
        QtOwnHandler(type, context, message);
    if (!CreatingTheWindow)
        return;
    if (type == QtWarningMsg && context.category && QByteArray(context.category).startsWith("qt.qpa"))
        LastPlatformWarning = message;
    if (type == QtFatalMsg) {
        // Qt's fatal text ends in advice about reinstalling; the platform's own warning names
        // the cause (no display, no such platform plugin).
        QString cause =
            LastPlatformWarning.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : LastPlatformWarning;
        cause = cause.trimmed();
        if (cause.endsWith(QStringLiteral("display")) && qEnvironmentVariableIsEmpty("DISPLAY"))
            cause += QStringLiteral(" (DISPLAY is not set)");
        reportFailedStart("cannot create the window: " + FromQString(cause));
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    StopSignals::installHandlers();
    QtOwnHandler = qInstallMessageHandler(watchStartMessages);
    QApplication application(argc, argv);
    StopSignals stopSignals;
    int status = 0;
    try {
        TARVSettingForm ARVSettingForm("KST", ExecutableDir());
        CreatingTheWindow = false;
        // A signal that came while the window was being made ends the start as a failure does;
        // the window goes without being shown, and its end line follows the start line.
        if (const int stop = stopSignals.received(); stop && !ARVSettingForm.terminationRequested()) {
            reportFailedStart(std::string("the start was ended by ") + StopSignals::name(stop) +
                              " before the window was shown");
            return 1;
        }
        stopSignals.closeOnSignal(&ARVSettingForm);
        ARVSettingForm.show();
        status = QApplication::exec();
        if (ARVSettingForm.terminationRequested()) {
            // The log's path is known only while the window lives: its end line goes there too.
            reportFailedStart("cannot open the data source \"" + ARVSettingForm.AV_DB().aliasName() + "\": " +
                              ARVSettingForm.startFailure() + " (see " + ProgramFile("ARVSet.log") + ")");
            status = 1;
        }
    } catch (const std::exception &failure) {
        reportFailedStart(std::string("cannot create the window: ") + failure.what());
        status = 1;
    }
    return status;
}

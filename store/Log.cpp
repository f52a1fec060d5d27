#include "Log.h"

#include "ProgramDir.h"
#include "Text.h"

#include "FolderFile.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// The separator of a locale format is the text between its first two fields; only a single
// punctuation character is taken, as the log's time stamp has room for one.
char separatorOf(const QString &format, const QString &fieldLetters, char fallback)
{
    qsizetype i = 0;
    while (i < format.size() && !fieldLetters.contains(format[i]))
        ++i;
    while (i < format.size() && fieldLetters.contains(format[i]))
        ++i;
    qsizetype j = i;
    while (j < format.size() && !fieldLetters.contains(format[j]))
        ++j;
    if (j == i + 1 && format[i].unicode() < 128 && format[i].isPunct() && format[i] != QLatin1Char('\''))
        return char(format[i].unicode());
    return fallback;
}

} // namespace

std::string FormatLogTime(const QDateTime &when, const QLocale &locale)
{
    const char dateSep = separatorOf(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("dMy"), '/');
    const char timeSep = separatorOf(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hHms"), ':');
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%04d %02d%c%02d%c%02d", d.day(), dateSep, d.month(),
                  dateSep, d.year(), t.hour(), timeSep, t.minute(), timeSep, t.second());
    return buffer;
}

void WriteLog(std::int32_t level, const std::string &message)
{
    if (level != 999 && level >= LogThreshold)
        return;
    // The log lives in the program folder; before it is known (or after the window forgot it)
    // a line would land in whatever folder the process runs in.
    if (ProgramDir.empty())
        return;
    // Opened anew for each line, never through a link: another user of the folder could put one
    // under the log's name at any time.
    const FolderFile file(ProgramFile("ARVSet.log"), FolderFile::Access::Append);
    if (!file.isOpen())
        return;
    const std::string line =
        FormatLogTime(QDateTime::currentDateTime(), QLocale::system()) + " " + OneLine(message) + "\r\n";
    // One write, so that the lines of two programs appending at once do not mix.
    while (::write(file.fd(), line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

void ReportReadAsMissing(const std::string &message)
{
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("ARVSet");
    const QByteArray text = (program + QStringLiteral(": ") + ToQString(OneLine(message))).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    WriteLog(999, message);
}

std::string LogWriteFailure()
{
    if (ProgramDir.empty())
        return "the program folder is not known";
    // Opened as a line is written: for appending, created when missing.
    const FolderFile file(ProgramFile("ARVSet.log"), FolderFile::Access::Append);
    return file.failure();
}

#include "Log.h"

#include "ProgramDir.h"
#include "Text.h"

#include <QFile>
#include <cstdio>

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
    QFile file(ToQPath(ProgramFile("ARVSet.log")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const std::string line =
        FormatLogTime(QDateTime::currentDateTime(), QLocale::system()) + " " + OneLine(message) + "\r\n";
    file.write(line.data(), qint64(line.size()));
}

std::string LogWriteFailure()
{
    if (ProgramDir.empty())
        return "the program folder is not known";
    // Opened as a line is written: for appending, created when missing.
    QFile file(ToQPath(ProgramFile("ARVSet.log")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return std::string();
    return FromQString(file.errorString());
}

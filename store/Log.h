#pragma once

#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <string>

// A line is written when its level is 999 or below this threshold; nothing changes it.
constexpr std::int32_t LogThreshold = 0;

// Appends "<date> <time> <message>" and CR LF to ProgramDir + "ARVSet.log" (nothing while
// ProgramDir is empty); each line break in the message becomes a space. Every failure
// (missing directory, read-only file, full disk, a log that is a link or not a regular file)
// loses the line silently: LogWriteFailure tells why.
void WriteLog(std::int32_t level, const std::string &message);

// "dd/mm/yyyy hh:mm:ss" with the locale's date and time separators ("/" and ":" where the
// locale has no single-character separator).
std::string FormatLogTime(const QDateTime &when, const QLocale &locale);

// Why the log (ProgramDir + "ARVSet.log") cannot be appended to, or "" when it can: the log stays
// best-effort, so nothing else tells that its lines are lost.
std::string LogWriteFailure();

// A file of the folder that is read as missing because it cannot be read safely (a link, not a
// regular file, too large): one line on standard error, after the program's name, and the log.
void ReportReadAsMissing(const std::string &message);

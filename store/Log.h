#pragma once

#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <string>

// A line is written when its level is 999 or below this threshold; nothing changes it.
constexpr std::int32_t LogThreshold = 0;

// Appends "<date> <time> <message>" and CR LF to ProgramDir + "ARVSet.log" (nothing while
// ProgramDir is empty); each line break in the message becomes a space. Every failure
// (missing directory, read-only file, full disk) loses the line silently.
void WriteLog(std::int32_t level, const std::string &message);

// "dd/mm/yyyy hh:mm:ss" with the locale's date and time separators ("/" and ":" where the
// locale has no single-character separator).
std::string FormatLogTime(const QDateTime &when, const QLocale &locale);

// Why the log (ProgramDir + "ARVSet.log") cannot be appended to, or "" when it can: the log stays
// best-effort, so nothing else tells that its lines are lost.
std::string LogWriteFailure();

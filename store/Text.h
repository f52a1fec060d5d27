#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text to a 32-bit signed integer: leading blanks, an optional sign and decimal digits, or up to
// eight hexadecimal digits after "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern.
// Nothing may follow the digits.
std::optional<std::int32_t> TryStrToInt(const std::string &text);

// As TryStrToInt; throws ConvertError with NotAnInteger(text) on failure.
std::int32_t StrToInt(const std::string &text);
// "'<text>' is not a valid integer value": what a text the conversion rejects is reported as.
std::string NotAnInteger(const std::string &text);

// Upper-cases the ASCII letters a to z and nothing else.
std::string UpperCaseAscii(std::string text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Texts are 8-bit in the stores, in the code page of the product's files (CurrentCodePage());
// these are the only crossings to and from Qt's strings. Every byte string survives
// FromQString(ToQString(bytes)); a character the page cannot hold becomes "?".
QString ToQString(const std::string &text);
std::string FromQString(const QString &text);
// As FromQString; nothing when a character would have to be replaced because the page cannot
// hold it.
std::optional<std::string> FromQStringExactly(const QString &text);
// Why a typed text that FromQStringExactly refuses is not stored: "A character cannot be stored
// in code page <name>."
std::string CannotHoldText();

// File paths are not texts: they keep the file system's encoding, whatever the code page.
QString ToQPath(const std::string &path);
std::string FromQPath(const QString &path);

// The text as one line, whatever it holds (an engine's text may span lines): a line break, CR LF,
// CR or LF, becomes one space.
std::string OneLine(const std::string &text);

#pragma once

#include <optional>
#include <string>

// Operator passwords of the Kestrin edition: 3 key digits, one 3-digit group per character,
// 2 key digits. DecID returns the password, or nothing when a group is not a number (logged as
// "<DecID>:" with the reason).
std::optional<std::string> DecID(const std::string &text);

// The inverse of DecID with the given five key digits ("0" to "9"); groups are (code + k) mod 256.
std::string EncodeID(const std::string &password, const std::string &keyDigits);
// EncodeID with random key digits.
std::string EncodeID(const std::string &password);

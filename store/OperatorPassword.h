#pragma once

#include <string>

// Operator passwords of the Kestrin edition: 3 key digits, one 3-digit group per character,
// 2 key digits. DecID logs "<DecID>:" with the reason and leaves password untouched on failure.
bool DecID(const std::string &text, std::string &password);

// The inverse of DecID with the given five key digits ("0" to "9"); groups are (code + k) mod 256.
std::string EncodeID(const std::string &password, const std::string &keyDigits);
// EncodeID with random key digits.
std::string EncodeID(const std::string &password);

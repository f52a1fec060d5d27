#pragma once

#include "Outcome.h"

#include <QString>
#include <array>
#include <optional>
#include <string>

// The workstation's settings kept outside the database, in the program folder: the bus ports
// and the language flag in "Arvola.ini", the outgoing e-mail account in "Arvola.ini" (read) and
// the mail password file.
struct EmailAccount
{
    // Read while "Arvola.ini" holds none.
    static constexpr const char *DefaultHost = "smtp.example.com";
    static constexpr const char *DefaultFromName = "Arvola Administrator";
    static constexpr const char *DefaultFromAddr = "administrator@example.com";

    std::string host = DefaultHost;
    std::string fromName = DefaultFromName;
    std::string fromAddr = DefaultFromAddr;
    std::optional<std::string> password; // nothing while the mail password file cannot be read
};

struct WorkstationSettings
{
    // Bus-to-port list: digit k is the COM port number of controller bus k.
    std::string CommPortList = "1234";
    // The language flag.
    bool International = false;
    EmailAccount email;
};

// Reads "Arvola.ini" and the mail password file; a missing file or key gives the default.
WorkstationSettings ReadWorkstationSettings();

// Writes the bus list, its first port and the language flag to "Arvola.ini". Failed with the
// reason "Unable to write to <path>", the file as it was, when that is not possible.
Outcome WriteWorkstationSettings(const WorkstationSettings &settings);

// The bus list of four ports, digit k the port of bus k, from the texts "COM1" to "COM8" of the
// four buses; nothing when two buses share a port. A bus without a port (an empty text) cannot
// be stored either, so it counts as sharing one.
std::optional<std::string> BusPortList(const std::array<std::string, 4> &portTexts);
// Shown when BusPortList finds no list.
extern const char *const BusPortConflict;

// The account as typed.
struct TypedEmailAccount
{
    QString host;
    QString fromName;
    QString fromAddr;
    QString password;
};

// Saves the account: the mail password file first, then "Email" of "Kestrin.Ini" (edition
// "KST") or "Arvola.Ini" (any other): FromName, FromAddr, Host and UseIMail, in that order.
// Refused, with nothing written, when the code page cannot hold a typed character or the
// password file cannot be written; failed with the reason ("Unable to write to <path>", the
// file as it was) when the INI file cannot be written after the password was.
Outcome SaveEmailAccount(const std::string &edition, const TypedEmailAccount &account);

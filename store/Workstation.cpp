/*
 * Moves the workstation's settings between the program folder's INI files, the mail password file
 * and the in-memory structs, and checks a bus-to-port choice before it is stored. Reading falls
 * back to defaults key by key. Each write gathers its keys in an IniFile and turns a failed save()
 * into a failed Outcome rather than letting it escape. Saving the account converts every typed
 * field before writing anything, then writes the password file and only after it the INI file.
 */
#include "Workstation.h"

#include "Failure.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Text.h"

const char *const BusPortConflict = "Same comm port is assigned to more than 1 bus.";

WorkstationSettings ReadWorkstationSettings()
{
    const IniFile ini(ProgramFile("Arvola.ini"));
    WorkstationSettings settings;
    settings.CommPortList = ini.ReadString("Comm Setting", "CommPortList", "1234");
    settings.International = ini.ReadBool("Options", "international", false);
    settings.email.host = ini.ReadString("Email", "Host", EmailAccount::DefaultHost);
    settings.email.fromName = ini.ReadString("Email", "FromName", EmailAccount::DefaultFromName);
    settings.email.fromAddr = ini.ReadString("Email", "FromAddr", EmailAccount::DefaultFromAddr);
    // The password stays nothing when ReadMailPassword gives nothing, so an unreadable password
    // file stays distinct from an empty password.
    if (std::optional<std::string> password = ReadMailPassword())
        settings.email.password = std::move(*password);
    return settings;
}

Outcome WriteWorkstationSettings(const WorkstationSettings &settings)
{
    IniFile ini(ProgramFile("Arvola.ini"));
    ini.WriteString("Comm Setting", "CommPortList", settings.CommPortList);
    // CommPort gets the first digit, the port of bus 1: "2134" writes CommPort=2. An empty list
    // writes an empty value, since substr(0, 1) on an empty string is allowed.
    ini.WriteString("Comm Setting", "CommPort", settings.CommPortList.substr(0, 1));
    ini.WriteBool("Options", "International", settings.International);
    try {
        ini.save();
    } catch (const Failure &failure) {
        return Outcome::failedFor(failure.what());
    }
    return Outcome::stored();
}

std::optional<std::string> BusPortList(const std::array<std::string, 4> &portTexts)
{
    std::string ports;
    // Only the fourth character of each text counts, so "COM3" gives '3'. A text shorter than four
    // characters gives '\0', which the next check treats as a conflict.
    for (const std::string &name : portTexts)
        ports += name.size() >= 4 ? name[3] : '\0';
    bool conflict = ports.find('\0') != std::string::npos;
    // ports always has four characters, and each digit is looked for after its own place.
    // {"COM2","COM1","COM2","COM4"} gives "2124": the '2' at 0 is found again at 2, so nothing is
    // returned.
    for (std::size_t i = 0; i < 4 && !conflict; ++i)
        conflict = ports.find(ports[i], i + 1) != std::string::npos;
    if (conflict)
        return std::nullopt;
    return ports;
}

Outcome SaveEmailAccount(const std::string &edition, const TypedEmailAccount &account)
{
    // A character the workstation's code page cannot hold would be stored as "?": refuse the
    // save rather than store something other than what the operator typed.
    std::string password, fromName, fromAddr, host;
    // Every field is converted before anything is written, so a refusal leaves both files as they
    // were.
    for (auto [typed, text] :
         {std::pair{&account.password, &password}, std::pair{&account.fromName, &fromName},
          std::pair{&account.fromAddr, &fromAddr}, std::pair{&account.host, &host}}) {
        std::optional<std::string> exact = FromQStringExactly(*typed);
        if (!exact)
            return Outcome::refused(CannotHoldText());
        *text = std::move(*exact);
    }
    try {
        // A failed password write is a refusal, because the INI file has not been touched yet.
        WriteMailPassword(password);
    } catch (const std::exception &failure) {
        return Outcome::refused(failure.what());
    }
    // "KST" writes its own INI file; every other edition writes the other one.
    IniFile ini(ProgramFile(edition == "KST" ? "Kestrin.Ini" : "Arvola.Ini"));
    ini.WriteString("Email", "FromName", fromName);
    ini.WriteString("Email", "FromAddr", fromAddr);
    ini.WriteString("Email", "Host", host);
    ini.WriteBool("Email", "UseIMail", true);
    try {
        ini.save();
    } catch (const std::exception &failure) {
        return Outcome::failedFor(failure.what());
    }
    return Outcome::stored();
}

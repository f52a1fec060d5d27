// INI files of any content: reading never fails, and a write changes what it writes and keeps
// every other key as it read before.

#include "IniFile.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const char *const Sections[] = {"Email", "Comm Setting", "Options", "", "[x]"};
const char *const Keys[] = {"Host", "FromName", "CommPortList", "International", "", "=", ";k"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/fuzz.ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    std::string before[5][7];
    {
        const IniFile ini(path);
        for (int s = 0; s < 5; ++s)
            for (int k = 0; k < 7; ++k)
                before[s][k] = ini.ReadString(Sections[s], Keys[k], "<default>");
        (void)ini.ReadBool("Options", "International", false);
    }
    IniFile ini(path);
    ini.WriteString("Email", "Host", "written.value");
    ini.save();
    const IniFile after(path);
    for (int s = 0; s < 5; ++s) {
        for (int k = 0; k < 7; ++k) {
            const std::string now = after.ReadString(Sections[s], Keys[k], "<default>");
            const bool written = s == 0 && k == 0;
            if (written ? now != "written.value" : now != before[s][k])
                std::abort();
        }
    }
    return 0;
}

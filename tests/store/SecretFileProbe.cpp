// Writes or reads the two secret files of a program folder through the store, as the user id it
// runs under: the tests start it as other operators to see what each of them may do. The texts
// come on standard input, one a line (mail password, database user, database password), so that
// no secret is on a command line; what it prints holds none either.
//
//   secret_file_probe write DIR   prints "written", or the failure
//   secret_file_probe read DIR    prints "mail=<same|other|unreadable> tab=<same|other|unreadable>"

#include "ProgramDir.h"
#include "Records.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: secret_file_probe write|read DIR\n");
        return 2;
    }
    // The umask an operator's login usually has.
    ::umask(022);
    const std::string command = argv[1];
    std::string dir = argv[2];
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::string mail, user, password;
    std::getline(std::cin, mail);
    std::getline(std::cin, user);
    std::getline(std::cin, password);

    const ScopedProgramDir programDir(dir);
    const std::string tab = ResolveFileName(dir, "Kestrin.tab");
    if (command == "write") {
        try {
            WriteMailPassword(mail);
            WriteCredentialFile(tab, user, password);
        } catch (const std::exception &failure) {
            std::printf("%s\n", failure.what());
            return 1;
        }
        std::printf("written\n");
        return 0;
    }
    if (command == "read") {
        const std::optional<std::string> readMail = ReadMailPassword();
        const char *mailState = !readMail ? "unreadable" : *readMail == mail ? "same" : "other";
        const std::optional<Credentials> readLogin = ReadCredentialFile(tab);
        const char *tabState = !readLogin                                                       ? "unreadable"
                               : readLogin->userName == user && readLogin->password == password ? "same"
                                                                                                : "other";
        std::printf("mail=%s tab=%s\n", mailState, tabState);
        return 0;
    }
    std::fprintf(stderr, "secret_file_probe: unknown command %s\n", command.c_str());
    return 2;
}

#include "DataSourceHosts.h"

#include <algorithm>
#include <cstring>
#include <odbcinst.h>
#include <vector>

namespace {

int listItems(const std::string &list)
{
    int items = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        if (list.find_first_not_of(" \t", start) < end)
            ++items;
        start = end + 1;
    }
    return items;
}

// The value of a libpq keyword among pqopt's "keyword=value" pairs (separated by blanks, a value
// optionally in single quotes); empty when pqopt gives none.
std::string keywordValue(const std::string &pqopt, const char *keyword)
{
    std::string value;
    std::size_t at = 0;
    const std::size_t length = std::strlen(keyword);
    while (at < pqopt.size()) {
        at = pqopt.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        std::size_t end;
        if (pqopt.compare(at, length, keyword) == 0 && pqopt.compare(at + length, 1, "=") == 0) {
            std::size_t from = at + length + 1;
            if (from < pqopt.size() && pqopt[from] == '\'') {
                ++from;
                end = pqopt.find('\'', from);
                if (end == std::string::npos)
                    end = pqopt.size();
                value = pqopt.substr(from, end - from);
                ++end;
            } else {
                end = pqopt.find_first_of(" \t", from);
                if (end == std::string::npos)
                    end = pqopt.size();
                value = pqopt.substr(from, end - from);
            }
        } else {
            end = pqopt.find_first_of(" \t", at);
            if (end == std::string::npos)
                end = pqopt.size();
        }
        at = end;
    }
    return value;
}

std::string profileString(const std::string &alias, const char *key)
{
    std::vector<char> buffer(4096, '\0');
    const int length =
        SQLGetPrivateProfileString(alias.c_str(), key, "", buffer.data(), int(buffer.size()), "ODBC.INI");
    if (length <= 0)
        return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

int ListedHostCount(const std::string &server, const std::string &pqopt)
{
    // libpq takes the last of a keyword given twice, and pqopt comes after the driver's own
    // settings: a host list there replaces Servername=.
    int fromPqopt = 0;
    for (const char *keyword : {"host", "hostaddr"})
        fromPqopt = std::max(fromPqopt, listItems(keywordValue(pqopt, keyword)));
    return std::max(fromPqopt > 0 ? fromPqopt : listItems(server), 1);
}

int DataSourceHostCount(const std::string &alias)
{
    // psqlODBC reads Servername=, MariaDB's driver Server=; a data source sets one of them.
    std::string server = profileString(alias, "Servername");
    if (server.empty())
        server = profileString(alias, "Server");
    return ListedHostCount(server, profileString(alias, "pqopt"));
}

// Credential texts of any content: quoted into a connection string they parse back as exactly
// the values given, so no text can add or change an attribute; and any string the parser accepts,
// written again with quoted values, parses to the same attributes.

#include "ConnectionString.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t half = size / 2;
    const std::string user = text.substr(0, half);
    const std::string password = text.substr(half);
    const auto parsed = ParseOdbcConnectionString(OdbcConnectionString("Kestrin", user, password));
    if (!parsed || *parsed != OdbcAttributes{{"DSN", "Kestrin"}, {"UID", user}, {"PWD", password}})
        std::abort();
    // As the connection passes them: bare when plain, quoted otherwise.
    const auto passed =
        ParseOdbcConnectionString("DSN=Kestrin;UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password));
    if (!passed || *passed != OdbcAttributes{{"DSN", "Kestrin"}, {"UID", user}, {"PWD", password}})
        std::abort();

    if (const auto attributes = ParseOdbcConnectionString(text)) {
        std::string written;
        for (const auto &[name, value] : *attributes)
            written += name + "=" + QuoteOdbcValue(value) + ";";
        if (ParseOdbcConnectionString(written) != attributes)
            std::abort();
    }
    return 0;
}

// A tiny ODBC driver of the tests' own, loaded by the driver manager like any other, that never
// connects. Built twice: with ARVSET_DRIVER_ABORTS it brings the process down while connecting,
// as a faulty driver may; otherwise it refuses every connection with a text that repeats the
// password it was given, as a careless driver may.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sql.h>
#include <sqlext.h>
#include <string>

namespace {

struct Handle
{
    SQLSMALLINT type;
    std::string state;
    std::string text;
};

std::string textOf(const SQLCHAR *text, SQLSMALLINT length)
{
    if (!text)
        return std::string();
    const char *chars = reinterpret_cast<const char *>(text);
    return length == SQL_NTS ? std::string(chars) : std::string(chars, std::size_t(length));
}

SQLRETURN refuse(SQLHDBC connection, const std::string &user, const std::string &password)
{
#ifdef ARVSET_DRIVER_ABORTS
    (void)connection;
    (void)user;
    (void)password;
    std::abort();
#else
    auto *handle = static_cast<Handle *>(connection);
    handle->state = "28000";
    handle->text = "[arvset test driver]Login refused for user " + user + " with password " + password +
                   " (" + password + ")";
    return SQL_ERROR;
#endif
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE *output)
{
    *output = new Handle{type, std::string(), std::string()};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle)
{
    delete static_cast<Handle *>(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC connection, SQLCHAR *, SQLSMALLINT, SQLCHAR *user,
                             SQLSMALLINT userLength, SQLCHAR *password, SQLSMALLINT passwordLength)
{
    return refuse(connection, textOf(user, userLength), textOf(password, passwordLength));
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND, SQLCHAR *text, SQLSMALLINT length, SQLCHAR *,
                                   SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT)
{
    return refuse(connection, "(in a connection string)", textOf(text, length));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *state,
                                SQLINTEGER *native, SQLCHAR *text, SQLSMALLINT capacity, SQLSMALLINT *length)
{
    const auto *h = static_cast<const Handle *>(handle);
    if (!h || record != 1 || h->text.empty())
        return SQL_NO_DATA;
    if (state)
        std::memcpy(state, h->state.c_str(), 6);
    if (native)
        *native = 0;
    if (length)
        *length = SQLSMALLINT(h->text.size());
    if (text && capacity > 0) {
        const std::size_t n = std::min<std::size_t>(h->text.size(), std::size_t(capacity - 1));
        std::memcpy(text, h->text.data(), n);
        text[n] = '\0';
    }
    return SQL_SUCCESS;
}

} // extern "C"

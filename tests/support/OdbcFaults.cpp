// The tests' fault-injecting layer between a program and the ODBC driver manager: preloaded
// (LD_PRELOAD), its functions take the place of the driver manager's for the program's calls and
// forward each to the driver manager's own (dlsym(RTLD_NEXT)), whichever driver the data source
// names. It counts the calls and, as the environment asks, fails one of them (or every one from
// it on) either before it reaches the driver manager or after it was done there, its answer lost.
// A failed call leaves one diagnostic record on its handle, which the usual diagnostic calls read.
//
//   ARVSET_FAULT_AT=N            the Nth counted call fails (none when unset or 0)
//   ARVSET_FAULT_WHEN=before|after
//   ARVSET_FAULT_FROM_ON=1       every counted call from the Nth on fails: a link that stays down
//   ARVSET_FAULT_FUNCTIONS=a,b   only these functions are counted (and may fail)
//   ARVSET_FAULT_SQLSTATE=08S01  the failure's SQLSTATE (08S01, communication link failure)
//   ARVSET_FAULT_TEXT=...        the failure's text
//   ARVSET_FAULT_TRACE=file      each counted call appends "<n> <function>[ failed <when>]" to file
//
// It also keeps the calls, diagnostic ones included, made on a thread other than a database
// session's own (one named "odbc-calls"): the program makes every call on that thread.
//
// The diagnostic calls themselves are never counted nor failed. A test that loads the program
// in-process finds the functions at the end of this file with dlsym.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum class When { Before, After };

struct Record
{
    std::string sqlState;
    std::string text;
};

struct Layer
{
    std::mutex mutex;
    long at = 0;
    When when = When::Before;
    bool fromOn = false;
    std::set<std::string> functions; // empty: every function
    std::string sqlState = "08S01";
    std::string text;
    std::string tracePath;
    int paused = 0; // pauses not yet ended: they nest
    long injected = 0;
    long unrecorded = 0;            // failed with no handle to hold their record (an environment not made)
    std::vector<std::string> calls; // the counted calls since the last reset, by function
    std::vector<std::string> offThread; // the calls made off a session's call thread since then
    std::map<SQLHANDLE, Record> records;

    void read()
    {
        const auto env = [](const char *name) {
            const char *value = std::getenv(name);
            return std::string(value ? value : "");
        };
        at = std::strtol(env("ARVSET_FAULT_AT").c_str(), nullptr, 10);
        when = env("ARVSET_FAULT_WHEN") == "after" ? When::After : When::Before;
        fromOn = env("ARVSET_FAULT_FROM_ON") == "1";
        functions.clear();
        const std::string list = env("ARVSET_FAULT_FUNCTIONS");
        for (std::size_t from = 0; from < list.size();) {
            std::size_t comma = list.find(',', from);
            if (comma == std::string::npos)
                comma = list.size();
            if (comma > from)
                functions.insert(list.substr(from, comma - from));
            from = comma + 1;
        }
        sqlState = env("ARVSET_FAULT_SQLSTATE");
        if (sqlState.size() != 5)
            sqlState = "08S01";
        text = env("ARVSET_FAULT_TEXT");
        tracePath = env("ARVSET_FAULT_TRACE");
        injected = 0;
        unrecorded = 0;
        calls.clear();
        offThread.clear();
        records.clear();
    }
};

Layer &layer()
{
    // Never destroyed: calls may come from threads that outlive the program's static objects.
    static Layer *const instance = [] {
        auto *made = new Layer;
        made->read();
        return made;
    }();
    return *instance;
}

void *next(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "ODBC fault layer: the driver manager has no %s\n", name);
        std::abort();
    }
    return symbol;
}

void trace(const std::string &path, const std::string &line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Counts the call and decides its fate; the handle's earlier record goes, as a call on a handle
// ends the diagnostics of the call before.
bool decide(const char *function, SQLHANDLE handle, When &when)
{
    Layer &state = layer();
    std::string traceLine, tracePath;
    bool fails = false;
    {
        const std::lock_guard lock(state.mutex);
        if (handle)
            state.records.erase(handle);
        if (state.paused > 0 || (!state.functions.empty() && !state.functions.count(function)))
            return false;
        state.calls.emplace_back(function);
        const long n = long(state.calls.size());
        fails = state.at > 0 && (n == state.at || (state.fromOn && n > state.at));
        when = state.when;
        if (fails)
            ++state.injected;
        if (!state.tracePath.empty()) {
            tracePath = state.tracePath;
            traceLine = std::to_string(n) + " " + function +
                        (fails ? (when == When::Before ? " failed before" : " failed after") : "") +
                        (fails && !handle ? " without a record" : "");
        }
    }
    if (!tracePath.empty())
        trace(tracePath, traceLine);
    return fails;
}

void leaveRecord(const char *function, SQLHANDLE handle, When when)
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    if (!handle) {
        ++state.unrecorded;
        return;
    }
    std::string text = state.text;
    if (text.empty())
        text = std::string("Communication link failure (injected ") +
               (when == When::Before ? "before " : "after ") + function + ")";
    state.records[handle] = {state.sqlState, text};
}

bool injectedRecord(SQLHANDLE handle, Record &record)
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    const auto found = state.records.find(handle);
    if (found == state.records.end())
        return false;
    record = found->second;
    return true;
}

// What a failed call of these leaves behind, as ODBC has it: an allocation that failed gives no
// handle, and a connection that failed is not connected. The work done before the lost answer
// is undone here so that the program meets a state a driver could really leave.
using FreeHandle = SQLRETURN(SQL_API *)(SQLSMALLINT, SQLHANDLE);
using Disconnect = SQLRETURN(SQL_API *)(SQLHDBC);

void undoAllocation(SQLSMALLINT type, SQLRETURN made, SQLHANDLE *output)
{
    static const auto freeHandle = reinterpret_cast<FreeHandle>(next("SQLFreeHandle"));
    if (SQL_SUCCEEDED(made) && output && *output)
        freeHandle(type, *output);
    if (output)
        *output = SQL_NULL_HANDLE;
}

void undoConnection(SQLHDBC connection, SQLRETURN made)
{
    static const auto disconnect = reinterpret_cast<Disconnect>(next("SQLDisconnect"));
    if (SQL_SUCCEEDED(made))
        disconnect(connection);
}

// Whether a call comes from the driver manager itself (its SQLConnect asks its own SQLGetInfo):
// that is no call of the program's, and goes on uncounted.
bool fromDriverManager(const void *caller, const void *real)
{
    Dl_info callerInfo{}, realInfo{};
    return dladdr(caller, &callerInfo) && dladdr(real, &realInfo) &&
           callerInfo.dli_fbase == realInfo.dli_fbase;
}

// Keeps a call made off a database session's call thread, unless paused.
void noteThread(const char *function)
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 && std::strcmp(name, "odbc-calls") == 0)
        return;
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    if (state.paused == 0)
        state.offThread.emplace_back(function);
}

// One function: counts it, may fail it, otherwise forwards it. handle is the one the failure's
// record goes on (none for an environment not yet made); caller is where the call came from.
template <class Call, class Undo>
SQLRETURN run(const char *function, SQLHANDLE handle, const void *caller, const void *real, Call call,
              Undo undo)
{
    if (fromDriverManager(caller, real))
        return call();
    noteThread(function);
    When when = When::Before;
    const bool fails = decide(function, handle, when);
    if (fails && when == When::Before) {
        leaveRecord(function, handle, when);
        return SQL_ERROR;
    }
    const SQLRETURN r = call();
    if (!fails)
        return r;
    undo(r);
    leaveRecord(function, handle, when);
    return SQL_ERROR;
}

template <class Call>
SQLRETURN run(const char *function, SQLHANDLE handle, const void *caller, const void *real, Call call)
{
    return run(function, handle, caller, real, call, [](SQLRETURN) {});
}

// The text of the record into a buffer of characters of either width; SQL_SUCCESS_WITH_INFO
// when it had to be cut.
template <class Char> SQLRETURN copyText(const std::string &text, Char *buffer, SQLSMALLINT capacity)
{
    if (!buffer || capacity <= 0)
        return SQL_SUCCESS_WITH_INFO;
    const std::size_t fits = std::min<std::size_t>(text.size(), std::size_t(capacity) - 1);
    for (std::size_t i = 0; i < fits; ++i)
        buffer[i] = Char(static_cast<unsigned char>(text[i]));
    buffer[fits] = Char(0);
    return fits < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class Char>
SQLRETURN diagRec(const Record &record, SQLSMALLINT number, Char *state, SQLINTEGER *native, Char *text,
                  SQLSMALLINT capacity, SQLSMALLINT *length)
{
    if (number != 1)
        return number < 1 ? SQL_ERROR : SQL_NO_DATA;
    if (state)
        copyText(record.sqlState, state, 6);
    if (native)
        *native = 0;
    if (length)
        *length = SQLSMALLINT(record.text.size());
    return copyText(record.text, text, capacity);
}

// capacity and length count bytes, as SQLGetDiagField's do.
template <class Char>
SQLRETURN diagField(const Record &record, SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value,
                    SQLSMALLINT capacity, SQLSMALLINT *length)
{
    const auto textField = [&](const std::string &text) {
        if (length)
            *length = SQLSMALLINT(text.size() * sizeof(Char));
        return copyText(text, static_cast<Char *>(value), SQLSMALLINT(capacity / SQLSMALLINT(sizeof(Char))));
    };
    switch (field) {
    case SQL_DIAG_NUMBER:
        if (value)
            *static_cast<SQLINTEGER *>(value) = 1;
        return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
        if (value)
            *static_cast<SQLRETURN *>(value) = SQL_ERROR;
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (value)
            *static_cast<SQLLEN *>(value) = 0;
        return SQL_SUCCESS;
    default:
        break;
    }
    if (number != 1)
        return number < 1 ? SQL_ERROR : SQL_NO_DATA;
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return textField(record.sqlState);
    case SQL_DIAG_MESSAGE_TEXT:
        return textField(record.text);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return textField("ODBC 3.0");
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return textField("");
    case SQL_DIAG_NATIVE:
        if (value)
            *static_cast<SQLINTEGER *>(value) = 0;
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

} // namespace

// The real function of the driver manager, found once, and where this call came from (taken in
// the function itself, whose caller it is).
#define NEXT(name)                                                                                           \
    static const auto real = reinterpret_cast<decltype(&::name)>(next(#name));                               \
    const void *const caller = __builtin_return_address(0)

extern "C" {

// --- Handles and the environment

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    NEXT(SQLAllocHandle);
    const SQLRETURN r = run(
        "SQLAllocHandle", input, caller, reinterpret_cast<const void *>(real),
        [&] { return real(type, input, output); },
        [&](SQLRETURN made) { undoAllocation(type, made, output); });
    if (SQL_SUCCEEDED(r) && output && *output) {
        // A handle made where a freed one was starts without a record.
        Layer &state = layer();
        const std::lock_guard lock(state.mutex);
        state.records.erase(*output);
    }
    return r;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    NEXT(SQLFreeHandle);
    return run("SQLFreeHandle", handle, caller, reinterpret_cast<const void *>(real),
               [&] { return real(type, handle); });
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length)
{
    NEXT(SQLSetEnvAttr);
    return run("SQLSetEnvAttr", environment, caller, reinterpret_cast<const void *>(real),
               [&] { return real(environment, attribute, value, length); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER capacity, SQLINTEGER *length)
{
    NEXT(SQLGetEnvAttr);
    return run("SQLGetEnvAttr", environment, caller, reinterpret_cast<const void *>(real),
               [&] { return real(environment, attribute, value, capacity, length); });
}

// --- Connections

SQLRETURN SQL_API SQLConnectW(SQLHDBC connection, SQLWCHAR *dsn, SQLSMALLINT dsnLength, SQLWCHAR *user,
                              SQLSMALLINT userLength, SQLWCHAR *password, SQLSMALLINT passwordLength)
{
    NEXT(SQLConnectW);
    return run(
        "SQLConnectW", connection, caller, reinterpret_cast<const void *>(real),
        [&] { return real(connection, dsn, dsnLength, user, userLength, password, passwordLength); },
        [&](SQLRETURN made) { undoConnection(connection, made); });
}

SQLRETURN SQL_API SQLConnect(SQLHDBC connection, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *user,
                             SQLSMALLINT userLength, SQLCHAR *password, SQLSMALLINT passwordLength)
{
    NEXT(SQLConnect);
    return run(
        "SQLConnect", connection, caller, reinterpret_cast<const void *>(real),
        [&] { return real(connection, dsn, dsnLength, user, userLength, password, passwordLength); },
        [&](SQLRETURN made) { undoConnection(connection, made); });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC connection, SQLHWND window, SQLWCHAR *in, SQLSMALLINT inLength,
                                    SQLWCHAR *out, SQLSMALLINT outCapacity, SQLSMALLINT *outLength,
                                    SQLUSMALLINT completion)
{
    NEXT(SQLDriverConnectW);
    return run(
        "SQLDriverConnectW", connection, caller, reinterpret_cast<const void *>(real),
        [&] { return real(connection, window, in, inLength, out, outCapacity, outLength, completion); },
        [&](SQLRETURN made) { undoConnection(connection, made); });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength,
                                   SQLCHAR *out, SQLSMALLINT outCapacity, SQLSMALLINT *outLength,
                                   SQLUSMALLINT completion)
{
    NEXT(SQLDriverConnect);
    return run(
        "SQLDriverConnect", connection, caller, reinterpret_cast<const void *>(real),
        [&] { return real(connection, window, in, inLength, out, outCapacity, outLength, completion); },
        [&](SQLRETURN made) { undoConnection(connection, made); });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection)
{
    NEXT(SQLDisconnect);
    return run("SQLDisconnect", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection); });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER length)
{
    NEXT(SQLSetConnectAttrW);
    return run("SQLSetConnectAttrW", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, attribute, value, length); });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER length)
{
    NEXT(SQLSetConnectAttr);
    return run("SQLSetConnectAttr", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, attribute, value, length); });
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER capacity, SQLINTEGER *length)
{
    NEXT(SQLGetConnectAttrW);
    return run("SQLGetConnectAttrW", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, attribute, value, capacity, length); });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER capacity, SQLINTEGER *length)
{
    NEXT(SQLGetConnectAttr);
    return run("SQLGetConnectAttr", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, attribute, value, capacity, length); });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                              SQLSMALLINT *length)
{
    NEXT(SQLGetInfoW);
    return run("SQLGetInfoW", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, type, value, capacity, length); });
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT *length)
{
    NEXT(SQLGetInfo);
    return run("SQLGetInfo", connection, caller, reinterpret_cast<const void *>(real),
               [&] { return real(connection, type, value, capacity, length); });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    NEXT(SQLEndTran);
    return run("SQLEndTran", handle, caller, reinterpret_cast<const void *>(real),
               [&] { return real(type, handle, completion); });
}

// --- Statements

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR *text, SQLINTEGER length)
{
    NEXT(SQLExecDirectW);
    return run("SQLExecDirectW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, text, length); });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length)
{
    NEXT(SQLExecDirect);
    return run("SQLExecDirect", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, text, length); });
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT statement, SQLWCHAR *text, SQLINTEGER length)
{
    NEXT(SQLPrepareW);
    return run("SQLPrepareW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, text, length); });
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length)
{
    NEXT(SQLPrepare);
    return run("SQLPrepare", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, text, length); });
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT statement)
{
    NEXT(SQLExecute);
    return run("SQLExecute", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT direction,
                                   SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN size,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN capacity, SQLLEN *length)
{
    NEXT(SQLBindParameter);
    return run("SQLBindParameter", statement, caller, reinterpret_cast<const void *>(real), [&] {
        return real(statement, number, direction, valueType, parameterType, size, digits, value, capacity,
                    length);
    });
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN capacity, SQLLEN *length)
{
    NEXT(SQLBindCol);
    return run("SQLBindCol", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, type, value, capacity, length); });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT *count)
{
    NEXT(SQLNumResultCols);
    return run("SQLNumResultCols", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, count); });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT statement, SQLSMALLINT *count)
{
    NEXT(SQLNumParams);
    return run("SQLNumParams", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, count); });
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR *name,
                                  SQLSMALLINT capacity, SQLSMALLINT *length, SQLSMALLINT *type, SQLULEN *size,
                                  SQLSMALLINT *digits, SQLSMALLINT *nullable)
{
    NEXT(SQLDescribeColW);
    return run("SQLDescribeColW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, name, capacity, length, type, size, digits, nullable); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT capacity,
                                 SQLSMALLINT *length, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *digits,
                                 SQLSMALLINT *nullable)
{
    NEXT(SQLDescribeCol);
    return run("SQLDescribeCol", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, name, capacity, length, type, size, digits, nullable); });
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT *length, SQLLEN *number)
{
    NEXT(SQLColAttributeW);
    return run("SQLColAttributeW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, field, text, capacity, length, number); });
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT *length, SQLLEN *number)
{
    NEXT(SQLColAttribute);
    return run("SQLColAttribute", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, field, text, capacity, length, number); });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT statement)
{
    NEXT(SQLFetch);
    return run("SQLFetch", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset)
{
    NEXT(SQLFetchScroll);
    return run("SQLFetchScroll", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, orientation, offset); });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN capacity, SQLLEN *length)
{
    NEXT(SQLGetData);
    return run("SQLGetData", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, column, type, value, capacity, length); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT statement, SQLLEN *count)
{
    NEXT(SQLRowCount);
    return run("SQLRowCount", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, count); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT statement)
{
    NEXT(SQLMoreResults);
    return run("SQLMoreResults", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement); });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option)
{
    NEXT(SQLFreeStmt);
    return run("SQLFreeStmt", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, option); });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT statement)
{
    NEXT(SQLCloseCursor);
    return run("SQLCloseCursor", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT statement)
{
    NEXT(SQLCancel);
    return run("SQLCancel", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement); });
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER length)
{
    NEXT(SQLSetStmtAttrW);
    return run("SQLSetStmtAttrW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, attribute, value, length); });
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length)
{
    NEXT(SQLSetStmtAttr);
    return run("SQLSetStmtAttr", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, attribute, value, length); });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER capacity, SQLINTEGER *length)
{
    NEXT(SQLGetStmtAttrW);
    return run("SQLGetStmtAttrW", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, attribute, value, capacity, length); });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER capacity, SQLINTEGER *length)
{
    NEXT(SQLGetStmtAttr);
    return run("SQLGetStmtAttr", statement, caller, reinterpret_cast<const void *>(real),
               [&] { return real(statement, attribute, value, capacity, length); });
}

// --- Diagnostics: the injected record while the handle holds one, the driver manager's otherwise

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLWCHAR *state,
                                 SQLINTEGER *native, SQLWCHAR *text, SQLSMALLINT capacity,
                                 SQLSMALLINT *length)
{
    NEXT(SQLGetDiagRecW);
    Record record;
    const bool program = !fromDriverManager(caller, reinterpret_cast<const void *>(real));
    if (program)
        noteThread("SQLGetDiagRecW");
    if (program && injectedRecord(handle, record))
        return diagRec(record, number, state, native, text, capacity, length);
    return real(type, handle, number, state, native, text, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR *state,
                                SQLINTEGER *native, SQLCHAR *text, SQLSMALLINT capacity, SQLSMALLINT *length)
{
    NEXT(SQLGetDiagRec);
    Record record;
    const bool program = !fromDriverManager(caller, reinterpret_cast<const void *>(real));
    if (program)
        noteThread("SQLGetDiagRec");
    if (program && injectedRecord(handle, record))
        return diagRec(record, number, state, native, text, capacity, length);
    return real(type, handle, number, state, native, text, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                                   SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT *length)
{
    NEXT(SQLGetDiagFieldW);
    Record record;
    const bool program = !fromDriverManager(caller, reinterpret_cast<const void *>(real));
    if (program)
        noteThread("SQLGetDiagFieldW");
    if (program && injectedRecord(handle, record))
        return diagField<SQLWCHAR>(record, number, field, value, capacity, length);
    return real(type, handle, number, field, value, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT *length)
{
    NEXT(SQLGetDiagField);
    Record record;
    const bool program = !fromDriverManager(caller, reinterpret_cast<const void *>(real));
    if (program)
        noteThread("SQLGetDiagField");
    if (program && injectedRecord(handle, record))
        return diagField<SQLCHAR>(record, number, field, value, capacity, length);
    return real(type, handle, number, field, value, capacity, length);
}

// --- For a test that runs the program in its own process

// Reads the environment again and starts counting from nothing.
void arvset_faults_reset()
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    state.read();
}

// While paused, calls are neither counted nor failed: the test's own connection. Each pause(1)
// is ended by a pause(0); a reset keeps them.
void arvset_faults_pause(int paused)
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    state.paused += paused ? 1 : (state.paused > 0 ? -1 : 0);
}

// The counted calls since the reset, and the function of the nth (1-based; none past the last).
long arvset_faults_calls()
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    return long(state.calls.size());
}

const char *arvset_faults_call(long n)
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    if (n < 1 || n > long(state.calls.size()))
        return nullptr;
    // A copy: the list grows while the program goes on calling.
    thread_local std::string name;
    name = state.calls[std::size_t(n - 1)];
    return name.c_str();
}

// The calls failed since the reset.
long arvset_faults_injected()
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    return state.injected;
}

// Of those, the ones that had no handle to leave their record on.
long arvset_faults_unrecorded()
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    return state.unrecorded;
}

// The calls made off a session's call thread since the reset, and the function of the nth.
long arvset_faults_off_thread()
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    return long(state.offThread.size());
}

const char *arvset_faults_off_thread_call(long n)
{
    Layer &state = layer();
    const std::lock_guard lock(state.mutex);
    if (n < 1 || n > long(state.offThread.size()))
        return nullptr;
    thread_local std::string name;
    name = state.offThread[std::size_t(n - 1)];
    return name.c_str();
}

} // extern "C"

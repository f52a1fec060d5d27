#pragma once

#include <string>

// Checks, before the connection opens, what the ODBC configuration of the data source would make
// the driver do silently, and throws a Failure naming the file instead. The program and the
// provisioning helper both run it, so that a data source the one refuses the other refuses too,
// with the same text:
// - a data-source file (the user's, ODBCINI or ~/.odbc.ini, or the system's odbc.ini and
//   odbcinst.ini) may be changed by its group or by others, or lies in a folder they may
//   change: any of them could name a driver library of their own in it;
// - the user's data-source file (ODBCINI, or ~/.odbc.ini) holds the data source, but this user may
//   not write it: unixODBC then skips that file when the driver reads the data source's settings,
//   so the driver would open something else (SQLite an empty temporary database, PostgreSQL the
//   default server) while the driver manager still finds the data source there;
// - no data-source file read holds the data source (the driver manager's own text names none);
// - a data source on the SQLite driver names a database file that does not exist, or one in a
//   folder that does not exist: the driver would create an empty database (or fail without a
//   path); the program never creates a database file, the helper only when told to;
// - a data source on the SQLite driver names no database file at all (an empty temporary one).
// Data sources of the server drivers need nothing more.

// Whether a SQLite database file that does not exist (in a folder that does) is refused.
enum class MissingSqliteDatabase {
    Refused,
    Allowed, // the helper, told to create the database
};

// What the check found: where the driver manager reads the data source's settings from.
struct CheckedDataSource
{
    std::string file;       // the data-source file holding them; empty for a default data source
    std::string passedOver; // the system's file, when it holds a data source of that name too
    bool sqlite = false;
    std::string sqliteDatabase;         // the database file, as an absolute path (SQLite only)
    bool sqliteDatabaseMissing = false; // only when allowed
};

CheckedDataSource CheckDataSource(const std::string &alias,
                                  MissingSqliteDatabase missing = MissingSqliteDatabase::Refused);

// "the data source "Kestrin" is read from <file>, which takes the place of the one in <system
// file>", or nothing when no user's file shadows the system's.
std::string ShadowedDataSourceNote(const std::string &alias, const CheckedDataSource &checked);

#pragma once

#include <string>

// Checks, before the connection opens, what the ODBC configuration of the data source would make
// the driver do silently, and throws a Failure naming the file instead:
// - a data-source file (the user's, ODBCINI or ~/.odbc.ini, or the system's odbc.ini and
//   odbcinst.ini) may be changed by users other than its owner, or lies in a folder they may
//   change: any of them could name a driver library of their own in it;
// - the user's data-source file (ODBCINI, or ~/.odbc.ini) holds the data source, but this user may
//   not write it: unixODBC then skips that file when the driver reads the data source's settings,
//   so the driver would open something else (SQLite an empty temporary database, PostgreSQL the
//   default server) while the driver manager still finds the data source there;
// - a data source on the SQLite driver names a database file that does not exist, or one in a
//   folder that does not exist: the driver would create an empty database (or fail without a
//   path); the program never creates a database file;
// - a data source on the SQLite driver names no database file at all (an empty temporary one).
// Data sources of the server drivers need nothing more; one that is not found is left to the
// driver manager to report.
void CheckDataSource(const std::string &alias);

#pragma once

#include <string>

// How many servers a data source names, each of which the driver may try in turn when it opens
// the connection: psqlODBC's Servername= (or host= / hostaddr= in its pqopt=, which libpq takes
// last), MariaDB's Server= ("host:port" pairs). Lists are separated by commas; empty items name
// nothing. At least 1.
int ListedHostCount(const std::string &server, const std::string &pqopt);

// The same for a data source as unixODBC reads it for the driver (the user's file, then the
// system's).
int DataSourceHostCount(const std::string &alias);

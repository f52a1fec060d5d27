#pragma once

#include <functional>
#include <string>
#include <vector>

// Prepares a program folder and a product database for first use.
//
// The texts (the data source name, the login and the operator) are in the product's code page,
// as the program stores and reads them; the folder is a path, in the file system's encoding.
struct ProvisionRequest
{
    std::string programDir; // with or without a trailing "/"
    std::string dsn;        // the data source the settings tool opens ("Kestrin")
    // Empty: no credential file is written; the login stored in the folder's "Kestrin.tab" is used
    // when there is one (the file is left as it is), otherwise none.
    std::string databaseUser;
    std::string databasePassword;
    std::string operatorId; // empty: no operator is added
    std::string operatorPassword;
    // A SQLite database file that the data source names and that does not exist is made only when
    // asked for: otherwise a typing mistake in its path would make a second, empty database.
    bool createDatabase = false;
    // Asked, with the ID, before an operator that exists already has its password replaced; the
    // answer "no", or no one to ask, refuses the run before any change.
    std::function<bool(const std::string &operatorId)> mayReplaceOperator;
};

// What a run did, line by line, and what the person running it should know besides; texts in
// the product's code page.
struct ProvisionReport
{
    std::vector<std::string> done;
    std::vector<std::string> warnings;
};

// The statements of store/schema.sql that create the product tables, in order.
std::vector<std::string> ProductSchemaStatements();

// Checks the data source as the program does (the same refusals, with the same texts), creates
// av_ini and sysopr when missing, adds the operator or, when allowed, replaces its password
// (stored in the digit-triplet form) and writes the credential file. For a SQLite data source
// whose database file is missing it creates that file when asked to, and says which data-source
// file named it.
//
// Throws Failure, having changed nothing, when the data source is refused, the folder is missing or
// cannot take the credential file, a credential file there cannot be read back, a credential is too long, the
// folder of a SQLite database is missing, the DSN cannot be opened, a table lacks a column the program uses,
// the operator's ID differs only in letter case from an existing one or exists and may not be
// replaced, or a statement or the
// credential file's write fails: the database changes are one transaction, rolled back on any
// failure, the credential file is replaced atomically and put back as it was, and a SQLite
// database file made by the run is removed.
ProvisionReport Provision(const ProvisionRequest &request);

#pragma once

#include <string>
#include <vector>

// Prepares a program folder and a product database for first use.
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
};

// The statements of store/schema.sql that create the product tables, in order.
std::vector<std::string> ProductSchemaStatements();

// Creates av_ini and sysopr when missing, adds or replaces the operator (password stored in the
// digit-triplet form) and writes the credential file. Returns the lines describing what it did.
// Throws Failure, having changed nothing, when the folder is missing or cannot take the credential
// file, a credential is too long, the DSN cannot be opened, a table lacks a column the program
// uses, or a statement or the credential file's write fails: the database changes are one
// transaction, rolled back on any failure, and the credential file is replaced atomically.
std::vector<std::string> Provision(const ProvisionRequest &request);

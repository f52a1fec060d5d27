#pragma once

#include <string>
#include <vector>

// Prepares a program folder and a product database for first use.
struct ProvisionRequest
{
    std::string programDir;   // with or without a trailing "/"
    std::string dsn;          // the data source the settings tool opens ("Kestrin")
    std::string databaseUser; // empty: no credential file is written, the DSN needs no login
    std::string databasePassword;
    std::string operatorId; // empty: no operator is added
    std::string operatorPassword;
};

// The statements of store/schema.sql that create the product tables, in order.
std::vector<std::string> ProductSchemaStatements();

// Creates av_ini and sysopr when missing, adds or replaces the operator (password stored in the
// digit-triplet form) and writes the credential file. Returns the lines describing what it did.
// Throws Failure, having changed nothing, when the DSN cannot be opened or a table exists with
// other columns.
std::vector<std::string> Provision(const ProvisionRequest &request);

#pragma once

#include "OdbcError.h"

#include <stdexcept>
#include <string>
#include <utility>

// A failure of the program's own work, carrying the text the operator or the log sees.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
};

// A failure reported by the database engine; the message is the engine's own text, in the code
// page, and its kind is the ODBC layer's.
class DbFailure : public Failure
{
public:
    using Kind = OdbcError::Kind;
    explicit DbFailure(const std::string &message, std::string missingTable = std::string(),
                       Kind kind = Kind::Other)
        : Failure(message), m_missingTable(std::move(missingTable)), m_kind(kind)
    {
    }
    // The table the engine reported missing, or empty when the failure was another.
    const std::string &missingTable() const { return m_missingTable; }
    Kind kind() const { return m_kind; }

private:
    std::string m_missingTable;
    Kind m_kind;
};

// A text that the integer conversion rejects.
class ConvertError : public Failure
{
public:
    explicit ConvertError(const std::string &message) : Failure(message) {}
};

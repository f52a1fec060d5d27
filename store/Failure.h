#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// A failure of the program's own work, carrying the text the operator or the log sees.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
};

// A failure reported by the database engine; the message is the engine's own text.
class DbFailure : public Failure
{
public:
    explicit DbFailure(const std::string &message, std::string missingTable = std::string())
        : Failure(message), m_missingTable(std::move(missingTable))
    {
    }
    // The table the engine reported missing, or empty when the failure was another.
    const std::string &missingTable() const { return m_missingTable; }

private:
    std::string m_missingTable;
};

// The database did not answer a call within its bound; the connection was given up.
class DbNoAnswer : public DbFailure
{
public:
    explicit DbNoAnswer(const std::string &message) : DbFailure(message) {}
};

// A text that the integer conversion rejects.
class ConvertError : public Failure
{
public:
    explicit ConvertError(const std::string &message) : Failure(message) {}
};

#pragma once

#include <stdexcept>
#include <string>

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
    explicit DbFailure(const std::string &message) : Failure(message) {}
};

// A text that the integer conversion rejects.
class ConvertError : public Failure
{
public:
    explicit ConvertError(const std::string &message) : Failure(message) {}
};

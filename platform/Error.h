#pragma once
// Failures are exceptions carrying a message, shown by the standard error box.
#include <QString>
#include <stdexcept>

namespace qm {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

// Integer overflow and division by zero in layout arithmetic.
class ArithmeticError : public Error {
public:
    using Error::Error;
};

}   // namespace qm

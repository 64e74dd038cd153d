#pragma once
// The failures this program raises. Each carries a Spanish message and a printable text, which is
// what the screens show and what an export's error list holds.

#include <QString>
#include <exception>
#include <string>

// Base of every failure raised here: text() is the printable text.
class Failure : public std::exception {
public:
    explicit Failure(QString message) : _message(std::move(message)) {}
    const QString& message() const { return _message; }
    virtual QString text() const = 0;
    const char* what() const noexcept override;

private:
    QString _message;
    mutable std::string _what;
};

// A general failure with a Spanish message, which is also its printable text: a person reads it as
// it is, with no word of the program's in front.
class AppException : public Failure {
public:
    using Failure::Failure;
    QString text() const override { return message(); }
};

// A failure of the file system or of a library, carrying the system's own text unchanged.
class SystemError : public Failure {
public:
    using Failure::Failure;
    QString text() const override { return message(); }
};

// The printable text of any exception: Failure::text(), else what() as UTF-8.
QString failureText(const std::exception& error);
// The same for whatever is in flight inside a catch (...) block.
QString currentFailureText();

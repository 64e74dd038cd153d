/*
 * Turns exceptions into printable text, building what() from text() on first use.
 */
#include "failure.h"

const char* Failure::what() const noexcept {
    if (_what.empty())
        _what = text().toStdString();
    return _what.c_str();
}

QString failureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const Failure*>(&error))
        return failure->text();
    return QString::fromUtf8(error.what());
}

QString currentFailureText() {
    try {
        // Rethrows the exception in flight; with none, throw ends the program through
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        return failureText(error);
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

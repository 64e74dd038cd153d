/*
 * Turns each request into a signal; only the folder picker also suspends its caller, until an
 * answer signal resumes it. Choosing and cancelling share that signal, told apart by whether the
 * path is empty.
 */
#include "user_interface.h"

#include "platform.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

void UserInterface::showSnackBar(const QString& text, int seconds) {
    // Callers count in seconds, the signal in milliseconds: 3 becomes 3000.
    emit snackBarRequested(text, seconds * 1000);
}

QCoro::Task<std::optional<QString>> UserInterface::pickFolder() {
    // Listen before asking, so an answer can never slip past.
    auto answer = qCoro(this, &UserInterface::folderPickerAnswered);
    emit folderPickerRequested();
    const QString folder = co_await std::move(answer);
    if (folder.isEmpty())
        co_return std::nullopt;
    co_return folder;
}

void UserInterface::openUrl(const QUrl& address) {
    emit urlOpenRequested(address);
}

void UserInterface::answerFolderPicker(const QUrl& folder) {
    // An address that is not a local file keeps its full URL text.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    emit folderPickerAnswered(platform::toNative(path));
}

void UserInterface::cancelFolderPicker() {
    emit folderPickerAnswered(QString());
}

#pragma once
// The one way the screens reach the user: snack bars, the folder picker and the system's URL
// opener. The controllers call it; the QML window answers its requests with real dialogs.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class UserInterface : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // Shows text in the window's message bar for the given number of seconds.
    void showSnackBar(const QString& text, int seconds);

    // Opens the folder picker (no title, no start folder) and waits for the user: the chosen folder
    // in the system's own form, or none when the picker was cancelled.
    QCoro::Task<std::optional<QString>> pickFolder();

    // Hands a web address to the system, which opens it in the default browser. The result is
    // not looked at.
    void openUrl(const QUrl& address);

    // The window's answers to pickFolder.
    Q_INVOKABLE void answerFolderPicker(const QUrl& folder);
    Q_INVOKABLE void cancelFolderPicker();

signals:
    void snackBarRequested(const QString& text, int durationMs);
    void folderPickerRequested();
    void urlOpenRequested(const QUrl& address);
    // Empty when cancelled.
    void folderPickerAnswered(const QString& folder);
};

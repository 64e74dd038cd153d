#pragma once
// The one way the screens reach the user: snack bars, the folder picker, the system's URL
// opener, questions and message dialogs, the album-keeping progress dialog and the item screens.
// The controllers call it; the QML window answers its requests with real dialogs and pages. It
// also carries what every screen of the window shares: the export runs under way and the device
// watch.

#include "app_export.h"
#include "device_watch.h"
#include "run_followers.h"
#include "run_following.h"
#include "running_exports.h"
#include "transfer_history.h"
#include "unseen_runs.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class KELLORA_APP_EXPORT UserInterface : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RunningExports* runningExports READ runningExports CONSTANT)
    Q_PROPERTY(UnseenRuns* unseenRuns READ unseenRuns CONSTANT)
    // True where the system gives a folder dialog of its own (Windows, a desktop's platform theme
    // or portal); elsewhere the window shows its own folder picker.
    Q_PROPERTY(bool systemFolderPicker READ systemFolderPicker CONSTANT)

public:
    // The runs are written into the per-user transfer history, and the desktop follows them.
    explicit UserInterface(QObject* parent = nullptr);

    // What a dialog was closed with.
    enum Answer { NoAnswer = -1, Rejected = 0, Accepted = 1 };
    Q_ENUM(Answer)

    // Shows text in the window's message bar for the given number of seconds.
    void showSnackBar(const QString& text, int seconds);

    // Opens the folder picker (no title, no start folder) and waits for the user: the chosen folder
    // in the system's own form, or none when the picker was cancelled.
    QCoro::Task<std::optional<QString>> pickFolder();

    // Hands a web address to the system, which opens it in the default browser. The result is
    // not looked at.
    void openUrl(const QUrl& address);
    // Opens a folder of this computer in the system's file manager. One that is no longer there (or
    // is no folder) is met by a message that names it; where no file manager answers, a message
    // says so and shows the folder's path to copy.
    Q_INVOKABLE void openFolder(const QString& folder);

    // A modal question that a tap outside does not close, with two buttons in this order:
    // rejectText (a text button) and acceptText (the primary button). True for acceptText, false
    // for rejectText, none when it was closed without either.
    QCoro::Task<std::optional<bool>> askQuestion(QString title, QString text, QString rejectText,
                                                 QString acceptText);

    // A modal message with one button, which closes it; waits until it is closed. A selectable
    // text can be copied; a long text scrolls. With a folder, it also offers "Abrir carpeta", which
    // opens that folder in the system's file manager and leaves the message open. Details (the
    // words of a tool or of the system) stay folded under "Detalles" until asked for.
    QCoro::Task<> showMessage(QString title, QString text, QString buttonText, bool selectable = false,
                              QString folder = QString(), QString details = QString());

    // Shows a modal progress dialog drawn from dialog's state and waits until it is closed.
    QCoro::Task<> showProgressDialog(QObject* dialog);

    // Opens a full page over the main screen drawn from screen's state, and waits until the user
    // closes it with its back control.
    QCoro::Task<> openItemScreen(QObject* screen);

    static bool systemFolderPicker();

    // The export runs under way in this window.
    RunningExports* runningExports() { return &_runningExports; }
    UnseenRuns* unseenRuns() { return &_unseenRuns; }
    // The window's one device watch; the main screen starts it.
    DeviceWatch* deviceWatch() { return &_deviceWatch; }

    // Everything that follows each run of the window (the history first); more can be added.
    RunFollowers& runFollowers() { return _runFollowers; }
    // The transfer history the runs are written into.
    TransferHistory& transferHistory() { return _transferHistory; }

    // The window's answer to a question, message, progress dialog or item screen: its request
    // number and what it was closed with.
    Q_INVOKABLE void answer(int request, int answer);

    // The window's answers to pickFolder.
    Q_INVOKABLE void answerFolderPicker(const QUrl& folder);
    Q_INVOKABLE void answerFolderPickerPath(const QString& folder);
    Q_INVOKABLE void cancelFolderPicker();

signals:
    void snackBarRequested(const QString& text, int durationMs);
    void folderPickerRequested();
    void urlOpenRequested(const QUrl& address);
    // Empty when cancelled.
    void folderPickerAnswered(const QString& folder);
    void questionRequested(int request, const QString& title, const QString& text, const QString& rejectText,
                           const QString& acceptText);
    void messageRequested(int request, const QString& title, const QString& text, const QString& buttonText,
                          bool selectable, const QString& folder, const QString& details);
    void progressDialogRequested(int request, QObject* dialog);
    void itemScreenRequested(int request, QObject* screen);
    void answered();
    // A run's start or end was written into the transfer history.
    void historyChanged();

private:
    void _answerFolderPicker(const QString& folder);
    // Sends a request through emitRequest and waits for its answer.
    QCoro::Task<int> _ask(std::function<void(int)> emitRequest);

    RunningExports _runningExports;
    DeviceWatch _deviceWatch;
    TransferHistory _transferHistory;
    RunFollowers _runFollowers;
    // Declared after both: hands each run of _runningExports to _runFollowers.
    RunFollowing _runFollowing{&_runningExports, _runFollowers};
    UnseenRuns _unseenRuns{&_runningExports, [this](const QString& folder) { openFolder(folder); }};
    int _lastRequest = 0;
    // How many times the folder picker was answered, and its last answer (empty: cancelled).
    quint64 _folderAnswers = 0;
    QString _lastFolderAnswer;
    QHash<int, int> _answers;
};

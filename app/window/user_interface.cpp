#include "user_interface.h"

#include "desktop_followers.h"
#include "history_recorder.h"
#include "platform.h"
#include "signal_wait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

UserInterface::UserInterface(QObject* parent)
    : QObject(parent), _transferHistory(TransferHistory::fileIn(platform::perUserDataFolder(
                           QProcessEnvironment::systemEnvironment(), QDir::currentPath()))) {
    _runFollowers.add(std::make_unique<HistoryRecorder>(_transferHistory, [this] { emit historyChanged(); }));
    addDesktopFollowers(_runFollowers,
                        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
}

void UserInterface::showSnackBar(const QString& text, int seconds) {
    emit snackBarRequested(text, seconds * 1000);
}

QCoro::Task<std::optional<QString>> UserInterface::pickFolder() {
    // Answers are counted, so one given while the request is still being made is not lost.
    const quint64 asked = _folderAnswers;
    emit folderPickerRequested();
    while (_folderAnswers == asked) {
        QCoro::Task<bool> next = signal_wait::next(this, &UserInterface::folderPickerAnswered);
        co_await std::move(next);
    }
    if (_lastFolderAnswer.isEmpty())
        co_return std::nullopt;
    co_return _lastFolderAnswer;
}

// Asked of the platform layer on Windows too: its own dialog exists only on the real desktop, not
// on the offscreen platform the window tests use.
bool UserInterface::systemFolderPicker() {
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    return theme != nullptr && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

void UserInterface::openUrl(const QUrl& address) {
    emit urlOpenRequested(address);
}

namespace {
// Nothing waits for the message; it closes on its own button.
QCoro::Task<> tellFolderNotOpened(QPointer<UserInterface> ui, QString folder) {
    if (!ui)
        co_return;
    QCoro::Task<> shown = ui->showMessage(
        QStringLiteral("No se pudo abrir la carpeta"),
        QStringLiteral("Ningún explorador de archivos respondió en esta computadora. La carpeta es:\n\n") +
            folder + QStringLiteral("\n\nPuedes marcar y copiar la ruta para abrirla a mano."),
        QStringLiteral("Cerrar"), true);
    co_await std::move(shown);
}

QCoro::Task<> tellFolderGone(QPointer<UserInterface> ui, QString folder) {
    if (!ui)
        co_return;
    QCoro::Task<> shown =
        ui->showMessage(QStringLiteral("Carpeta no encontrada"),
                        QStringLiteral("La carpeta ya no existe:\n") + QDir::toNativeSeparators(folder),
                        QStringLiteral("Cerrar"), true);
    co_await std::move(shown);
}
} // namespace

void UserInterface::openFolder(const QString& folder) {
    // A folder moved or deleted since the run (or a file put in its place) would get an error of
    // the file manager's own, in any language, or open the file.
    if (!QFileInfo(folder).isDir()) {
        tellFolderGone(this, folder);
        return;
    }
    // The system says whether something took the folder; where nothing did, the person is told,
    // with the path to copy, rather than left with a button that did nothing.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        tellFolderNotOpened(this, folder);
}

void UserInterface::answerFolderPicker(const QUrl& folder) {
    answerFolderPickerPath(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
}

void UserInterface::answerFolderPickerPath(const QString& folder) {
    _answerFolderPicker(platform::toNative(folder));
}

void UserInterface::cancelFolderPicker() {
    _answerFolderPicker(QString());
}

void UserInterface::_answerFolderPicker(const QString& folder) {
    ++_folderAnswers;
    _lastFolderAnswer = folder;
    emit folderPickerAnswered(folder);
}

// Every awaited task below is made in a statement of its own and then awaited by name: g++ 12
// mishandles temporaries with destructors inside a co_await expression.
QCoro::Task<int> UserInterface::_ask(std::function<void(int)> emitRequest) {
    const int request = ++_lastRequest;
    QPointer<UserInterface> self(this);
    emitRequest(request);
    // Answers are kept by request number, so one that comes before this task waits is not lost.
    while (self && !_answers.contains(request)) {
        QCoro::Task<bool> next = signal_wait::next(this, &UserInterface::answered);
        co_await std::move(next);
    }
    if (!self)
        co_return NoAnswer;
    co_return _answers.take(request);
}

void UserInterface::answer(int request, int answer) {
    if (request <= 0 || request > _lastRequest || _answers.contains(request))
        return;
    _answers.insert(request, answer);
    emit answered();
}

QCoro::Task<std::optional<bool>> UserInterface::askQuestion(QString title, QString text, QString rejectText,
                                                            QString acceptText) {
    QCoro::Task<int> asked =
        _ask([&](int request) { emit questionRequested(request, title, text, rejectText, acceptText); });
    const int answer = co_await std::move(asked);
    if (answer == Accepted)
        co_return true;
    if (answer == Rejected)
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<> UserInterface::showMessage(QString title, QString text, QString buttonText, bool selectable,
                                         QString folder, QString details) {
    QCoro::Task<int> asked = _ask([&](int request) {
        emit messageRequested(request, title, text, buttonText, selectable, folder, details);
    });
    co_await std::move(asked);
}

QCoro::Task<> UserInterface::showProgressDialog(QObject* dialog) {
    QCoro::Task<int> asked = _ask([&](int request) { emit progressDialogRequested(request, dialog); });
    co_await std::move(asked);
}

QCoro::Task<> UserInterface::openItemScreen(QObject* screen) {
    QCoro::Task<int> asked = _ask([&](int request) { emit itemScreenRequested(request, screen); });
    co_await std::move(asked);
}

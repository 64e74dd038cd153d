#include "transfers_screen.h"

#include "failure.h"
#include "readable_failure.h"
#include "signal_wait.h"
#include "transfer_history.h"

#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// The history is read on a thread of its own, not on Qt's global pool: Qt's software drawing
// splits its fills over the global pool and waits for them, so a read there holds up the very
// frame that draws the newest entries.
struct HistoryReader : QThreadPool {
    HistoryReader() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(HistoryReader, historyReader)

} // namespace

void TransfersScreen::setUserInterface(UserInterface* ui) {
    if (_ui == ui)
        return;
    disconnect(_historyChanges);
    _ui = ui;
    if (_ui)
        _historyChanges = connect(_ui, &UserInterface::historyChanged, this, &TransfersScreen::cargar);
    emit userInterfaceChanged();
    if (_complete)
        cargar();
}

void TransfersScreen::setWindow(QQuickWindow* window) {
    if (_window == window)
        return;
    _window = window;
    emit windowChanged();
}

void TransfersScreen::componentComplete() {
    _complete = true;
    cargar();
}

void TransfersScreen::cargar() {
    _read();
}

QCoro::Task<> TransfersScreen::_read() {
    if (!_ui)
        co_return;
    const int read = ++_reads;
    const QPointer<TransfersScreen> self(this);
    try {
        const QByteArray content = _ui->transferHistory().content();
        const int limit = _ui->transferHistory().limit();
        TransferHistory::Parsed parsed;
        if (content.count('\n') <= 2 * firstEntries) {
            parsed = TransferHistory::parse(content, limit);
        } else {
            // Every line of a long history is too much work before the first frame: the newest
            // entries are listed now, and the whole is read on a worker thread once they are
            // drawn, so that it takes no processor time from that frame. A window that draws
            // nothing (hidden, minimised) is waited for a moment only.
            _transfers.setRecords(_ui->transferHistory().newestOf(content, firstEntries));
            _setLoading(true);
            if (_window && _window->isVisible()) {
                QCoro::Task<bool> drawn = signal_wait::next(_window.data(), &QQuickWindow::frameSwapped,
                                                            std::chrono::milliseconds(250));
                co_await std::move(drawn);
                if (!self || read != _reads || !_ui)
                    co_return;
            }
            QFuture<TransferHistory::Parsed> parsing = QtConcurrent::run(
                static_cast<QThreadPool*>(historyReader()), &TransferHistory::parse, content, limit);
            parsed = co_await parsing;
            if (!self || read != _reads || !_ui)
                co_return;
        }
        _transfers.setRecords(_ui->transferHistory().entriesOf(std::move(parsed)));
        _setReadError({});
    } catch (const Failure& failure) {
        _setReadError(QStringLiteral("No se pudo leer el historial de transferencias: ") + failure.text());
    }
    _setLoading(false);
}

void TransfersScreen::_setReadError(const QString& error) {
    if (error == _readError)
        return;
    _readError = error;
    emit readErrorChanged();
}

void TransfersScreen::_setLoading(bool loading) {
    if (loading == _loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void TransfersScreen::abrirCarpeta(int row) {
    const TransferRecord* entry = _transfers.record(row);
    if (entry && _ui)
        _ui->openFolder(entry->start.destination);
}

void TransfersScreen::verTransferencia(int row) {
    const TransferRecord* entry = _transfers.record(row);
    if (!entry || !_ui)
        return;
    // Nothing waits for the dialog; it closes on its own button.
    _ui->showMessage(transfer_record::exportedText(entry->start), detailText(*entry),
                     QStringLiteral("Cerrar"), true, QString(),
                     entry->outcome
                         ? readable_failure::errorDetails(entry->outcome->errors, entry->start.destination)
                         : QString());
}

QString TransfersScreen::detailText(const TransferRecord& record) {
    QString text = QStringLiteral("Inicio: ") + TransferListModel::whenText(record.start.startedAt);
    if (record.outcome && record.outcome->endedAt.isValid())
        text += QStringLiteral("\nFin: ") + TransferListModel::whenText(record.outcome->endedAt);
    text += QStringLiteral("\nDestino: ") + record.start.destination;
    if (!record.start.device.isEmpty())
        text += QStringLiteral("\niPhone: ") + record.start.device;
    text += QStringLiteral("\nEstado: ") + TransferListModel::stateText(record);
    if (record.outcome) {
        text += QStringLiteral("\n") + transfer_record::countsText(record.outcome->counts);
        if (!record.outcome->errors.isEmpty())
            text += QStringLiteral("\n\nErrores:\n") +
                    readable_failure::errorLines(record.outcome->errors, record.start.destination);
        // Only the first errors are kept; the others are counted.
        if (const int more = record.outcome->moreErrors; more > 0)
            text += QStringLiteral("\n… y ") + QString::number(more) +
                    (more == 1 ? QStringLiteral(" error más") : QStringLiteral(" errores más"));
    }
    return text;
}

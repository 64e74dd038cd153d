#include "transfers_screen.h"

#include "failure.h"
#include "transfer_history.h"

#include <QUrl>

void TransfersScreen::setUserInterface(UserInterface* ui) {
    if (_ui == ui)
        return;
    disconnect(_historyChanges);
    _ui = ui;
    if (_ui)
        _historyChanges = connect(_ui, &UserInterface::historyChanged, this, &TransfersScreen::cargar);
    emit userInterfaceChanged();
    cargar();
}

void TransfersScreen::cargar() {
    if (!_ui)
        return;
    QString error;
    try {
        _transfers.setRecords(_ui->transferHistory().load());
    } catch (const Failure& failure) {
        error = QStringLiteral("No se pudo leer el historial de transferencias: ") + failure.text();
    }
    if (error != _readError) {
        _readError = error;
        emit readErrorChanged();
    }
}

void TransfersScreen::abrirCarpeta(int row) {
    const TransferRecord* entry = _transfers.record(row);
    if (entry && _ui)
        _ui->openUrl(QUrl::fromLocalFile(entry->start.destination));
}

void TransfersScreen::verTransferencia(int row) {
    const TransferRecord* entry = _transfers.record(row);
    if (!entry || !_ui)
        return;
    // Nothing waits for the dialog; it closes on its own button.
    _ui->showMessage(transfer_record::exportedText(entry->start), detailText(*entry),
                     QStringLiteral("Cerrar"), true);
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
            text += QStringLiteral("\n\nErrores:\n") + record.outcome->errors.join(QLatin1Char('\n'));
    }
    return text;
}

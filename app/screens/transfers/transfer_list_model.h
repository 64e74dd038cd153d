#pragma once
// The entries of the transfer history as the "Transferencias" page lists them, newest first, each
// with its texts ready to draw (date and time in Spanish, what was exported, destination, counts,
// how it ended).

#include "app_export.h"
#include "transfer_record.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT TransferListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the transfers page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        WhenRole = Qt::UserRole + 1, // "15 dic 2026, 9:05"
        ExportedRole,                // the album titles, or "Toda mi colección"
        DestinationRole,
        DeviceRole,
        CountsRole,     // "12 nuevos · 3 ya estaban"
        StateRole,      // "terminada", "detenida: <why>", ...; empty when the counts say it
        ErrorCountRole, // every error of the run, the ones only counted too
    };

    using QAbstractListModel::QAbstractListModel;

    // Lists records in place of the rows shown; when they only add rows after them, the rows
    // shown stay.
    void setRecords(QList<TransferRecord> records);
    const TransferRecord* record(int row) const;
    int count() const { return int(_records.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The texts of an entry.
    static QString whenText(const QDateTime& time);
    static QString stateText(const TransferRecord& record);

signals:
    void countChanged();

private:
    QList<TransferRecord> _records;
};

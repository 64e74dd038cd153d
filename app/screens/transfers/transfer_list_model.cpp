/*
 * Feeds a QML view from one list of records, held in _records. setRecords replaces that list and
 * tells the view whether rows were added at the end or everything changed; data then builds each
 * text on request from the record of that row. No text is cached, so what is drawn follows the
 * list that was set last.
 */
#include "transfer_list_model.h"

#include <QLocale>
#include <algorithm>

void TransferListModel::setRecords(QList<TransferRecord> records) {
    // The whole history after its newest entries: the rows already drawn stay as they are (and
    // with them the reader's place in the list); the older ones join below.
    const qsizetype shown = _records.size();
    // The size test comes first because std::equal reads as many records as are shown, which a
    // shorter new list would not have.
    if (shown > 0 && records.size() > shown &&
        std::equal(_records.cbegin(), _records.cend(), records.cbegin())) {
        // First and last new row, both inclusive: with 100 shown and 250 given, rows 100 to 249
        // are announced.
        beginInsertRows({}, int(shown), int(records.size()) - 1);
        _records = std::move(records);
        endInsertRows();
        emit countChanged();
        return;
    }
    // Compared before the move, which discards the old size.
    const bool countChanges = records.size() != _records.size();
    beginResetModel();
    _records = std::move(records);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

const TransferRecord* TransferListModel::record(int row) const {
    if (row < 0 || row >= _records.size())
        return nullptr;
    // The pointer leads into _records and dangles after the next setRecords.
    return &_records[row];
}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_records.size());
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    const TransferRecord* entry = record(index.row());
    // An invalid index has row -1, for which record gives null.
    if (entry == nullptr || index.parent().isValid())
        return {};
    const QList<TransferCount> noCounts;
    switch (role) {
    case WhenRole:
        return whenText(entry->start.startedAt);
    case ExportedRole:
        return transfer_record::exportedText(entry->start);
    case DestinationRole:
        return entry->start.destination;
    case DeviceRole:
        return entry->start.device;
    case CountsRole:
        return transfer_record::countsText(entry->outcome ? entry->outcome->counts : noCounts);
    case StateRole:
        // A run that ended with errors says so once, by its count of failed items.
        if (entry->outcome && entry->outcome->end == TransferEnd::FinishedWithErrors &&
            std::any_of(entry->outcome->counts.cbegin(), entry->outcome->counts.cend(),
                        [](const TransferCount& count) {
                            return count.key == QStringLiteral("failed") && count.value > 0;
                        }))
            return QString();
        return stateText(*entry);
    case ErrorCountRole:
        // 20 errors kept and a moreErrors of 5 give 25; an entry without an outcome gives 0.
        return entry->outcome ? int(entry->outcome->errors.size()) + entry->outcome->moreErrors : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> TransferListModel::roleNames() const {
    return {
        {WhenRole, "when"},
        {ExportedRole, "exported"},
        {DestinationRole, "destination"},
        {DeviceRole, "device"},
        {CountsRole, "counts"},
        {StateRole, "ending"},
        {ErrorCountRole, "errorCount"},
    };
}

QString TransferListModel::whenText(const QDateTime& time) {
    // Fixed to Spanish, so the system's language does not change the month names.
    static const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    return spanish.toString(time.toLocalTime(), QStringLiteral("d MMM yyyy, H:mm"));
}

QString TransferListModel::stateText(const TransferRecord& record) {
    if (!record.outcome)
        return transfer_record::endLabel(TransferEnd::Running);
    QString text = transfer_record::endLabel(record.outcome->end);
    if (!record.outcome->reason.isEmpty())
        text += QStringLiteral(": ") + record.outcome->reason;
    return text;
}

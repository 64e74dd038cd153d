#pragma once
// One export run as the transfer history keeps it: what was exported where, from which device,
// when, its counts, how it ended and its errors.

#include "export_records.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Which screen started the run.
enum class TransferKind { KeepAlbums, AlbumScreen, Collection };

// How a run ended; Running while it goes on. Interrupted: the process ended during the run
// (killed, crashed, the computer switched off), found on a later start.
enum class TransferEnd { Running, Finished, FinishedWithErrors, Cancelled, Stopped, Interrupted };

// One count of a run, under the key it is stored with.
struct TransferCount {
    QString key;
    int value = 0;

    bool operator==(const TransferCount&) const = default;
};

// What is known when a run starts.
struct TransferStart {
    QString id; // unique among all runs, also of other processes
    QDateTime startedAt;
    TransferKind kind = TransferKind::Collection;
    QStringList albumTitles; // empty for the whole collection
    QString destination;
    QString device;

    bool operator==(const TransferStart&) const = default;
};

// What is known when it ends.
struct TransferOutcome {
    QDateTime endedAt;
    TransferEnd end = TransferEnd::Finished;
    QString reason; // why a stopped run stopped
    QList<TransferCount> counts;
    QStringList errors;
    int moreErrors = 0; // errors after the kept ones, counted only

    bool operator==(const TransferOutcome&) const = default;
};

struct TransferRecord {
    TransferStart start;
    // None while the run goes on; Interrupted with no end time when its process ended first.
    std::optional<TransferOutcome> outcome;

    bool operator==(const TransferRecord&) const = default;
};

namespace transfer_record {

// How many error texts an entry keeps: a run that fails every item (a phone locked in the middle
// of a long run) would otherwise write one for each into a single line. The rest are counted.
constexpr int keptErrors = 100;

// A new run id.
QString newId();

// The counts a run result carries, in the order they are shown.
QList<TransferCount> countsOf(const ExportResult& result);
// Adds every count of part to sum (the sums of a run over several albums).
void addCounts(ExportResult& sum, const ExportResult& part);
// The Spanish name of a count after value, as in "12 nuevos"; the key itself for a count this
// version does not know (written by a newer one).
QString countLabel(const QString& key, int value);

// "12 nuevos · 30 ya estaban · 2 fallidos": the counts that are not 0, and always the new ones.
QString countsText(const QList<TransferCount>& counts);

// The Spanish name of how a run ended: "terminada", "con errores", ...
QString endLabel(TransferEnd end);
// What was exported: the album titles, or "Toda mi colección".
QString exportedText(const TransferStart& start);

// The stored forms: one object per start and one per end, each with the run id. An end keeps the
// first keptErrors error texts and counts the others, as written and as read.
QJsonObject startToJson(const TransferStart& start);
QJsonObject outcomeToJson(const QString& id, const TransferOutcome& outcome);
// None when the object is not a well-formed start or end.
std::optional<TransferStart> startFromJson(const QJsonObject& object);
std::optional<std::pair<QString, TransferOutcome>> outcomeFromJson(const QJsonObject& object);

} // namespace transfer_record

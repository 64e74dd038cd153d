#pragma once
// The transfer history: every export run leaves one entry in a file of the per-user folder, one
// line when it starts and one when it ends, each appended whole and flushed. A run whose process
// ended before its end line (killed, crashed, switched off) reads back as interrupted. The file
// is bounded: past the limit, the oldest entries are dropped. A file that cannot be read whole is
// kept aside under a name of its own and a new one is started with the entries that could be read.
// Reading never drops entries from the file; the end of a run does, once the file holds a tenth
// more than the limit, so opening a long history costs no rewrite.

#include "transfer_record.h"

#include <QList>
#include <QSet>
#include <QString>

class TransferHistory {
public:
    static constexpr int defaultLimit = 5000;

    // file: the history file; limit: how many of the newest entries are kept.
    explicit TransferHistory(QString file, int limit = defaultLimit);

    // The history file in the per-user data folder, beside the export manifests.
    static QString fileIn(const QString& perUserDataFolder);

    const QString& file() const { return _file; }

    // Record a run's start and its end; failures raise SystemError with the system's text.
    void recordStart(const TransferStart& start);
    void recordEnd(const QString& id, const TransferOutcome& outcome);

    // Every entry, newest first. A run started through this object and not ended yet is
    // running; any other entry without an end is interrupted. Raises SystemError when the file
    // exists and cannot be read, or a damaged file cannot be set aside.
    QList<TransferRecord> load();

private:
    void _append(const QJsonObject& line);
    // The newest entries as the file holds them; a damaged file is set aside and written anew,
    // and with dropOldest so is one that holds more than the limit.
    QList<TransferRecord> _read(bool dropOldest);
    void _rewrite(const QList<TransferRecord>& newestFirst, bool keepOldAside);

    QString _file;
    int _limit;
    QSet<QString> _running;
};

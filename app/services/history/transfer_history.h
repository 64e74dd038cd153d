#pragma once
// The transfer history: every export run leaves one entry in a file of the per-user folder, one
// line when it starts and one when it ends, each appended whole and flushed. A run whose process
// ended before its end line (killed, crashed, switched off) reads back as interrupted. The file
// is bounded: past the limit, the oldest entries are dropped. A file that cannot be read whole is
// kept aside under a name of its own (the newest few such copies stay) and a new one is started
// with the entries that could be read. A line cut off by a crash costs that line only: the next
// line appended starts on a line of its own.
// Reading never drops entries from the file; the end of a run does, once the file holds a tenth
// more than the limit, so opening a long history costs no rewrite.
//
// A long history can be read in steps, so that the work on its lines runs off the main thread and
// its newest entries show before the rest: content() takes the file's bytes, newestOf() reads the
// lines of its newest runs only, parse() reads it whole on any thread, and entriesOf() settles
// what parse() found on the main thread. load() does all of it in one go.

#include "transfer_record.h"

#include <QList>
#include <QSet>
#include <QString>

class TransferHistory {
public:
    static constexpr int defaultLimit = 5000;

    // What the lines of a history file hold, newest first and within the limit.
    struct Parsed {
        QList<TransferRecord> newestFirst;
        bool damaged = false;   // some line could not be read
        bool overLimit = false; // the lines hold more entries than the limit
        qsizetype size = 0;     // the bytes read
    };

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

    int limit() const { return _limit; }

    // The file's bytes; empty when there is no file. Raises SystemError when it cannot be read.
    QByteArray content() const;
    // The newest entries of content, at most count, read from the lines of the last count runs
    // started only: what a whole read lists first, unless the computer's clock went back between
    // runs. Damage found there is left to the whole read.
    QList<TransferRecord> newestOf(const QByteArray& content, int count) const;
    // Reads every line of content. Touches no file and no state: safe on any thread.
    static Parsed parse(const QByteArray& content, int limit);
    // The entries parse() found in content() as load() gives them. A damaged file is set aside and
    // written anew only while it is still the one that was read. Raises SystemError when a
    // damaged file cannot be set aside.
    QList<TransferRecord> entriesOf(Parsed parsed);

private:
    void _append(const QJsonObject& line);
    // Runs without an end that this object did not start are interrupted.
    QList<TransferRecord> _withInterruptions(QList<TransferRecord> records) const;
    void _rewrite(const QList<TransferRecord>& newestFirst, bool keepOldAside);

    QString _file;
    int _limit;
    QSet<QString> _running;
};

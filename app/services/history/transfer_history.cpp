#include "transfer_history.h"

#include "export_files.h"
#include "kept_aside.h"
#include "on_disk_names.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

namespace {

QByteArray lineOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// What the lines of a history file hold.
struct ReadLines {
    QList<TransferRecord> records; // in the order of their start lines
    bool damaged = false;          // some line could not be read
};

ReadLines readLines(const QByteArray& content) {
    ReadLines read;
    QHash<QString, qsizetype> indexById;
    qsizetype from = 0;
    while (from < content.size()) {
        qsizetype end = content.indexOf('\n', from);
        // A last line without its line end was cut off while it was written.
        if (end < 0) {
            read.damaged = true;
            break;
        }
        const QByteArray line = content.mid(from, end - from);
        from = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            read.damaged = true;
            continue;
        }
        const QJsonObject object = document.object();
        if (object.contains(QStringLiteral("started"))) {
            std::optional<TransferStart> start = transfer_record::startFromJson(object);
            if (!start || indexById.contains(start->id)) {
                read.damaged = true;
                continue;
            }
            indexById.insert(start->id, read.records.size());
            read.records.append({std::move(*start), std::nullopt});
            continue;
        }
        auto outcome = transfer_record::outcomeFromJson(object);
        if (!outcome) {
            read.damaged = true;
            continue;
        }
        // The end of a run whose start was dropped with the oldest entries has nothing to join.
        const auto index = indexById.constFind(outcome->first);
        if (index != indexById.constEnd())
            read.records[*index].outcome = std::move(outcome->second);
    }
    return read;
}

bool isStartLine(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object().contains(QStringLiteral("started"));
}

// Where the lines from the count-th last start line of content on begin. A run's end line only
// ever follows its start line, so from there each of those runs reads whole, however many runs
// went on at once.
qsizetype startOfLastStarts(const QByteArray& content, int count) {
    qsizetype from = content.size();
    while (count > 0 && from > 0) {
        // The line before from; a cut-off last line has no line end.
        const qsizetype end = content.at(from - 1) == '\n' ? from - 1 : from;
        const qsizetype start = end > 0 ? content.lastIndexOf('\n', end - 1) + 1 : 0;
        if (isStartLine(content.sliced(start, end - start)))
            --count;
        from = start;
    }
    return from;
}

// Whether the file holds something and its last byte is not a line end: a line cut off while it
// was written (the process ended in the middle of the write).
bool endsInsideALine(const QString& file) {
    QFile reading(file);
    if (!reading.open(QIODevice::ReadOnly) || reading.size() == 0 || !reading.seek(reading.size() - 1))
        return false;
    char last = '\n';
    return reading.getChar(&last) && last != '\n';
}

} // namespace

TransferHistory::TransferHistory(QString file, int limit) : _file(std::move(file)), _limit(limit) {}

QString TransferHistory::fileIn(const QString& perUserDataFolder) {
    return platform::join(platform::join(perUserDataFolder, on_disk_names::dataFolder()),
                          QStringLiteral("transfers.jsonl"));
}

void TransferHistory::recordStart(const TransferStart& start) {
    _append(transfer_record::startToJson(start));
    _running.insert(start.id);
}

void TransferHistory::recordEnd(const QString& id, const TransferOutcome& outcome) {
    _running.remove(id);
    _append(transfer_record::outcomeToJson(id, outcome));
    // Dropping the oldest rewrites the whole file, so it waits until a tenth more have gathered;
    // a run's start and end are two lines, which the count of lines tells without reading them.
    const QByteArray bytes = content();
    if (bytes.count('\n') / 2 <= _limit + _limit / 10)
        return;
    const Parsed parsed = parse(bytes, _limit);
    if (parsed.damaged || parsed.overLimit)
        _rewrite(parsed.newestFirst, parsed.damaged);
}

void TransferHistory::_append(const QJsonObject& line) {
    export_files::createFolder(QFileInfo(_file).absolutePath());
    // After a line cut off by a crash, the new line starts on a line of its own: only the cut one
    // is lost (and set aside by the next read), never the one written after it.
    QByteArray bytes = lineOf(line);
    if (endsInsideALine(_file))
        bytes.prepend('\n');
    export_files::appendFileFlushed(_file, bytes);
}

QList<TransferRecord> TransferHistory::load() {
    return entriesOf(parse(content(), _limit));
}

QByteArray TransferHistory::content() const {
    if (!export_files::status(_file).exists)
        return {};
    return export_files::readFile(_file);
}

QList<TransferRecord> TransferHistory::newestOf(const QByteArray& content, int count) const {
    return _withInterruptions(parse(content.sliced(startOfLastStarts(content, count)), count).newestFirst);
}

TransferHistory::Parsed TransferHistory::parse(const QByteArray& content, int limit) {
    ReadLines read = readLines(content);
    QList<TransferRecord>& records = read.records;
    // Newest first; runs started in the same millisecond keep the file's order.
    std::reverse(records.begin(), records.end());
    std::stable_sort(records.begin(), records.end(), [](const TransferRecord& a, const TransferRecord& b) {
        return a.start.startedAt > b.start.startedAt;
    });
    const bool overLimit = records.size() > limit;
    if (overLimit)
        records.resize(limit);
    return {std::move(records), read.damaged, overLimit, content.size()};
}

QList<TransferRecord> TransferHistory::entriesOf(Parsed parsed) {
    // Lines appended since the read would be lost by the rewrite; the read that follows them sets
    // the file aside instead.
    if (parsed.damaged && export_files::status(_file).size == parsed.size)
        _rewrite(parsed.newestFirst, true);
    return _withInterruptions(std::move(parsed.newestFirst));
}

QList<TransferRecord> TransferHistory::_withInterruptions(QList<TransferRecord> records) const {
    for (TransferRecord& record : records) {
        if (!record.outcome && !_running.contains(record.start.id))
            record.outcome = TransferOutcome{{}, TransferEnd::Interrupted, {}, {}, {}};
    }
    return records;
}

void TransferHistory::_rewrite(const QList<TransferRecord>& newestFirst, bool keepOldAside) {
    QByteArray content;
    for (auto record = newestFirst.crbegin(); record != newestFirst.crend(); ++record) {
        content += lineOf(transfer_record::startToJson(record->start));
        if (record->outcome)
            content += lineOf(transfer_record::outcomeToJson(record->start.id, *record->outcome));
    }
    if (keepOldAside)
        kept_aside::moveAside(_file, QStringLiteral(".dañado-"));
    // Written under a work name and renamed, so the file is never seen half written.
    const QString work = _file + QStringLiteral(".part");
    export_files::writeFileFlushed(work, content);
    export_files::renameFile(work, _file);
}

/*
 * Turns the start and outcome of a run into JSON objects and back, and into the Spanish texts
 * shown for them. Constant tables pair each enum value or count with its stored key, and both
 * directions search the same table, so what is written reads back as the same value. Reading gives
 * none when an essential field is missing or unknown, while lesser fields fall back to empty or
 * zero. No function keeps state between calls.
 */
#include "transfer_record.h"

#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <array>

namespace transfer_record {

namespace {

// The counts of a run result: a new count of ExportResult needs one line here.
struct CountField {
    // Stored in the history file: after a rename, entries already written would show the old key
    // as an unknown count.
    const char* key;
    const char* one;  // the label after 1
    const char* many; // after any other number
    int ExportResult::*member;
};
// The order here is the order of countsOf and of the counts read back. The first entry is special:
// countsText shows it even at zero.
const std::array countFields{
    CountField{"exported", "nuevo", "nuevos", &ExportResult::exported},
    CountField{"skipped", "ya estaba", "ya estaban", &ExportResult::skipped},
    CountField{"converted", "convertido a JPG", "convertidos a JPG", &ExportResult::converted},
    CountField{"existingJpg", "JPG ya estaba", "JPG ya estaban", &ExportResult::existingJpg},
    CountField{"failed", "fallido", "fallidos", &ExportResult::failed},
    CountField{"edits", "edición copiada", "ediciones copiadas", &ExportResult::edits},
};

struct EndName {
    TransferEnd end;
    const char* key;
    const char* label;
};
// An end without a row would be written as an empty string, which outcomeFromJson refuses.
const std::array endNames{
    EndName{TransferEnd::Running, "running", "en curso"},
    EndName{TransferEnd::Finished, "finished", "terminada"},
    EndName{TransferEnd::FinishedWithErrors, "errors", "con errores"},
    EndName{TransferEnd::Cancelled, "cancelled", "cancelada"},
    EndName{TransferEnd::Stopped, "stopped", "detenida"},
    EndName{TransferEnd::Interrupted, "interrupted", "interrumpida"},
};

struct KindName {
    TransferKind kind;
    const char* key;
};
const std::array kindNames{
    KindName{TransferKind::KeepAlbums, "keepAlbums"},
    KindName{TransferKind::AlbumScreen, "album"},
    KindName{TransferKind::Collection, "collection"},
};

QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// None when the value is not an array of strings.
std::optional<QStringList> stringsOf(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue item : value.toArray()) {
        // One item of another type refuses the whole list rather than being dropped. An empty
        // array is valid and gives an empty list, not none.
        if (!item.isString())
            return std::nullopt;
        result << item.toString();
    }
    return result;
}

// Reads the digits of text from from to to (exclusive); -1 when any is not a digit.
int digitsAt(QStringView text, int from, int to) {
    int value = 0;
    for (int i = from; i < to; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // For "2026" value goes 2, 20, 202, 2026.
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Times are stored in UTC with milliseconds ("2026-12-15T09:05:00.000Z"); that form is read
// directly, as a long history holds two per entry; any other ISO form through Qt. An absent or
// unreadable time is none.
std::optional<QDateTime> timeOf(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // The length is tested first, which keeps every fixed index below within the text.
    if (text.size() == 24 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-') &&
        text[10] == QLatin1Char('T') && text[13] == QLatin1Char(':') && text[16] == QLatin1Char(':') &&
        text[19] == QLatin1Char('.') && text[23] == QLatin1Char('Z')) {
        const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 7), digitsAt(text, 8, 10));
        const QTime time(digitsAt(text, 11, 13), digitsAt(text, 14, 16), digitsAt(text, 17, 19),
                         digitsAt(text, 20, 23));
        // An impossible date, such as month 13, falls through to Qt's parser, which refuses it as
        // well.
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Keeps the first keptErrors texts of outcome's errors and counts the others (an entry written
// before there was a bound holds them all).
void boundErrors(TransferOutcome& outcome) {
    if (outcome.errors.size() <= keptErrors)
        return;
    // Counted before the resize, which would make the difference 0. With three texts over the
    // bound and moreErrors at 2, moreErrors becomes 5.
    outcome.moreErrors += int(outcome.errors.size() - keptErrors);
    outcome.errors.resize(keptErrors);
}

// The conversion to UTC gives the text its final "Z", and so the 24-character form that timeOf
// reads directly.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// Ids must differ across processes too, since their runs share one file and a start line with a
// repeated id is read as damage.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Zero counts are included; countsText is what leaves them out.
QList<TransferCount> countsOf(const ExportResult& result) {
    QList<TransferCount> counts;
    for (const CountField& field : countFields)
        counts.append({QString::fromLatin1(field.key), result.*field.member});
    return counts;
}

// Adds only the members listed in countFields; anything else in sum stays as it was.
void addCounts(ExportResult& sum, const ExportResult& part) {
    for (const CountField& field : countFields)
        sum.*field.member += part.*field.member;
}

QString countLabel(const QString& key, int value) {
    for (const CountField& field : countFields)
        if (key == QLatin1String(field.key))
            return QString::fromUtf8(value == 1 ? field.one : field.many);
    // An unknown key comes back unchanged, which outcomeFromJson uses to recognise counts that are
    // not in the table.
    return key;
}

QString countsText(const QList<TransferCount>& counts) {
    QStringList parts;
    // With exported 0, skipped 3, converted 0 and failed 1 the text is "0 nuevos · 3 ya estaban ·
    // 1 fallido".
    for (const TransferCount& count : counts)
        if (count.value != 0 || count.key == QLatin1String(countFields.front().key))
            parts << QString::number(count.value) + QLatin1Char(' ') + countLabel(count.key, count.value);
    return parts.join(QStringLiteral(" · "));
}

QString endLabel(TransferEnd end) {
    for (const EndName& name : endNames)
        if (name.end == end)
            return QString::fromUtf8(name.label);
    return {};
}

QString exportedText(const TransferStart& start) {
    if (start.kind == TransferKind::Collection)
        return QStringLiteral("Toda mi colección");
    return start.albumTitles.join(QStringLiteral(", "));
}

QJsonObject startToJson(const TransferStart& start) {
    QString kind;
    for (const KindName& name : kindNames)
        if (name.kind == start.kind)
            kind = QString::fromLatin1(name.key);
    return {
        {QStringLiteral("run"), start.id},
        {QStringLiteral("started"), timeText(start.startedAt)},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("albums"), toArray(start.albumTitles)},
        {QStringLiteral("destination"), start.destination},
        {QStringLiteral("device"), start.device},
    };
}

QJsonObject outcomeToJson(const QString& id, const TransferOutcome& outcome) {
    QString end;
    for (const EndName& name : endNames)
        if (name.end == outcome.end)
            end = QString::fromLatin1(name.key);
    // QJsonObject sorts its keys, so the order of the counts is lost here; outcomeFromJson
    // restores it from countFields.
    QJsonObject counts;
    for (const TransferCount& count : outcome.counts)
        counts.insert(count.key, count.value);
    // Applies the same bound as boundErrors without changing outcome, so a caller may pass an
    // unbounded list.
    const qsizetype kept = std::min<qsizetype>(outcome.errors.size(), keptErrors);
    const int moreErrors = outcome.moreErrors + int(outcome.errors.size() - kept);
    QJsonObject object{
        {QStringLiteral("run"), id},        {QStringLiteral("ended"), timeText(outcome.endedAt)},
        {QStringLiteral("end"), end},       {QStringLiteral("reason"), outcome.reason},
        {QStringLiteral("counts"), counts}, {QStringLiteral("errors"), toArray(outcome.errors.mid(0, kept))},
    };
    // Left out at zero; a missing value reads back as 0.
    if (moreErrors > 0)
        object.insert(QStringLiteral("moreErrors"), moreErrors);
    return object;
}

std::optional<TransferStart> startFromJson(const QJsonObject& object) {
    TransferStart start;
    const QJsonValue id = object.value(QStringLiteral("run"));
    const std::optional<QDateTime> started = timeOf(object.value(QStringLiteral("started")));
    const std::optional<QStringList> albums = stringsOf(object.value(QStringLiteral("albums")));
    // Without an id no end line could be joined to this start, and without a time it could not be
    // sorted.
    if (!id.isString() || id.toString().isEmpty() || !started || !albums)
        return std::nullopt;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const auto knownKind = std::find_if(kindNames.begin(), kindNames.end(), [&](const KindName& name) {
        return kind == QLatin1String(name.key);
    });
    if (knownKind == kindNames.end())
        return std::nullopt;
    start.id = id.toString();
    start.startedAt = *started;
    start.kind = knownKind->kind;
    start.albumTitles = *albums;
    // Destination and device are optional: a missing or non-string value becomes an empty string
    // and the entry is kept.
    start.destination = object.value(QStringLiteral("destination")).toString();
    start.device = object.value(QStringLiteral("device")).toString();
    return start;
}

std::optional<std::pair<QString, TransferOutcome>> outcomeFromJson(const QJsonObject& object) {
    TransferOutcome outcome;
    const QJsonValue id = object.value(QStringLiteral("run"));
    const std::optional<QDateTime> ended = timeOf(object.value(QStringLiteral("ended")));
    const std::optional<QStringList> errors = stringsOf(object.value(QStringLiteral("errors")));
    const QJsonValue counts = object.value(QStringLiteral("counts"));
    if (!id.isString() || !ended || !errors || !counts.isObject())
        return std::nullopt;
    const QString end = object.value(QStringLiteral("end")).toString();
    const auto knownEnd = std::find_if(endNames.begin(), endNames.end(),
                                       [&](const EndName& name) { return end == QLatin1String(name.key); });
    // Running is refused although it has a key, because an end line must tell how the run ended; a
    // run still going has no outcome at all.
    if (knownEnd == endNames.end() || knownEnd->end == TransferEnd::Running)
        return std::nullopt;
    outcome.endedAt = *ended;
    outcome.end = knownEnd->end;
    outcome.reason = object.value(QStringLiteral("reason")).toString();
    outcome.errors = *errors;
    // A negative stored number is raised to 0, so it cannot reduce the total.
    outcome.moreErrors = std::max(0, object.value(QStringLiteral("moreErrors")).toInt());
    // Must follow both assignments above, as it shortens errors and adds the rest to moreErrors.
    boundErrors(outcome);
    // The known counts first, in their order; counts of a newer version after them.
    const QJsonObject countObject = counts.toObject();
    for (const CountField& field : countFields) {
        const QString key = QString::fromLatin1(field.key);
        // A known count missing from the object stays missing instead of being listed as 0.
        if (countObject.contains(key))
            outcome.counts.append({key, countObject.value(key).toInt()});
    }
    for (auto it = countObject.begin(); it != countObject.end(); ++it)
        if (countLabel(it.key(), 0) == it.key())
            outcome.counts.append({it.key(), it.value().toInt()});
    return std::pair{id.toString(), outcome};
}

} // namespace transfer_record

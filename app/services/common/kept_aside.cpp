/*
 * Sets a broken file aside under a stamped name and thins out the older copies. moveAside takes a
 * free name from nameFor, renames the file to it, then deletes from the old end of what copiesOf
 * lists. nameFor writes the form that placeOf reads back, so the two must change together or
 * copies are no longer found and pile up.
 */
#include "kept_aside.h"

#include "export_files.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace kept_aside {

namespace {

// Fixed width with the biggest unit first, so stamps compared as text fall in order of time.
const QString stampFormat = QStringLiteral("yyyyMMdd-HHmmss");

// Where a copy comes in the order of copies: its time, then its number (1 for none). None for a
// name that is not a copy's.
std::optional<std::pair<QString, qint64>> placeOf(QStringView rest) {
    const QStringView stamp = rest.left(stampFormat.size());
    if (stamp.size() != stampFormat.size() || !QDateTime::fromString(stamp.toString(), stampFormat).isValid())
        return std::nullopt;
    const QStringView number = rest.mid(stamp.size());
    if (number.isEmpty())
        return std::pair{stamp.toString(), qint64(1)};
    // "-2", "-3", ...: as nameFor numbers them.
    if (number.size() < 2 || number.size() > 10 || number[0] != QLatin1Char('-') ||
        number[1] == QLatin1Char('0'))
        return std::nullopt;
    // At most nine digits get this far, so value cannot overflow. Compared as a number, 10 comes
    // after 9, while as text "-10" would come before "-2".
    qint64 value = 0;
    for (const QChar digit : number.mid(1)) {
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (digit.unicode() - '0');
    }
    if (value < 2)
        return std::nullopt;
    return std::pair{stamp.toString(), value};
}

} // namespace

QString nameFor(const QString& file, const QString& tag, const QDateTime& when) {
    const QString stem = file + tag + when.toUTC().toString(stampFormat);
    // The bare stem is tried first, then "-2", "-3" and on, so two copies made within one second
    // both stay.
    QString name = stem;
    for (int number = 2; export_files::status(name).exists; ++number)
        name = stem + QLatin1Char('-') + QString::number(number);
    return name;
}

QString moveAside(const QString& file, const QString& tag) {
    const QString copy = nameFor(file, tag, QDateTime::currentDateTimeUtc());
    export_files::renameFile(file, copy);
    // Listed after the move, so the new copy counts too. With 6 copies, 0 + 5 < 6 deletes the
    // first and 1 + 5 < 6 ends the loop.
    const QStringList copies = copiesOf(file, tag);
    for (qsizetype i = 0; i + kept < copies.size(); ++i)
        export_files::removeFileQuietly(copies[i]);
    return copy;
}

QStringList copiesOf(const QString& file, const QString& tag) {
    const QFileInfo info(file);
    const QString prefix = info.fileName() + tag;
    std::vector<std::pair<std::pair<QString, qint64>, QString>> found;
    // Every name is compared as it is: a name may hold characters that a pattern would read.
    const QStringList names = info.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        if (const auto place = placeOf(QStringView(name).mid(prefix.size())))
            found.emplace_back(*place, info.absoluteDir().filePath(name));
    }
    // Pairs compare by stamp, then number, then path; moveAside relies on the oldest coming first.
    std::sort(found.begin(), found.end());
    QStringList copies;
    for (const auto& copy : found)
        copies << copy.second;
    return copies;
}

} // namespace kept_aside

/*
 * Makes names from the device fit for the destination folder and recognises the names found or
 * recorded there. A device name is cleaned, kept apart from reserved and work-file names, given
 * its final extension and only then shortened, since each step can change the length. UsedNames
 * then keeps the names of a folder apart, ignoring letter case. The date folder builder and its
 * checker share one format, so a change to one needs the same change in the other.
 */
#include "export_file_naming.h"
#include "on_disk_names.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>

namespace export_naming {

namespace {

const QString fallbackName = QStringLiteral("archivo");

} // namespace

bool isReplacedInNames(QChar c) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    // Control characters are refused by Windows, and a NUL would cut the path short wherever it
    // is handed to a program.
    return c.unicode() < 0x20 || forbidden.contains(c);
}

bool isReservedDeviceName(const QString& name) {
    static const QSet<QString> reserved = [] {
        QSet<QString> names;
        names << QStringLiteral("CON") << QStringLiteral("PRN") << QStringLiteral("AUX")
              << QStringLiteral("NUL") << QStringLiteral("CONIN$") << QStringLiteral("CONOUT$");
        // Windows also reserves the superscript forms of 1, 2 and 3, as in "COM¹".
        const QString digits = QStringLiteral("123456789") + QChar(0x00B9) + QChar(0x00B2) + QChar(0x00B3);
        for (const QChar digit : digits) {
            names << QStringLiteral("COM") + digit;
            names << QStringLiteral("LPT") + digit;
        }
        return names;
    }();
    // Windows looks at the part before the first dot, without trailing spaces: "con .txt" gives
    // "con " and then "CON", which is reserved.
    QString stem =
        name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    return reserved.contains(stem.toUpper());
}

namespace {

// The names of the engine's own files in a destination folder. An item saved under one of them
// would be taken for a leftover (and deleted) or for the older manifest (and moved away), and a
// leftover could be taken for a finished copy.
bool isWorkFileName(const QString& name) {
    // Only the name is lowered, so the constants it is compared with must be in lower case
    // themselves.
    const QString lower = name.toLower();
    return lower.endsWith(on_disk_names::workSuffix()) || lower == on_disk_names::legacyManifestFile();
}

// Splits at the last dot when it is not the first character.
std::pair<QString, QString> baseAndExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".hidden" stays whole with no extension.
    if (dot >= 1)
        return {name.left(dot), name.mid(dot)};
    return {name, QString()};
}

} // namespace

// The result can be empty (".." loses both dots), so callers must supply a name of their own. With
// the separators replaced, "a/b" becomes "a_b" and cannot reach into another folder.
QString cleanedName(const QString& name) {
    QString result = name.trimmed();
    for (QChar& c : result) {
        if (isReplacedInNames(c))
            c = QLatin1Char('_');
    }
    // Dots and spaces are removed in one loop because they can alternate: "IMG. ." ends as "IMG".
    qsizetype end = result.size();
    while (end > 0 && (result[end - 1] == QLatin1Char('.') || result[end - 1] == QLatin1Char(' ')))
        --end;
    result.truncate(end);
    return result;
}

QString safeFileName(const QString& name) {
    QString result = cleanedName(name);
    if (result.isEmpty())
        result = fallbackName;
    // A leading dot hides the file (or folder) on Linux and in many file managers.
    if (isReservedDeviceName(result) || result.startsWith(QLatin1Char('.')))
        result.prepend(QLatin1Char('_'));
    return result;
}

bool isHeic(const QString& name) {
    const QString last = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return last == QStringLiteral("heic") || last == QStringLiteral("heif");
}

QString exportFileName(const QString& deviceFileName, bool convertHeic) {
    QString safe = safeFileName(deviceFileName);
    // The "_" at the end is for the suffix test, which a prefix alone would leave matching.
    if (isWorkFileName(safe))
        safe.prepend(QLatin1Char('_')).append(QLatin1Char('_'));
    if (convertHeic && isHeic(safe))
        safe = baseAndExtension(safe).first + QStringLiteral(".JPG");
    // Last, because the length that counts is that of the name with its final extension.
    return fittedName(safe, savedNameReserve);
}

qsizetype nameLength(const QString& name, platform::Os os) {
    // Windows limits a name in UTF-16 units, other systems in bytes: "ñ" counts 1 there and 2 here
    // in UTF-8.
    return os == platform::Os::Windows ? name.size() : name.toUtf8().size();
}

QString fittedName(const QString& name, qsizetype reserve, platform::Os os) {
    constexpr qsizetype longestName = 255;
    if (nameLength(name, os) + reserve <= longestName)
        return name;
    auto [base, extension] = baseAndExtension(name);
    // An "extension" that long is part of the name.
    if (extension.size() > 16) {
        base = name;
        extension.clear();
    }
    // The hash covers the whole original name, so long names that differ only in the part cut off
    // still come out different, and the same name gives the same result in every run.
    const QString mark =
        QStringLiteral("~") +
        QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // On Windows with a reserve of 8 and ".JPG", the base gets 255 - 8 - 9 - 4 = 234 units, 9
    // being "~" and eight hex digits.
    const qsizetype room = longestName - reserve - nameLength(mark + extension, os);
    // Whole characters only: a surrogate pair is never cut in two.
    QString shortened = base;
    while (!shortened.isEmpty() && nameLength(shortened, os) > room)
        shortened.chop(shortened.size() >= 2 && shortened.back().isLowSurrogate() ? 2 : 1);
    // Windows drops trailing dots and spaces.
    while (shortened.endsWith(QLatin1Char('.')) || shortened.endsWith(QLatin1Char(' ')))
        shortened.chop(1);
    return shortened + mark + extension;
}

bool isLeftoverWorkFile(const QString& name) {
    static const QRegularExpression staged(QStringLiteral("^\\.kellora-get-\\d+-\\d+\\.part$"));
    return name.endsWith(on_disk_names::workSuffix(), Qt::CaseInsensitive) || staged.match(name).hasMatch();
}

bool isPlainFileName(const QString& name) {
    // An empty name, "." and ".." stand for a folder, not for a file in it.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || isWorkFileName(name))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\');
    });
}

QString dateFolderOf(const QDateTime& capturedAt) {
    // The month is that of local time: a photo taken on 31 December 2023 at 23:30 UTC goes to
    // "2024/01" where the clock is one hour ahead. The year bounds keep it at four digits, as
    // isDateFolder expects.
    const QDate day = capturedAt.isValid() ? capturedAt.toLocalTime().date() : QDate();
    if (!day.isValid() || day.year() < 1 || day.year() > 9999)
        return QStringLiteral("Sin fecha");
    return QStringLiteral("%1/%2")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'));
}

bool isDateFolder(const QString& folder) {
    if (folder == QStringLiteral("Sin fecha"))
        return true;
    if (folder.size() != 7 || folder[4] != QLatin1Char('/'))
        return false;
    // Compared with '0' to '9' directly, since QChar::isDigit would also accept the digits of
    // other scripts. "2023/07" passes; "2023/13" fails on the month below.
    for (const int at : {0, 1, 2, 3, 5, 6}) {
        if (folder[at] < QLatin1Char('0') || folder[at] > QLatin1Char('9'))
            return false;
    }
    const int month = folder.mid(5, 2).toInt();
    return month >= 1 && month <= 12;
}

QString subfolderOf(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash);
}

bool isRecordedName(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return isPlainFileName(name);
    // "2023/07/IMG_1.JPG" is accepted, while "../IMG_1.JPG" is not, as ".." is no date folder; a
    // recorded name therefore cannot point outside the destination by its path.
    return isDateFolder(name.left(slash)) && isPlainFileName(name.mid(slash + 1));
}

bool UsedNames::isTaken(const QString& name) const {
    return _taken.contains(name.toCaseFolded());
}

void UsedNames::reserve(const QString& name) {
    const QString key = name.toCaseFolded();
    _taken.insert(key);
    // An existing count stays: unique may have moved it past 1, and resetting it would repeat the
    // search from 2.
    if (!_counts.contains(key))
        _counts.insert(key, 1);
}

QString UsedNames::unique(const QString& candidate) {
    const QString key = candidate.toCaseFolded();
    const int count = _counts.value(key, 0);
    // Both are checked because a numbered name is put in _taken without a count of its own. If
    // "IMG (2).JPG" was handed out and then comes as a candidate, its count is 0 but it is taken,
    // and it becomes "IMG (2) (2).JPG".
    if (count == 0 && !_taken.contains(key)) {
        _counts.insert(key, 1);
        _taken.insert(key);
        return candidate;
    }
    const auto [base, extension] = baseAndExtension(candidate);
    // The count only says where to start; _taken decides. A second "IMG.JPG" has count 1 and gets
    // "IMG (2).JPG", and the third starts at 3.
    for (int number = std::max(count + 1, 2);; ++number) {
        const QString name =
            base + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + extension;
        const QString nameKey = name.toCaseFolded();
        if (!_taken.contains(nameKey)) {
            // Stored under the candidate's key, not the new name's, so the next clash on the same
            // candidate carries on from this number.
            _counts.insert(key, number);
            _taken.insert(nameKey);
            return name;
        }
    }
}

} // namespace export_naming

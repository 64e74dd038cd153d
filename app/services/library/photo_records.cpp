#include "photo_album.h"
#include "photo_asset.h"

#include <QStringList>
#include <algorithm>
#include <utility>

QString PhotoAlbum::toString() const {
    // Concatenated rather than arg()-formatted: a title may itself hold "%1".
    return title + QStringLiteral(" (") + QString::number(photoCount) + QStringLiteral(" fotos, ") +
           QString::number(videoCount) + QStringLiteral(" videos)");
}

QString PhotoAsset::remotePath() const {
    const QString path = directory + QLatin1Char('/') + filename;
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

bool PhotoAsset::storedUnderIdentifier() const {
    const QStringList parts = directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.compare(QStringLiteral("CPLAssets"), Qt::CaseInsensitive) == 0;
    });
}

namespace {

// The part of a file name before its last ".", and the part from it on ("" without a dot).
std::pair<QString, QString> stemAndExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString PhotoAsset::savedName() const {
    if (!storedUnderIdentifier())
        return filename;
    // Only the last part of a name that holds a path: the rest says nothing about the file.
    const QString original = originalFilename.section(QLatin1Char('/'), -1).trimmed();
    const QString stem = stemAndExtension(original).first.trimmed();
    if (stem.isEmpty())
        return filename;
    return stem + stemAndExtension(filename).second;
}

QString PhotoAsset::liveVideoPath() const {
    const QString path = remotePath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? path.left(dot) : path;
    return stem + QStringLiteral(".MOV");
}

QDateTime PhotoAsset::momentFromCoreDataTime(double seconds) {
    constexpr qint64 coreDataEpochInUnixMs = 978307200LL * 1000;
    // Beyond a few thousand years either way the value is not a date at all.
    constexpr double limit = 1e11;
    if (!(seconds > -limit && seconds < limit))
        return {};
    return QDateTime::fromMSecsSinceEpoch(coreDataEpochInUnixMs + qRound64(seconds * 1000), Qt::UTC);
}

QString PhotoAsset::toString() const {
    return QString::number(id) + QStringLiteral(" | ") + filename + QStringLiteral(" | ") +
           uniformTypeIdentifier;
}

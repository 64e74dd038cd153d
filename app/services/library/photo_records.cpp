#include "photo_album.h"
#include "photo_asset.h"

QString PhotoAlbum::toString() const {
    // Concatenated rather than arg()-formatted: a title may itself hold "%1".
    return title + QStringLiteral(" (") + QString::number(photoCount) + QStringLiteral(" fotos, ") +
           QString::number(videoCount) + QStringLiteral(" videos)");
}

QString PhotoAsset::remotePath() const {
    const QString path = directory + QLatin1Char('/') + filename;
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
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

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

QString PhotoAsset::toString() const {
    return QString::number(id) + QStringLiteral(" | ") + filename + QStringLiteral(" | ") +
           uniformTypeIdentifier;
}

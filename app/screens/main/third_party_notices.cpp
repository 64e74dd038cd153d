/*
 * Decodes the bundled notices as UTF-8 on each call; an unopened resource gives empty text.
 */
#include "third_party_notices.h"

#include <QFile>

QString ThirdPartyNotices::text() {
    QFile notices(QStringLiteral(":/kellora/assets/third_party_notices.txt"));
    if (!notices.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(notices.readAll());
}

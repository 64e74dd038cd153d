#pragma once
// The notices of the components Kellora ships, as the About page shows them: one text kept in the
// program's resources, the same on every system.

#include "app_export.h"
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT ThirdPartyNotices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    using QObject::QObject;
    static QString text();
};

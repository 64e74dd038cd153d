#pragma once
// The items an item screen lists, as a list model: the view creates rows only for what is in
// sight, so a library of tens of thousands of items opens and scrolls at once.

#include "app_export.h"
#include "photo_asset.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT AssetListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the item screens")

public:
    enum Role { FilenameRole = Qt::UserRole + 1, RemotePathRole, IsVideoRole, IsLiveRole, OnlyInCloudRole };

    explicit AssetListModel(QList<PhotoAsset> assets, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<PhotoAsset> _assets;
};

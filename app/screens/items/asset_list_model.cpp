/*
 * Offers a list of items to QML, one row for each item and one named role for each value. The view
 * takes the names from roleNames() and reads the values through data(). The list is set in the
 * constructor and not changed here afterwards, so no row signals are sent.
 */
#include "asset_list_model.h"

AssetListModel::AssetListModel(QList<PhotoAsset> assets, QObject* parent)
    : QAbstractListModel(parent), _assets(std::move(assets)) {}

int AssetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_assets.size());
}

QVariant AssetListModel::data(const QModelIndex& index, int role) const {
    // Also keeps at() below within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PhotoAsset& asset = _assets.at(index.row());
    switch (role) {
    case FilenameRole:
        return asset.savedName();
    case RemotePathRole:
        return asset.remotePath();
    case IsVideoRole:
        return asset.kind == PhotoAsset::kindVideo;
    case IsLiveRole:
        return asset.isLivePhoto();
    case OnlyInCloudRole:
        return asset.onlyInCloud;
    default:
        return {};
    }
}

QHash<int, QByteArray> AssetListModel::roleNames() const {
    return {{FilenameRole, "filename"},
            {RemotePathRole, "remotePath"},
            {IsVideoRole, "isVideo"},
            {IsLiveRole, "isLive"},
            {OnlyInCloudRole, "onlyInCloud"}};
}

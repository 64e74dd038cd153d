#pragma once
// The item screen of one album, opened by "Continuar": asks the HEIC question at every export and
// exports into the album's own folder under the destination folder.

#include "assets_screen.h"
#include "photo_album.h"

class AlbumAssetsScreen : public AssetsScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the main screen")

public:
    // folderName: the album's folder under destinationFolder, as every export of the album uses.
    AlbumAssetsScreen(PhotoAlbum album, QString folderName, QList<PhotoAsset> assets, QString udid,
                      QString destinationFolder, UserInterface* ui, const QString& executableFolder,
                      QObject* parent = nullptr);

    QString title() const override { return _album.title; }
    QString exportLabel() const override { return QStringLiteral("Exportar álbum completo"); }

private:
    QCoro::Task<> _exportarAlbumCompleto();
    QCoro::Task<std::optional<bool>> _convertAnswer(QList<PhotoAsset> assets) override;
    QString _targetFolder() const override;
    QString _cancelledClosingText() const override;
    void _startExport() override { _exportarAlbumCompleto(); }
    RunTracker::Kind _runKind() const override { return RunTracker::AlbumScreen; }

    const PhotoAlbum _album;
    const QString _folderName;
};

/*
 * Gives the shared export run of AssetsScreen what is particular to one album. A press reaches
 * _exportar() through _startExport() and _exportarAlbumCompleto(), and that run calls back the
 * overrides here for the HEIC answer, the target folder and the closing text.
 */
#include "album_assets_screen.h"

#include "heic_question.h"
#include "platform.h"

AlbumAssetsScreen::AlbumAssetsScreen(PhotoAlbum album, QString folderName, QList<PhotoAsset> assets,
                                     QString udid, QString destinationFolder, UserInterface* ui,
                                     const QString& executableFolder, QObject* parent)
    : AssetsScreen(std::move(assets), std::move(udid), std::move(destinationFolder), ui, executableFolder,
                   parent),
      _album(std::move(album)), _folderName(std::move(folderName)) {}

QCoro::Task<> AlbumAssetsScreen::_exportarAlbumCompleto() {
    co_await _exportar();
}

QCoro::Task<std::optional<bool>> AlbumAssetsScreen::_convertAnswer(QList<PhotoAsset> assets) {
    QCoro::Task<std::optional<bool>> question = _preguntarConversionHeic(ui(), std::move(assets));
    co_return co_await std::move(question);
}

QString AlbumAssetsScreen::_targetFolder() const {
    return platform::join(destinationFolder(), _folderName);
}

// Begins with a full stop because _showEnd() appends it straight after the number of ready items.
QString AlbumAssetsScreen::_cancelledClosingText() const {
    return QStringLiteral(".\n\nPuedes volver a pulsar “Exportar álbum completo” para continuar.");
}

/*
 * Supplies what the base item screen leaves open for an export of the whole library, with a HEIC
 * answer fixed at construction so that a repeated run uses it without asking again.
 */
#include "collection_assets_screen.h"

CollectionAssetsScreen::CollectionAssetsScreen(QList<PhotoAsset> assets, QString udid,
                                               QString destinationFolder, bool convertHeic, UserInterface* ui,
                                               const QString& executableFolder, QObject* parent)
    : AssetsScreen(std::move(assets), std::move(udid), std::move(destinationFolder), ui, executableFolder,
                   parent),
      _convertHeic(convertHeic) {}

// _startExport() drops the task returned here; a QCoro task starts at once and runs on without
// being awaited.
QCoro::Task<> CollectionAssetsScreen::_exportarColeccionCompleta() {
    co_await _exportar();
}

QCoro::Task<std::optional<bool>> CollectionAssetsScreen::_convertAnswer(QList<PhotoAsset>) {
    // Asked once by the whole-collection flow before the screen opened.
    co_return _convertHeic;
}

QString CollectionAssetsScreen::_cancelledClosingText() const {
    return QStringLiteral(
        ".\n\nPuedes volver a pulsar el botón de exportación para continuar.\n\nLos archivos ya "
        "terminados no se volverán a copiar.");
}

QString CollectionAssetsScreen::startHint() const {
    const int count = itemCount();
    // The noun follows the count: 1 gives "1 elemento en", while 0 or 25 take the plural
    // "elementos en".
    return QStringLiteral("Pulsa «") + exportLabel() + QStringLiteral("» para copiar ") +
           QString::number(count) +
           (count == 1 ? QStringLiteral(" elemento en ") : QStringLiteral(" elementos en ")) +
           destinationFolder() + QLatin1Char('.');
}

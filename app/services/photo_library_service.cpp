/*
 * Answers each album and asset query with an AppException, while a refresh reports no new snapshot
 * and closing completes at once. The constructor keeps neither argument, so the calls share no
 * state.
 */
#include "photo_library_service.h"

#include "failure.h"

// Placeholder until the snapshot lifecycle lands: every query fails with a clear message.
PhotoLibraryService::PhotoLibraryService(IphoneService, QString) {}
PhotoLibraryService::~PhotoLibraryService() = default;

QCoro::Task<bool> PhotoLibraryService::refreshIfChanged(QString) { co_return false; }
QCoro::Task<> PhotoLibraryService::close() { co_return; }

QCoro::Task<QList<PhotoAlbum>> PhotoLibraryService::getAlbums(QString) {
    throw AppException(QStringLiteral("La biblioteca de fotos aún no está disponible."));
    // Never reached, but it makes the function a coroutine: the exception is held in the task and
    // thrown where the caller awaits it.
    co_return {};
}
QCoro::Task<QList<PhotoAsset>> PhotoLibraryService::getAssetsForAlbum(QString, qint64) {
    throw AppException(QStringLiteral("La biblioteca de fotos aún no está disponible."));
    co_return {};
}
QCoro::Task<QList<PhotoAsset>> PhotoLibraryService::getAllAssets(QString) {
    throw AppException(QStringLiteral("La biblioteca de fotos aún no está disponible."));
    co_return {};
}

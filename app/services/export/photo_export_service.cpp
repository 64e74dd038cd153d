#include "photo_export_service.h"

#include "failure.h"

#include "export_file_naming.h"
#include "export_files.h"
#include "export_folder_lock.h"
#include "export_run.h"

#include <QThread>
#include <algorithm>

PhotoExportService::PhotoExportService(QString executableFolder, QString perUserDataFolder,
                                       QString cacheFolder)
    : _iphoneService(executableFolder), _heicConversionService(executableFolder, std::move(cacheFolder)),
      _perUserDataFolder(std::move(perUserDataFolder)) {
    setConversionSlots(0);
}

namespace {

QString currentFolder() {
    return platform::toNative(QDir::currentPath());
}

// Work files a killed run left behind; the folder's lock is held, so no run is using them.
void removeLeftoverWorkFiles(const QString& folder) {
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (export_naming::isLeftoverWorkFile(name))
            export_files::removeFileQuietly(directory.filePath(name));
    }
}

// The folder's own work files, and those of its date subfolders (only those: any other folder
// in it is not the run's).
void removeLeftoverWorkFilesKeptByDate(const QString& folder) {
    removeLeftoverWorkFiles(folder);
    const QDir directory(folder);
    if (directory.exists(QStringLiteral("Sin fecha")))
        removeLeftoverWorkFiles(directory.filePath(QStringLiteral("Sin fecha")));
    for (const QString& year : directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir yearFolder(directory.filePath(year));
        for (const QString& month : yearFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (export_naming::isDateFolder(year + QLatin1Char('/') + month))
                removeLeftoverWorkFiles(yearFolder.filePath(month));
        }
    }
}

} // namespace

void PhotoExportService::setConversionSlots(int count) {
    _conversionSlots = count > 0 ? count : std::max(1, QThread::idealThreadCount());
}

QString PhotoExportService::vanishedDestinationText() {
    return QStringLiteral("La carpeta de destino ya no existe. ¿Está conectado el disco?");
}

QString PhotoExportService::manifestFileFor(const QString& destinationPath) const {
    return platform::join(export_manifest::manifestFolder(_perUserDataFolder),
                          export_manifest::manifestFileName(
                              export_manifest::canonicalDestination(destinationPath, currentFolder())));
}

QString PhotoExportService::_prepareManifestFile(const QString& destinationPath) const {
    return export_manifest::prepareManifestFile(export_manifest::manifestFolder(_perUserDataFolder),
                                                destinationPath, currentFolder());
}

QCoro::Task<ExportResult> PhotoExportService::exportAssets(QList<PhotoAsset> assets, bool convertHeic,
                                                           QString destinationPath,
                                                           ProgressHandler onProgress,
                                                           CancelQuery isCancelled) {
    // A run never fills a new folder in the place of one it wrote into before: the copies would
    // land elsewhere than the person believes, perhaps on another disk.
    if (!export_files::status(destinationPath).exists &&
        export_files::status(manifestFileFor(destinationPath)).regular)
        throw AppException(vanishedDestinationText());
    export_files::createFolder(destinationPath);
    if (assets.isEmpty())
        co_return ExportResult::empty();
    // Held until the run ends in any way; a second run on the folder fails here, before it reads
    // or writes anything in it.
    const ExportFolderLock folderLock(manifestFileFor(destinationPath), destinationPath);

    removeLeftoverWorkFilesKeptByDate(destinationPath);
    _heicConversionService.removeLeftovers();

    ExportRun::Request request;
    request.manifestFile = _prepareManifestFile(destinationPath);
    // Every path handed to a tool is absolute, so none can read as an option.
    request.folder = export_manifest::canonicalDestination(destinationPath, currentFolder());
    request.assets = std::move(assets);
    request.convertHeic = convertHeic;
    request.includeEdits = _includeEdits;
    request.dateFolders = _dateFolders;
    request.onProgress = std::move(onProgress);
    request.isCancelled = std::move(isCancelled);
    request.conversionSlots = _conversionSlots;
    ExportRun run(_iphoneService, _heicConversionService, std::move(request));
    co_return co_await run.execute();
}

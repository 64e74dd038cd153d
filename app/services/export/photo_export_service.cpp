#include "photo_export_service.h"

#include "export_file_naming.h"
#include "export_files.h"
#include "export_folder_lock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <optional>

const ExportResult& ExportResult::empty() {
    static const ExportResult result;
    return result;
}

IPhoneDisconnectedException::IPhoneDisconnectedException()
    : Failure(QStringLiteral("El iPhone se desconectó durante la transferencia.")) {}

const IPhoneDisconnectedException& IPhoneDisconnectedException::instance() {
    static const IPhoneDisconnectedException exception;
    return exception;
}

PhotoExportService::PhotoExportService(QString executableFolder, QString perUserDataFolder,
                                       QString cacheFolder)
    : _iphoneService(executableFolder), _heicConversionService(executableFolder, std::move(cacheFolder)),
      _perUserDataFolder(std::move(perUserDataFolder)) {}

namespace {

using export_files::FileStatus;

const QString partialSuffix = QStringLiteral(".tessarin.part");
const QString heicSourceSuffix = QStringLiteral(".heic-source.tessarin.part");

QString currentFolder() {
    return platform::toNative(QDir::currentPath());
}

// When the in-memory manifest goes to disk. Writing it whole after every item would cost the
// square of the library size in bytes and one flush per item; instead changes gather until there
// are enough of them (a share of the manifest, so the bytes written per item stay bounded) or
// until they are a few seconds old, and whatever is left is written when the run ends in any
// way. A file renamed to its final name whose record was not written yet is adopted by the
// existing-file rule on the next run, so a run cut short loses nothing.
class ManifestWriter {
public:
    explicit ManifestWriter(QString file) : _file(std::move(file)) {}

    void changed() {
        if (_pending++ == 0)
            _age.start();
    }
    void writeIfDue(const ExportManifest& manifest) {
        constexpr qsizetype fewestChanges = 100;
        constexpr qint64 oldestChangeMs = 2000;
        if (_pending >= std::max(fewestChanges, manifest.size() / 8) ||
            (_pending > 0 && _age.elapsed() >= oldestChangeMs))
            write(manifest);
    }
    void flush(const ExportManifest& manifest) {
        if (_pending > 0)
            write(manifest);
    }
    void flushQuietly(const ExportManifest& manifest) noexcept {
        try {
            flush(manifest);
        } catch (...) {
        }
    }

private:
    void write(const ExportManifest& manifest);

    QString _file;
    qsizetype _pending = 0;
    QElapsedTimer _age;
};

// The report after an item: the run's counts so far.
ExportProgress progressOf(const ExportResult& counts, int processed, const PhotoAsset& asset) {
    ExportProgress progress;
    progress.processed = processed;
    progress.total = counts.total;
    progress.asset = asset;
    progress.exported = counts.exported;
    progress.skipped = counts.skipped;
    progress.converted = counts.converted;
    progress.existingJpg = counts.existingJpg;
    return progress;
}

// Whether an earlier record still answers the present request: converting, a HEIC item must
// not be satisfied by its device form; not converting, the record must be of the item's own kind.
bool recordFits(bool convertHeic, bool itemIsHeic, const QString& recorded) {
    const bool recordedIsHeic = export_naming::isHeic(recorded);
    if (convertHeic)
        return !(itemIsHeic && recordedIsHeic);
    return itemIsHeic == recordedIsHeic;
}

} // namespace

void ManifestWriter::write(const ExportManifest& manifest) {
    export_manifest::writeManifest(_file, manifest);
    _pending = 0;
}

QString PhotoExportService::manifestFileFor(const QString& destinationPath) const {
    return platform::join(export_manifest::manifestFolder(_perUserDataFolder),
                          export_manifest::manifestFileName(
                              export_manifest::absoluteDestination(destinationPath, currentFolder())));
}

QString PhotoExportService::_prepareManifestFile(const QString& destinationPath) const {
    return export_manifest::prepareManifestFile(export_manifest::manifestFolder(_perUserDataFolder),
                                                destinationPath, currentFolder());
}

void PhotoExportService::_validateDownloadedFile(const QString& path, const QString& deviceFileName) {
    const FileStatus found = export_files::status(path);
    if (!found.exists)
        throw AppException(QStringLiteral("El archivo ") + deviceFileName +
                           QStringLiteral(" no apareció en Windows."));
    if (!found.nonEmptyFile())
        throw AppException(QStringLiteral("El archivo ") + deviceFileName +
                           QStringLiteral(" quedó con tamaño 0 bytes."));
}

QCoro::Task<ExportResult> PhotoExportService::exportAssets(QList<PhotoAsset> assets, bool convertHeic,
                                                           QString destinationPath,
                                                           ProgressHandler onProgress,
                                                           CancelQuery isCancelled) {
    export_files::createFolder(destinationPath);
    if (assets.isEmpty())
        co_return ExportResult::empty();
    // Held until the run ends in any way; a second run on the folder fails here, before it reads
    // or writes anything in it.
    const ExportFolderLock folderLock(manifestFileFor(destinationPath), destinationPath);

    const QString manifestFile = _prepareManifestFile(destinationPath);
    ExportManifest manifest = export_manifest::readManifest(manifestFile);
    ManifestWriter writer(manifestFile);
    // Every path handed to a tool is absolute, so none can read as an option.
    const QString folder = export_manifest::absoluteDestination(destinationPath, currentFolder());
    const int total = static_cast<int>(assets.size());
    export_naming::UsedNames usedNames;
    // The counts so far, handed back as the result when the run ends.
    ExportResult counters;
    counters.total = total;
    const auto report = [&](int index, const PhotoAsset& asset) {
        if (onProgress)
            onProgress(progressOf(counters, index + 1, asset));
    };

    try {
        for (int index = 0; index < total; ++index) {
            if (isCancelled && isCancelled()) {
                writer.flush(manifest);
                counters.cancelled = true;
                co_return counters;
            }
            const PhotoAsset asset = assets.at(index);
            // Every item is named, skipped or not, so that names stay the same from run to run.
            const QString key = asset.remotePath();
            const QString candidate = export_naming::exportFileName(asset.filename, convertHeic);
            QString name = usedNames.unique(candidate);
            // A name the manifest records for another item is that item's file: taking it would
            // make this item adopt a photo that is not its own and never be copied.
            while (manifest.recordedForAnother(name, key))
                name = usedNames.unique(candidate);
            const QString target = platform::join(folder, name);
            // Judged on the safe name, the one the export name is made from, so that an item saved
            // under a ".JPG" name is always one that went through the converter.
            const bool itemIsHeic = export_naming::isHeic(export_naming::safeFileName(asset.filename));

            // Skip by record.
            if (std::optional<QString> recorded = manifest.value(key)) {
                // A record naming anything but a file directly in this folder is not trusted.
                if (!export_naming::isPlainFileName(*recorded) ||
                    !recordFits(convertHeic, itemIsHeic, *recorded)) {
                    manifest.remove(key);
                    writer.changed();
                } else if (export_files::status(platform::join(folder, *recorded)).nonEmptyFile()) {
                    ++counters.skipped;
                    if (convertHeic && itemIsHeic && !export_naming::isHeic(*recorded))
                        ++counters.existingJpg;
                    report(index, asset);
                    continue;
                } else {
                    manifest.remove(key);
                    writer.changed();
                }
            }

            // Skip by existing file: the name alone decides.
            const FileStatus existing = export_files::status(target);
            if (existing.nonEmptyFile()) {
                manifest.set(key, name);
                writer.changed();
                writer.writeIfDue(manifest);
                ++counters.skipped;
                if (convertHeic && itemIsHeic && !export_naming::isHeic(name))
                    ++counters.existingJpg;
                report(index, asset);
                continue;
            }
            if (existing.regular)
                export_files::removeFile(target);

            // Copy: into a partial file, renamed to the final name only after the size check.
            const QString partial = target + partialSuffix;
            const bool converting = convertHeic && itemIsHeic;
            std::optional<QString> failure;
            try {
                export_files::removeFile(partial);
                if (converting) {
                    const QString source = target + heicSourceSuffix;
                    export_files::removeFile(source);
                    try {
                        co_await _iphoneService.downloadFile(key, source);
                        _validateDownloadedFile(source, asset.filename);
                        co_await _heicConversionService.convertToJpeg(partial, source);
                    } catch (...) {
                        export_files::removeFileQuietly(source);
                        throw;
                    }
                    export_files::removeFile(source);
                } else {
                    co_await _iphoneService.downloadFile(key, partial);
                    _validateDownloadedFile(partial, asset.filename);
                }
                // One step that replaces whatever is at the final name, so the name never stands
                // empty and never holds anything but a checked copy.
                export_files::renameFile(partial, target);
                _validateDownloadedFile(target, asset.filename);
                manifest.set(key, name);
                writer.changed();
                writer.writeIfDue(manifest);
                ++counters.exported;
                if (converting)
                    ++counters.converted;
            } catch (...) {
                failure = currentFailureText();
            }

            if (failure) {
                export_files::removeFileQuietly(partial);
                if (!(co_await _iphoneService.detectIphone()))
                    throw IPhoneDisconnectedException::instance();
                counters.errors << asset.filename + QStringLiteral(": ") + *failure;
                ++counters.failed;
            }
            report(index, asset);
        }
        writer.flush(manifest);
    } catch (...) {
        // Whatever ends the run, what was recorded so far reaches the disk first.
        writer.flushQuietly(manifest);
        throw;
    }
    co_return counters;
}

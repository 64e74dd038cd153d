#include "export_run.h"

#include "export_files.h"
#include "failure.h"
#include "file_times.h"
#include "on_disk_names.h"
#include "platform.h"

#include <algorithm>

namespace {

using export_files::FileStatus;

const QString partialSuffix = on_disk_names::workSuffix();
const QString heicSourceSuffix = on_disk_names::heicSourceWorkSuffix();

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
    progress.onlyInCloud = counts.onlyInCloud;
    progress.liveVideos = counts.liveVideos;
    return progress;
}

// The name of a Live Photo's video beside its photo's: the photo's name with ".MOV" in place of
// its extension, so a numbered photo gives the same numbered video.
QString videoNameFor(const QString& photoName) {
    const qsizetype dot = photoName.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? photoName.left(dot) : photoName) + QStringLiteral(".MOV");
}

QString fileNameOf(const QString& devicePath) {
    return devicePath.mid(devicePath.lastIndexOf(QLatin1Char('/')) + 1);
}

// A written copy takes its item's capture moment as its modification time. A file system that
// keeps no such time (or refuses it) leaves the copy as good as it is: the time is not worth
// failing a whole copy for.
void stampCaptureMoment(const QString& path, const QDateTime& moment) {
    try {
        file_times::setModificationTime(path, moment);
    } catch (...) {
    }
}

// Whether an earlier record still answers the present request: converting, a HEIC item must
// not be satisfied by its device form; not converting, the record must be of the item's own kind.
bool recordFits(bool convertHeic, bool itemIsHeic, const QString& recorded) {
    const bool recordedIsHeic = export_naming::isHeic(recorded);
    if (convertHeic)
        return !(itemIsHeic && recordedIsHeic);
    return itemIsHeic == recordedIsHeic;
}

// Judged on the safe name, the one the export name is made from, so that an item saved under a
// ".JPG" name is always one that went through the converter.
bool isHeicItem(const PhotoAsset& asset) {
    return export_naming::isHeic(export_naming::safeFileName(asset.filename));
}

} // namespace

void ManifestWriter::changed() {
    if (_pending++ == 0)
        _age.start();
}

void ManifestWriter::writeIfDue(const ExportManifest& manifest) {
    constexpr qsizetype fewestChanges = 100;
    constexpr qint64 oldestChangeMs = 2000;
    if (_pending >= std::max(fewestChanges, manifest.size() / 8) ||
        (_pending > 0 && _age.elapsed() >= oldestChangeMs))
        write(manifest);
}

void ManifestWriter::flush(const ExportManifest& manifest) {
    if (_pending > 0)
        write(manifest);
}

void ManifestWriter::flushQuietly(const ExportManifest& manifest) noexcept {
    try {
        flush(manifest);
    } catch (...) {
    }
}

void ManifestWriter::write(const ExportManifest& manifest) {
    export_manifest::writeManifest(_file, manifest);
    _pending = 0;
}

void validateDownloadedFile(const QString& path, const QString& deviceFileName) {
    const FileStatus found = export_files::status(path);
    if (!found.exists)
        throw AppException(QStringLiteral("El archivo ") + deviceFileName +
                           QStringLiteral(" no apareció en Windows."));
    if (!found.nonEmptyFile())
        throw AppException(QStringLiteral("El archivo ") + deviceFileName +
                           QStringLiteral(" quedó con tamaño 0 bytes."));
}

ExportRun::ExportRun(const IphoneService& device, const HeicConversionService& converter, Request request)
    : _device(device), _converter(converter), _request(std::move(request)),
      _total(static_cast<int>(_request.assets.size())),
      _manifest(export_manifest::readManifest(_request.manifestFile)), _writer(_request.manifestFile),
      _pool(_request.conversionSlots), _outcomes(static_cast<std::size_t>(_total)), _stopIndex(_total) {
    _counts.total = _total;
}

// Downloads go one at a time, in list order, as the device allows; a HEIC item to convert is
// handed to the pool once downloaded, and the next download starts while it converts. Reports
// and manifest records wait for their turn in the list order, so the screens' counts only grow
// and the manifest ends up as a one-at-a-time run would leave it. Whatever ends the run, every
// item under way finishes (or is cleaned up) first.
QCoro::Task<ExportResult> ExportRun::execute() {
    int index = 0;
    try {
        for (; index < _total; ++index) {
            co_await waitUntilReadyFor(index);
            if (_stopStarting)
                break;
            if (_request.isCancelled && _request.isCancelled()) {
                _counts.cancelled = true;
                break;
            }
            co_await startItem(index);
            co_await catchUp();
        }
    } catch (...) {
        // A file-system failure of the skip steps: the items before it are still dealt with.
        if (!_error)
            _error = std::current_exception();
        _stopIndex = std::min(_stopIndex, index);
    }
    co_await windDown();
    if (_error)
        std::rethrow_exception(_error);
    if (_disconnected)
        throw IPhoneDisconnectedException::instance();
    co_return _counts;
}

QCoro::Task<> ExportRun::waitUntilReadyFor(int index) {
    const PhotoAsset& asset = _request.assets.at(index);
    const bool needsConverter = _request.convertHeic && isHeicItem(asset);
    // The same device item twice in one list: the second waits until the first is settled, so it
    // is judged by the record the first one left, as it would be one item after another.
    while (!_stopStarting &&
           ((needsConverter && !_pool.hasRoom()) || _keysUnderWay.contains(asset.remotePath()))) {
        co_await _pool.jobEnded();
        co_await catchUp();
    }
}

QCoro::Task<> ExportRun::startItem(int index) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    // Every item is named, skipped or not, so that names stay the same from run to run.
    const QString key = asset.remotePath();
    outcome.key = key;
    ++_keysUnderWay[key];
    const bool convertHeic = _request.convertHeic;
    const QString candidate = export_naming::exportFileName(asset.filename, convertHeic);
    // A photo saved under a ".MOV" name could not have its video beside it.
    const bool live =
        asset.isLivePhoto() && videoNameFor(candidate).compare(candidate, Qt::CaseInsensitive) != 0;
    QString name;
    if (live) {
        outcome.videoKey = asset.liveVideoPath();
        name = pairName(candidate, key, outcome.videoKey);
        outcome.videoName = videoNameFor(name);
    } else {
        name = _usedNames.unique(candidate);
        // A name the manifest records for another item is that item's file: taking it would make
        // this item adopt a photo that is not its own and never be copied.
        while (_manifest.recordedForAnother(name, key))
            name = _usedNames.unique(candidate);
    }
    outcome.name = name;
    const QString target = platform::join(_request.folder, name);
    const bool itemIsHeic = isHeicItem(asset);

    // Skip by record.
    if (std::optional<QString> recorded = _manifest.value(key)) {
        // A record naming anything but a file directly in this folder is not trusted.
        if (!export_naming::isPlainFileName(*recorded) || !recordFits(convertHeic, itemIsHeic, *recorded)) {
            _manifest.remove(key);
            _writer.changed();
        } else if (export_files::status(platform::join(_request.folder, *recorded)).nonEmptyFile()) {
            outcome.kind = Outcome::Kind::Skipped;
            outcome.existingJpg = convertHeic && itemIsHeic && !export_naming::isHeic(*recorded);
        } else {
            _manifest.remove(key);
            _writer.changed();
        }
    }

    if (outcome.kind == Outcome::Kind::UnderWay) {
        // Skip by existing file: the name alone decides.
        const FileStatus existing = export_files::status(target);
        if (existing.nonEmptyFile()) {
            outcome.kind = Outcome::Kind::Adopted;
            outcome.existingJpg = convertHeic && itemIsHeic && !export_naming::isHeic(name);
        } else {
            if (existing.regular)
                export_files::removeFile(target);
            co_await copyItem(index, target, convertHeic && itemIsHeic);
        }
    }

    // The video goes with a photo that is there or on its way; a photo that failed or is kept
    // only in iCloud has none to go with.
    if (live && !_stopStarting && outcome.kind != Outcome::Kind::Failed &&
        outcome.kind != Outcome::Kind::InCloud) {
        QCoro::Task<> video = copyLiveVideo(index);
        co_await std::move(video);
    }
}

QString ExportRun::pairName(const QString& candidate, const QString& key, const QString& videoKey) {
    while (true) {
        const QString name = _usedNames.unique(candidate);
        const QString video = videoNameFor(name);
        if (_manifest.recordedForAnother(name, key) || _usedNames.isTaken(video) ||
            _manifest.recordedForAnother(video, videoKey))
            continue;
        _usedNames.reserve(video);
        return name;
    }
}

QCoro::Task<bool> ExportRun::deviceHolds(QString devicePath) {
    const qsizetype slash = devicePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? devicePath.left(slash) : QStringLiteral("/");
    if (!_deviceFolders.contains(folder)) {
        std::optional<QStringList> names;
        try {
            // Made first and awaited by name: g++ 12 mishandles temporaries inside a co_await.
            QCoro::Task<std::optional<QStringList>> listing = _device.listFolder(folder);
            names = co_await std::move(listing);
        } catch (...) {
            // Not listed: the copy itself tells.
        }
        _deviceFolders.insert(
            folder, names ? std::optional<QSet<QString>>(QSet<QString>(names->cbegin(), names->cend()))
                          : std::nullopt);
    }
    const std::optional<QSet<QString>>& names = _deviceFolders[folder];
    co_return !names || names->contains(fileNameOf(devicePath));
}

// Under the same rules as the photo: skipped by record, adopted by name, else copied into a
// partial file and renamed once checked. A video the device does not hold is no failure.
QCoro::Task<> ExportRun::copyLiveVideo(int index) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    if (std::optional<QString> recorded = _manifest.value(outcome.videoKey)) {
        if (export_naming::isPlainFileName(*recorded) &&
            export_files::status(platform::join(_request.folder, *recorded)).nonEmptyFile()) {
            outcome.video = Outcome::Video::Skipped;
            co_return;
        }
        _manifest.remove(outcome.videoKey);
        _writer.changed();
    }
    const QString target = platform::join(_request.folder, outcome.videoName);
    const FileStatus existing = export_files::status(target);
    if (existing.nonEmptyFile()) {
        outcome.video = Outcome::Video::Adopted;
        co_return;
    }
    QCoro::Task<bool> lookup = deviceHolds(outcome.videoKey);
    if (!(co_await std::move(lookup)))
        co_return;
    if (existing.regular)
        export_files::removeFile(target);

    const QString partial = target + partialSuffix;
    const QString deviceFileName = fileNameOf(outcome.videoKey);
    std::optional<QString> failure;
    try {
        export_files::removeFile(partial);
        QCoro::Task<> download = _device.downloadFile(outcome.videoKey, partial);
        co_await std::move(download);
        validateDownloadedFile(partial, deviceFileName);
        stampCaptureMoment(partial, asset.capturedAt);
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, deviceFileName);
        outcome.video = Outcome::Video::Copied;
    } catch (const DeviceFileNotFound&) {
        // Gone from the device since the folder was listed: the photo goes alone.
    } catch (...) {
        failure = currentFailureText();
    }
    export_files::removeFileQuietly(partial);
    if (failure) {
        outcome.videoFailure = *failure;
        _uncheckedFailures << index;
        co_await checkFailures();
    }
}

// Into a partial file, renamed to the final name only after the size check. A HEIC item to
// convert is downloaded here and converted by the pool.
QCoro::Task<> ExportRun::copyItem(int index, QString target, bool converting) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    const QString partial = target + partialSuffix;
    const QString source = target + heicSourceSuffix;
    std::optional<QString> failure;
    bool notOnDevice = false;
    try {
        export_files::removeFile(partial);
        if (converting) {
            export_files::removeFile(source);
            co_await _device.downloadFile(outcome.key, source);
            validateDownloadedFile(source, asset.filename);
            const qint64 bytes = export_files::status(source).size;
            _pool.add([this, index, source, partial,
                       target] { return convertItem(this, index, source, partial, target); },
                      bytes);
            co_return;
        }
        co_await _device.downloadFile(outcome.key, partial);
        validateDownloadedFile(partial, asset.filename);
        stampCaptureMoment(partial, asset.capturedAt);
        // One step that replaces whatever is at the final name, so the name never stands empty
        // and never holds anything but a checked copy.
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, asset.filename);
        outcome.kind = Outcome::Kind::Copied;
    } catch (const DeviceFileNotFound&) {
        notOnDevice = true;
    } catch (...) {
        failure = currentFailureText();
    }
    if (notOnDevice) {
        // Kept only in iCloud: neither copied nor a failure, and no reason to ask for the device.
        export_files::removeFileQuietly(source);
        export_files::removeFileQuietly(partial);
        outcome.kind = Outcome::Kind::InCloud;
        co_return;
    }
    if (failure) {
        if (converting)
            export_files::removeFileQuietly(source);
        export_files::removeFileQuietly(partial);
        // The device is asked at once, before the next download is tried.
        finishFailed(outcome, *failure);
        co_await checkFailures();
    }
}

QCoro::Task<> ExportRun::convertItem(ExportRun* run, int index, QString source, QString partial,
                                     QString target) {
    const QString deviceFileName = run->_request.assets.at(index).filename;
    std::optional<QString> failure;
    try {
        co_await run->_converter.convertToJpeg(partial, source);
        stampCaptureMoment(partial, run->_request.assets.at(index).capturedAt);
        export_files::removeFile(source);
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, deviceFileName);
    } catch (...) {
        failure = currentFailureText();
    }
    if (failure) {
        export_files::removeFileQuietly(source);
        export_files::removeFileQuietly(partial);
    }
    run->conversionEnded(index, std::move(failure));
}

void ExportRun::conversionEnded(int index, std::optional<QString> failure) {
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    if (failure) {
        finishFailed(outcome, *failure);
        return;
    }
    outcome.kind = Outcome::Kind::Copied;
    outcome.converted = true;
}

void ExportRun::finishFailed(Outcome& outcome, const QString& failure) {
    outcome.kind = Outcome::Kind::Failed;
    outcome.failure = failure;
    _uncheckedFailures << static_cast<int>(&outcome - _outcomes.data());
}

// After a failed item the device is asked whether it is still there; once it is gone no new item
// starts, and the run ends with the disconnection when that item's turn comes.
QCoro::Task<> ExportRun::checkFailures() {
    while (!_uncheckedFailures.isEmpty()) {
        Outcome& outcome = _outcomes[static_cast<std::size_t>(_uncheckedFailures.takeFirst())];
        if (!_deviceGone && !(co_await _device.detectIphone()))
            _deviceGone = true;
        outcome.deviceChecked = true;
        outcome.deviceGone = _deviceGone;
        if (_deviceGone)
            _stopStarting = true;
    }
}

QCoro::Task<> ExportRun::catchUp() {
    co_await checkFailures();
    co_await settleReady();
}

QCoro::Task<> ExportRun::settleReady() {
    while (_settled < _stopIndex) {
        Outcome& outcome = _outcomes[static_cast<std::size_t>(_settled)];
        const bool failedSomewhere = outcome.kind == Outcome::Kind::Failed || !outcome.videoFailure.isEmpty();
        if (outcome.kind == Outcome::Kind::UnderWay || (failedSomewhere && !outcome.deviceChecked))
            co_return;
        if (failedSomewhere && outcome.deviceGone) {
            _disconnected = true;
            _stopIndex = _settled;
            co_return;
        }
        switch (outcome.kind) {
        case Outcome::Kind::Skipped:
            break;
        case Outcome::Kind::Adopted:
            try {
                _manifest.set(outcome.key, outcome.name);
                _writer.changed();
                _writer.writeIfDue(_manifest);
            } catch (...) {
                // As any file-system failure of the skip steps, this ends the run.
                if (!_error)
                    _error = std::current_exception();
                _stopIndex = _settled;
                _stopStarting = true;
                co_return;
            }
            break;
        case Outcome::Kind::Copied:
            if (const std::optional<QString> failure = recordCopy(outcome)) {
                // The file stays under its final name; the next run adopts it.
                finishFailed(outcome, *failure);
                co_await checkFailures();
                continue;
            }
            break;
        case Outcome::Kind::Failed:
            _counts.errors << _request.assets.at(_settled).filename + QStringLiteral(": ") + outcome.failure;
            ++_counts.failed;
            break;
        case Outcome::Kind::InCloud:
            ++_counts.onlyInCloud;
            break;
        case Outcome::Kind::UnderWay:
            break;
        }
        if (outcome.kind == Outcome::Kind::Skipped || outcome.kind == Outcome::Kind::Adopted ||
            outcome.kind == Outcome::Kind::Copied) {
            if (const std::optional<QString> failure = recordVideo(outcome)) {
                finishFailed(outcome, *failure);
                co_await checkFailures();
                continue;
            }
            // One item, whichever of its files were new.
            if (!outcome.videoFailure.isEmpty()) {
                _counts.errors << fileNameOf(outcome.videoKey) + QStringLiteral(": ") + outcome.videoFailure;
                ++_counts.failed;
            } else if (outcome.kind == Outcome::Kind::Copied || outcome.video == Outcome::Video::Copied) {
                ++_counts.exported;
                if (outcome.converted)
                    ++_counts.converted;
            } else {
                ++_counts.skipped;
            }
            if (outcome.video == Outcome::Video::Copied)
                ++_counts.liveVideos;
        }
        if (outcome.existingJpg)
            ++_counts.existingJpg;
        report(_settled);
        if (--_keysUnderWay[outcome.key] == 0)
            _keysUnderWay.remove(outcome.key);
        ++_settled;
    }
}

std::optional<QString> ExportRun::recordVideo(const Outcome& outcome) {
    if (outcome.video != Outcome::Video::Copied && outcome.video != Outcome::Video::Adopted)
        return std::nullopt;
    return record(outcome.videoKey, outcome.videoName);
}

std::optional<QString> ExportRun::recordCopy(const Outcome& outcome) {
    return record(outcome.key, outcome.name);
}

std::optional<QString> ExportRun::record(const QString& key, const QString& name) {
    try {
        _manifest.set(key, name);
        _writer.changed();
        _writer.writeIfDue(_manifest);
        return std::nullopt;
    } catch (...) {
        return currentFailureText();
    }
}

void ExportRun::report(int index) {
    if (!_request.onProgress)
        return;
    try {
        _request.onProgress(progressOf(_counts, index + 1, _request.assets.at(index)));
    } catch (...) {
        // The caller's own failure ends the run, once the items under way are finished.
        if (!_error)
            _error = std::current_exception();
        _stopIndex = std::min(_stopIndex, index + 1);
        _stopStarting = true;
    }
}

QCoro::Task<> ExportRun::windDown() {
    _stopStarting = true;
    while (!_pool.idle()) {
        co_await _pool.jobEnded();
        co_await catchUp();
    }
    co_await catchUp();
    recordBeyondTheStop();
    if (_error || _disconnected) {
        // Whatever ends the run, what was recorded so far reaches the disk first.
        _writer.flushQuietly(_manifest);
        co_return;
    }
    try {
        _writer.flush(_manifest);
    } catch (...) {
        _error = std::current_exception();
    }
}

// Items that finished after the one that ended the run are not reported, but their files are
// there under their final names: they are recorded, so the next run skips them by record.
void ExportRun::recordBeyondTheStop() {
    for (int index = _settled; index < _total; ++index) {
        const Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
        if (outcome.kind == Outcome::Kind::Adopted || outcome.kind == Outcome::Kind::Copied) {
            _manifest.set(outcome.key, outcome.name);
            _writer.changed();
        }
        if (outcome.video == Outcome::Video::Adopted || outcome.video == Outcome::Video::Copied) {
            _manifest.set(outcome.videoKey, outcome.videoName);
            _writer.changed();
        }
    }
}

#include "export_run.h"

#include "exif_capture_time.h"
#include "export_destination.h"
#include "export_files.h"
#include "failure.h"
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

// Items with an identity are recorded under it; the others by device path, as before identities
// were kept.
QString recordKey(const PhotoAsset& asset) {
    return asset.uuid.isEmpty() ? asset.remotePath() : QStringLiteral("uuid:") + asset.uuid;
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
    // The renames that gave the recorded files their names reach the disk before the records:
    // after a power cut a record never names a file that is not there. One flush of the folder
    // covers every rename since the last write.
    export_files::flushFolder(_folder);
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
      _manifest(export_manifest::readManifest(_request.manifestFile)),
      _writer(_request.manifestFile, _request.folder), _pool(_request.conversionSlots),
      _outcomes(static_cast<std::size_t>(_total)), _stopIndex(_total) {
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
           ((needsConverter && !_pool.hasRoom()) || _keysUnderWay.contains(recordKey(asset)))) {
        co_await _pool.jobEnded();
        co_await catchUp();
    }
}

QCoro::Task<> ExportRun::startItem(int index) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    // Every item is named, skipped or not, so that names stay the same from run to run.
    const QString key = recordKey(asset);
    outcome.key = key;
    ++_keysUnderWay[key];
    const bool convertHeic = _request.convertHeic;
    const QString candidate = export_naming::exportFileName(asset.filename, convertHeic);
    outcome.name = nextFreeName(candidate, key);
    const bool itemIsHeic = isHeicItem(asset);

    // Skip by record: only a record made for this very item.
    if (const std::optional<ManifestRecord> recorded = takeRecordOf(asset)) {
        // A record naming anything but a file directly in this folder is not trusted.
        if (!export_naming::isPlainFileName(recorded->name) ||
            !recordFits(convertHeic, itemIsHeic, recorded->name)) {
            _manifest.remove(key);
            _writer.changed();
        } else if (export_files::status(platform::join(_request.folder, recorded->name)).nonEmptyFile()) {
            outcome.kind = Outcome::Kind::Skipped;
            outcome.existingJpg = convertHeic && itemIsHeic && !export_naming::isHeic(recorded->name);
            co_return;
        } else {
            _manifest.remove(key);
            _writer.changed();
        }
    }

    const bool converting = convertHeic && itemIsHeic;
    // A file no record explains (copied by hand, a lost manifest) is this item only when it is
    // the same length as the device file; otherwise it belongs to someone else and the item goes
    // under the next free name. A JPG made from HEIC is judged after the download.
    while (!converting) {
        const QString target = platform::join(_request.folder, outcome.name);
        const FileStatus existing = export_files::status(target);
        if (!existing.nonEmptyFile()) {
            if (existing.regular)
                export_files::removeFile(target);
            break;
        }
        QCoro::Task<> binding = bindDevice();
        co_await std::move(binding);
        if (outcome.deviceSize < 0) {
            QCoro::Task<qint64> sizing = _device.fileSize(asset.remotePath());
            std::optional<QString> failure;
            try {
                outcome.deviceSize = co_await std::move(sizing);
            } catch (...) {
                failure = currentFailureText();
            }
            if (failure) {
                finishFailed(outcome, *failure);
                co_await checkFailures();
                co_return;
            }
        }
        if (existing.size == outcome.deviceSize) {
            outcome.kind = Outcome::Kind::Adopted;
            co_return;
        }
        outcome.name = nextFreeName(candidate, key);
    }

    co_await copyItem(index, platform::join(_request.folder, outcome.name), converting);
}

QString ExportRun::nextFreeName(const QString& candidate, const QString& key) {
    QString name = _usedNames.unique(candidate);
    // A name the manifest records for another item is that item's file: taking it would make this
    // item adopt a photo that is not its own and never be copied.
    while (_manifest.recordedForAnother(name, key))
        name = _usedNames.unique(candidate);
    return name;
}

// The item's record. A record from before identities were kept names the item by device path
// alone; it still answers for the item at that path, and is taken over under the identity.
std::optional<ManifestRecord> ExportRun::takeRecordOf(const PhotoAsset& asset) {
    const QString key = recordKey(asset);
    if (std::optional<ManifestRecord> recorded = _manifest.record(key))
        return recorded;
    const QString path = asset.remotePath();
    if (key == path)
        return std::nullopt;
    std::optional<ManifestRecord> byPath = _manifest.record(path);
    if (!byPath || !byPath->path.isEmpty())
        return std::nullopt;
    byPath->path = path;
    _manifest.remove(path);
    _manifest.set(key, *byPath);
    _writer.changed();
    return byPath;
}

// Into a partial file, renamed to the final name only after the size check. A HEIC item to
// convert is downloaded here and converted by the pool.
QCoro::Task<> ExportRun::copyItem(int index, QString target, bool converting) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    QString partial = target + partialSuffix;
    const QString source = target + heicSourceSuffix;
    std::optional<QString> failure;
    try {
        QCoro::Task<> binding = bindDevice();
        co_await std::move(binding);
        export_files::removeFile(partial);
        if (converting) {
            export_files::removeFile(source);
            QCoro::Task<> copying = _device.downloadFile(asset.remotePath(), source);
            co_await std::move(copying);
            validateDownloadedFile(source, asset.filename);
            const qint64 bytes = export_files::status(source).size;
            outcome.deviceSize = bytes;
            if (!settleJpgName(outcome, source, export_naming::exportFileName(asset.filename, true))) {
                export_files::removeFile(source);
                outcome.kind = Outcome::Kind::Adopted;
                outcome.existingJpg = true;
                co_return;
            }
            target = platform::join(_request.folder, outcome.name);
            partial = target + partialSuffix;
            export_files::removeFile(partial);
            _pool.add([this, index, source, partial,
                       target] { return convertItem(this, index, source, partial, target); },
                      bytes);
            co_return;
        }
        QCoro::Task<> copying = _device.downloadFile(asset.remotePath(), partial);
        co_await std::move(copying);
        validateDownloadedFile(partial, asset.filename);
        outcome.deviceSize = export_files::status(partial).size;
        // One step that replaces whatever is at the final name, so the name never stands empty
        // and never holds anything but a checked copy, whose data is on the disk before it.
        export_files::flushFile(partial);
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, asset.filename);
        outcome.kind = Outcome::Kind::Copied;
    } catch (...) {
        failure = currentFailureText();
    }
    if (failure) {
        if (converting)
            export_files::removeFileQuietly(source);
        export_files::removeFileQuietly(partial);
        if (outcome.deviceSize < 0) {
            // How much room the item needs tells a full disk from the item's own failure.
            QCoro::Task<qint64> sizing = _device.fileSize(asset.remotePath());
            try {
                outcome.deviceSize = co_await std::move(sizing);
            } catch (...) {
                // The device may be gone; that is found out below.
            }
        }
        if (stopOnDestinationProblem(index))
            co_return;
        // The device is asked at once, before the next download is tried.
        finishFailed(outcome, *failure);
        co_await checkFailures();
    }
}

// A full, read-only or vanished destination fails every item from here on: the run stops at once
// with one message about the folder, and the item that met it is not reported (nor recorded).
bool ExportRun::stopOnDestinationProblem(int index) {
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    const std::optional<QString> message = export_destination::problem(_request.folder, outcome.deviceSize);
    if (!message)
        return false;
    outcome.kind = Outcome::Kind::Failed;
    outcome.deviceChecked = true;
    if (!_error)
        _error = std::make_exception_ptr(AppException(*message));
    _stopIndex = std::min(_stopIndex, index);
    _stopStarting = true;
    return true;
}

// A JPG already at the item's name that no record explains is this item's, made from this very
// HEIC, only when it was taken at the same moment (its EXIF capture time with sub-seconds);
// a camera's own IMG_1234.JPG is not, and the item then goes under the next free name. False when
// the JPG there is the item's own.
bool ExportRun::settleJpgName(Outcome& outcome, const QString& source, const QString& candidate) {
    std::optional<std::optional<QString>> heicTime;
    for (;;) {
        const QString target = platform::join(_request.folder, outcome.name);
        const FileStatus existing = export_files::status(target);
        if (!existing.nonEmptyFile()) {
            if (existing.regular)
                export_files::removeFile(target);
            return true;
        }
        if (!heicTime)
            heicTime = exif_capture_time::ofFile(source);
        if (*heicTime && exif_capture_time::ofFile(target) == *heicTime)
            return false;
        outcome.name = nextFreeName(candidate, outcome.key);
    }
}

QCoro::Task<> ExportRun::convertItem(ExportRun* run, int index, QString source, QString partial,
                                     QString target) {
    const QString deviceFileName = run->_request.assets.at(index).filename;
    std::optional<QString> failure;
    try {
        co_await run->_converter.convertToJpeg(partial, source);
        export_files::removeFile(source);
        export_files::flushFile(partial);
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

// Every copy of the run names one device: the one whose library listed the items, or, for a list
// that does not say, the one attached when the first copy starts. Another iPhone attached
// meanwhile never answers for it.
QCoro::Task<> ExportRun::bindDevice() {
    if (_deviceBound)
        co_return;
    _deviceBound = true;
    for (const PhotoAsset& asset : std::as_const(_request.assets)) {
        if (!asset.deviceId.isEmpty()) {
            _device = _device.forDevice(asset.deviceId);
            co_return;
        }
    }
    QCoro::Task<std::optional<QString>> detecting = _device.detectIphone();
    if (const std::optional<QString> attached = co_await std::move(detecting))
        _device = _device.forDevice(*attached);
}

void ExportRun::conversionEnded(int index, std::optional<QString> failure) {
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    if (failure) {
        if (!stopOnDestinationProblem(index))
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
        if (!_deviceGone) {
            QCoro::Task<bool> asking = _device.isAttached();
            _deviceGone = !(co_await std::move(asking));
        }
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
        if (outcome.kind == Outcome::Kind::UnderWay ||
            (outcome.kind == Outcome::Kind::Failed && !outcome.deviceChecked))
            co_return;
        if (outcome.kind == Outcome::Kind::Failed && outcome.deviceGone) {
            _disconnected = true;
            _stopIndex = _settled;
            co_return;
        }
        switch (outcome.kind) {
        case Outcome::Kind::Skipped:
            ++_counts.skipped;
            break;
        case Outcome::Kind::Adopted:
            try {
                record(outcome);
                _writer.writeIfDue(_manifest);
            } catch (...) {
                // As any file-system failure of the skip steps, this ends the run.
                if (!_error)
                    _error = std::current_exception();
                _stopIndex = _settled;
                _stopStarting = true;
                co_return;
            }
            ++_counts.skipped;
            break;
        case Outcome::Kind::Copied:
            if (const std::optional<QString> failure = recordCopy(outcome)) {
                // The file stays under its final name; the next run adopts it.
                finishFailed(outcome, *failure);
                co_await checkFailures();
                continue;
            }
            ++_counts.exported;
            if (outcome.converted)
                ++_counts.converted;
            break;
        case Outcome::Kind::Failed:
            _counts.errors << _request.assets.at(_settled).filename + QStringLiteral(": ") + outcome.failure;
            ++_counts.failed;
            break;
        case Outcome::Kind::UnderWay:
            break;
        }
        if (outcome.existingJpg)
            ++_counts.existingJpg;
        report(_settled);
        if (--_keysUnderWay[outcome.key] == 0)
            _keysUnderWay.remove(outcome.key);
        ++_settled;
    }
}

void ExportRun::record(const Outcome& outcome) {
    const PhotoAsset& asset = _request.assets.at(static_cast<int>(&outcome - _outcomes.data()));
    ManifestRecord entry;
    entry.name = outcome.name;
    if (outcome.key != asset.remotePath()) {
        entry.path = asset.remotePath();
        entry.size = outcome.deviceSize;
    }
    _manifest.set(outcome.key, entry);
    _writer.changed();
}

std::optional<QString> ExportRun::recordCopy(const Outcome& outcome) {
    try {
        record(outcome);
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
            record(outcome);
        }
    }
}

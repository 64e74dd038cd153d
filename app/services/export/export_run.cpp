#include "export_run.h"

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
    QString name = _usedNames.unique(candidate);
    // A name the manifest records for another item is that item's file: taking it would make this
    // item adopt a photo that is not its own and never be copied.
    while (_manifest.recordedForAnother(name, key))
        name = _usedNames.unique(candidate);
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
            co_return;
        } else {
            _manifest.remove(key);
            _writer.changed();
        }
    }

    // Skip by existing file: the name alone decides.
    const FileStatus existing = export_files::status(target);
    if (existing.nonEmptyFile()) {
        outcome.kind = Outcome::Kind::Adopted;
        outcome.existingJpg = convertHeic && itemIsHeic && !export_naming::isHeic(name);
        co_return;
    }
    if (existing.regular)
        export_files::removeFile(target);

    co_await copyItem(index, target, convertHeic && itemIsHeic);
}

// Into a partial file, renamed to the final name only after the size check. A HEIC item to
// convert is downloaded here and converted by the pool.
QCoro::Task<> ExportRun::copyItem(int index, QString target, bool converting) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    const QString partial = target + partialSuffix;
    const QString source = target + heicSourceSuffix;
    std::optional<QString> failure;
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
        // One step that replaces whatever is at the final name, so the name never stands empty
        // and never holds anything but a checked copy.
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

std::optional<QString> ExportRun::recordCopy(const Outcome& outcome) {
    try {
        _manifest.set(outcome.key, outcome.name);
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
    }
}

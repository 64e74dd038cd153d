#include "export_run.h"

#include "exif_capture_time.h"
#include "export_destination.h"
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
    progress.edits = counts.edits;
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

QString folderOf(const QString& devicePath) {
    const qsizetype slash = devicePath.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? devicePath.left(slash) : QStringLiteral("/");
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The name the device itself gives an edited copy, made from the item's saved name: "IMG_0001.HEIC"
// gives "IMG_E0001" + extension, a numbered "IMG_0001 (2).HEIC" gives "IMG_E0001 (2)"; a name
// without an underscore gets "E_" in front.
QString editNameFor(const QString& itemName, const QString& extension) {
    const qsizetype slash = itemName.lastIndexOf(QLatin1Char('/'));
    const QString folder = itemName.left(slash + 1);
    const QString stem = withoutExtension(itemName.mid(slash + 1));
    const qsizetype underscore = stem.indexOf(QLatin1Char('_'));
    const QString edited = underscore > 0
                               ? stem.left(underscore + 1) + QLatin1Char('E') + stem.mid(underscore + 1)
                               : QStringLiteral("E_") + stem;
    return folder + edited + extension;
}

// Where the device keeps the edits of an item: one folder per item under the mutations of its
// device folder, named after its file name without the extension.
QString mutationsFolderOf(const PhotoAsset& asset) {
    return QStringLiteral("/PhotoData/Mutations") + folderOf(asset.remotePath());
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

// Items with an identity are recorded under it; the others by device path, as before identities
// were kept.
QString recordKey(const PhotoAsset& asset) {
    return asset.uuid.isEmpty() ? asset.remotePath() : QStringLiteral("uuid:") + asset.uuid;
}

// A Live Photo's video is recorded under its photo's identity with its own suffix, or by its
// device path where the item has no identity.
QString videoRecordKey(const PhotoAsset& asset) {
    return asset.uuid.isEmpty() ? asset.liveVideoPath()
                                : QStringLiteral("uuid:") + asset.uuid + QStringLiteral("/live-video");
}

// Judged on the safe name, the one the export name is made from, so that an item saved under a
// ".JPG" name is always one that went through the converter.
bool isHeicItem(const PhotoAsset& asset) {
    return export_naming::isHeic(export_naming::safeFileName(asset.savedName()));
}

} // namespace

// Reads the failure in flight; only inside a catch block.
ExportRun::DeviceCallFailure ExportRun::DeviceCallFailure::current() {
    DeviceCallFailure failure;
    failure.text = currentFailureText();
    try {
        throw;
    } catch (const DeviceAccessRefused& refusal) {
        failure.refused = refusal.access();
    } catch (const DeviceFileNotFound&) {
        failure.notFound = true;
    } catch (...) {
    }
    return failure;
}

namespace {} // namespace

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
    for (const QString& subfolder : std::as_const(_subfolders)) {
        // A month folder's entry is in its year folder.
        const QString parent = export_naming::subfolderOf(subfolder);
        if (!parent.isEmpty())
            export_files::flushFolder(platform::join(_folder, parent));
        export_files::flushFolder(platform::join(_folder, subfolder));
    }
    _subfolders.clear();
    export_manifest::writeManifest(_file, manifest);
    _pending = 0;
}

void validateDownloadedFile(const QString& path, const QString& deviceFileName) {
    const FileStatus found = export_files::status(path);
    if (!found.exists)
        throw AppException(platform::copyMissingText(deviceFileName));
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
        QCoro::Task<> binding = bindDevice();
        co_await std::move(binding);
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
    const QString candidate = candidateName(asset, _request.convertHeic);
    // A photo saved under a ".MOV" name could not have its video beside it.
    if (asset.isLivePhoto() && videoNameFor(candidate).compare(candidate, Qt::CaseInsensitive) != 0) {
        Outcome::Companion video;
        video.kind = Outcome::Companion::Kind::LiveVideo;
        video.devicePath = asset.liveVideoPath();
        video.key = videoRecordKey(asset);
        outcome.companions.push_back(video);
    }
    pickName(outcome, candidate);
    QCoro::Task<> photo = placePhoto(index, candidate);
    co_await std::move(photo);

    // The companions go with an item that is there or on its way; an item that failed or is kept
    // only in iCloud has none to go with.
    const auto itemThere = [&] {
        return !_stopStarting && outcome.kind != Outcome::Kind::Failed &&
               outcome.kind != Outcome::Kind::InCloud;
    };
    if (_request.includeEdits && itemThere()) {
        QCoro::Task<> finding = findEdits(index);
        co_await std::move(finding);
    }
    for (std::size_t which = 0; which < outcome.companions.size() && itemThere(); ++which) {
        QCoro::Task<> companion = copyCompanion(index, which);
        co_await std::move(companion);
    }
}

QString ExportRun::candidateName(const PhotoAsset& asset, bool convertHeic) const {
    const QString name = export_naming::exportFileName(asset.savedName(), convertHeic);
    // Kept by date, the item's place is its date subfolder: names are unique there, and records
    // hold the place relative to the destination.
    if (_request.dateFolders)
        return export_naming::dateFolderOf(asset.capturedAt) + QLatin1Char('/') + name;
    return name;
}

void ExportRun::pickName(Outcome& outcome, const QString& candidate) {
    for (;;) {
        const QString name = nextFreeName(candidate, outcome.key);
        if (!outcome.companions.empty() &&
            outcome.companions.front().kind == Outcome::Companion::Kind::LiveVideo) {
            Outcome::Companion& live = outcome.companions.front();
            const QString video = videoNameFor(name);
            if (_usedNames.isTaken(video) || _manifest.recordedForAnother(video, live.key))
                continue;
            _usedNames.reserve(video);
            live.name = video;
        }
        outcome.name = name;
        return;
    }
}

QCoro::Task<> ExportRun::placePhoto(int index, QString candidate) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    const QString& key = outcome.key;
    const bool convertHeic = _request.convertHeic;
    const bool itemIsHeic = isHeicItem(asset);

    // Skip by record: only a record made for this very item, whose file is still the one it wrote.
    if (const std::optional<ManifestRecord> recorded = _manifest.record(key)) {
        // A record naming anything but a file directly in this folder or in one of its date
        // subfolders is not trusted.
        const bool trusted = export_naming::isRecordedName(recorded->name) &&
                             recordFits(convertHeic, itemIsHeic, recorded->name);
        const FileStatus there =
            trusted ? export_files::status(platform::join(_request.folder, recorded->name)) : FileStatus{};
        if (there.nonEmptyFile() && stillRecordedFile(*recorded, there.size, itemIsHeic)) {
            outcome.kind = Outcome::Kind::Skipped;
            // Saved before in another place (the folder kept flat, or by date before): it stays
            // where it is.
            outcome.elsewhere =
                export_naming::subfolderOf(recorded->name) != export_naming::subfolderOf(candidate);
            outcome.existingJpg = convertHeic && itemIsHeic && !export_naming::isHeic(recorded->name);
            if (recorded->written < 0 && !recorded->path.isEmpty()) {
                // A record from before written sizes were kept: from now on it holds this one.
                ManifestRecord grown = *recorded;
                grown.written = there.size;
                _manifest.set(key, grown);
                _writer.changed();
            }
            co_return;
        }
        // Another file under the recorded name (saved over, another drive at this path, a restore
        // of another backup) is someone else's: it is left alone, and the item is copied again.
        _manifest.remove(key);
        _writer.changed();
    }

    const bool converting = convertHeic && itemIsHeic;
    // A record by device path alone is taken over only as a file no record explains would be
    // adopted: with the device file's length, or for a JPG made from HEIC its capture moment, once
    // downloaded. Otherwise its file is left as it is, and the item goes under the next free name
    // (the record keeps that name from being offered).
    if (const std::optional<ManifestRecord> firstForm = firstFormRecordOf(asset)) {
        const bool trusted = export_naming::isRecordedName(firstForm->name) &&
                             recordFits(convertHeic, itemIsHeic, firstForm->name);
        const FileStatus there =
            trusted ? export_files::status(platform::join(_request.folder, firstForm->name)) : FileStatus{};
        if (there.nonEmptyFile() && converting) {
            outcome.firstFormName = firstForm->name;
        } else if (there.nonEmptyFile()) {
            QCoro::Task<bool> sizing = learnDeviceSize(index);
            if (!(co_await std::move(sizing)))
                co_return;
            if (there.size == outcome.deviceSize) {
                adoptFileAt(outcome, firstForm->name);
                outcome.takesOverFirstForm = true;
                co_return;
            }
        }
    }
    // The item in its own form, saved before in the other place the folder may keep it (at its top,
    // or in the item's date folder) by a run that another run since recorded in another form (a
    // JPG made from it): with the device file's length it is the item's, and stays where it is.
    if (!converting) {
        const QString flat = export_naming::exportFileName(asset.savedName(), false);
        const QString other = _request.dateFolders
                                  ? flat
                                  : export_naming::dateFolderOf(asset.capturedAt) + QLatin1Char('/') + flat;
        const FileStatus there = !_manifest.recordedForAnother(other, key)
                                     ? export_files::status(platform::join(_request.folder, other))
                                     : FileStatus{};
        if (there.nonEmptyFile()) {
            QCoro::Task<bool> sizing = learnDeviceSize(index);
            if (!(co_await std::move(sizing)))
                co_return;
            if (there.size == outcome.deviceSize) {
                adoptFileAt(outcome, other);
                outcome.elsewhere = true;
                co_return;
            }
        }
    }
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
        QCoro::Task<bool> sizing = learnDeviceSize(index);
        if (!(co_await std::move(sizing)))
            co_return;
        if (existing.size == outcome.deviceSize) {
            outcome.kind = Outcome::Kind::Adopted;
            co_return;
        }
        pickName(outcome, candidate);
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

// A record from before identities were kept names an item by device path alone: it may be another
// iPhone's, since device paths repeat on every new or reset iPhone. None for an item recorded by
// path anyway (it has no identity).
std::optional<ManifestRecord> ExportRun::firstFormRecordOf(const PhotoAsset& asset) const {
    const QString path = asset.remotePath();
    if (recordKey(asset) == path)
        return std::nullopt;
    std::optional<ManifestRecord> byPath = _manifest.record(path);
    if (!byPath || !byPath->path.isEmpty())
        return std::nullopt;
    return byPath;
}

QCoro::Task<bool> ExportRun::learnDeviceSize(int index) {
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    if (outcome.deviceSize >= 0)
        co_return true;
    QCoro::Task<qint64> sizing = _device.fileSize(_request.assets.at(index).remotePath());
    std::optional<DeviceCallFailure> failure;
    try {
        outcome.deviceSize = co_await std::move(sizing);
    } catch (...) {
        failure = DeviceCallFailure::current();
    }
    if (!failure)
        co_return true;
    // Whatever it was, a file in the folder is not known to be this item's: nothing is adopted.
    if (!settleRefusedOrNotFound(index, *failure))
        finishFailed(outcome, failure->text);
    co_await checkFailures();
    co_return false;
}

void ExportRun::adoptFileAt(Outcome& outcome, const QString& name) {
    outcome.name = name;
    _usedNames.reserve(name);
    outcome.kind = Outcome::Kind::Adopted;
}

// Into a partial file, renamed to the final name only after the size check. A HEIC item to
// convert is downloaded here and converted by the pool.
QCoro::Task<> ExportRun::copyItem(int index, QString target, bool converting) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    QString partial = target + partialSuffix;
    const QString source = target + heicSourceSuffix;
    std::optional<DeviceCallFailure> failure;
    try {
        makeSubfolderOf(outcome.name);
        export_files::removeFile(partial);
        if (converting) {
            export_files::removeFile(source);
            QCoro::Task<> copying = _device.downloadFile(asset.remotePath(), source);
            co_await std::move(copying);
            validateDownloadedFile(source, asset.filename);
            const qint64 bytes = export_files::status(source).size;
            outcome.deviceSize = bytes;
            if (!outcome.firstFormName.isEmpty() &&
                sameCaptureMoment(source, platform::join(_request.folder, outcome.firstFormName))) {
                export_files::removeFile(source);
                adoptFileAt(outcome, outcome.firstFormName);
                outcome.takesOverFirstForm = true;
                outcome.existingJpg = true;
                co_return;
            }
            if (!settleJpgName(outcome, source, candidateName(asset, true))) {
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
        stampCaptureMoment(partial, asset.capturedAt);
        // One step that replaces whatever is at the final name, so the name never stands empty
        // and never holds anything but a checked copy, whose data is on the disk before it.
        export_files::flushFile(partial);
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, asset.filename);
        outcome.kind = Outcome::Kind::Copied;
    } catch (...) {
        failure = DeviceCallFailure::current();
    }
    if (failure) {
        export_files::removeFileQuietly(source);
        export_files::removeFileQuietly(partial);
        if (settleRefusedOrNotFound(index, *failure)) {
            co_await checkFailures();
            co_return;
        }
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
        finishFailed(outcome, failure->text);
        co_await checkFailures();
    }
}

QCoro::Task<std::optional<QSet<QString>>> ExportRun::listedNames(QString folder) {
    if (!_deviceFolders.contains(folder)) {
        // A failure reaches the caller and is not kept: the next item asks again.
        QCoro::Task<std::optional<QStringList>> listing = _device.listFolder(folder);
        const std::optional<QStringList> names = co_await std::move(listing);
        _deviceFolders.insert(
            folder, names ? std::optional<QSet<QString>>(QSet<QString>(names->cbegin(), names->cend()))
                          : std::nullopt);
    }
    co_return _deviceFolders.value(folder);
}

QCoro::Task<bool> ExportRun::deviceHolds(QString devicePath) {
    std::optional<QSet<QString>> names;
    try {
        QCoro::Task<std::optional<QSet<QString>>> listing = listedNames(folderOf(devicePath));
        names = co_await std::move(listing);
    } catch (...) {
        co_return true; // not known: the copy finds out
    }
    co_return !names || names->contains(fileNameOf(devicePath));
}

// An item edited on the device keeps its rendered edit as "FullSizeRender" with the extension of
// what it is (a photo, or a video: an edited video, or an edited Live Photo's motion) in its own
// folder among the mutations. The mutations of a device folder are listed once per run, so an
// item without an edit costs no device call of its own. Each edit is recorded under the item's
// identity and the render's size: an item edited again later gets its new edit as a new file,
// and an unchanged edit is never copied twice. A folder the device does not have holds no edit;
// one that could not be listed fails the item.
QCoro::Task<> ExportRun::findEdits(int index) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    const QString mutations = mutationsFolderOf(asset);
    const QString stem = withoutExtension(asset.filename);
    const QString adjustments = mutations + QLatin1Char('/') + stem + QStringLiteral("/Adjustments");
    std::optional<QSet<QString>> names;
    std::optional<DeviceCallFailure> listingFailure;
    try {
        QCoro::Task<std::optional<QSet<QString>>> listing = listedNames(mutations);
        const std::optional<QSet<QString>> edited = co_await std::move(listing);
        if (edited && edited->contains(stem)) {
            QCoro::Task<std::optional<QSet<QString>>> renders = listedNames(adjustments);
            names = co_await std::move(renders);
        }
    } catch (...) {
        listingFailure = DeviceCallFailure::current();
    }
    if (listingFailure && listingFailure->refused) {
        stopOnRefusal(index, *listingFailure->refused);
        co_return;
    }
    if (listingFailure) {
        // Only a folder the device does not have means no edit: an edit that could not be looked
        // for fails the item, so that the run says so and the next one looks again.
        Outcome::Companion unknown;
        unknown.kind = Outcome::Companion::Kind::Edit;
        unknown.devicePath = mutations + QLatin1Char('/') + stem;
        unknown.failure =
            QStringLiteral("No se pudo comprobar si tiene una edición en el iPhone: ") + listingFailure->text;
        _uncheckedFailures << index;
        outcome.companions.push_back(unknown);
        co_await checkFailures();
        co_return;
    }
    if (!names)
        co_return;
    QStringList found;
    for (const QString& name : *names) {
        if (name.startsWith(QStringLiteral("FullSizeRender."), Qt::CaseInsensitive) &&
            export_naming::isPlainFileName(name))
            found << name;
    }
    found.sort(Qt::CaseInsensitive);
    // The item's name in the folder: the recorded one for an item skipped by its record.
    QString itemName = outcome.name;
    if (outcome.kind == Outcome::Kind::Skipped) {
        if (const std::optional<ManifestRecord> recorded = _manifest.record(outcome.key))
            itemName = recorded->name;
    }
    std::vector<Outcome::Companion> edits;
    for (const QString& name : std::as_const(found)) {
        const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.'))).toUpper();
        const bool motion = extension == QStringLiteral(".MOV") || extension == QStringLiteral(".MP4");
        Outcome::Companion edit;
        // A photo's edited motion is its Live Photo's; a video's is the edit itself.
        edit.kind = motion && asset.kind == PhotoAsset::kindPhoto ? Outcome::Companion::Kind::EditMotion
                                                                  : Outcome::Companion::Kind::Edit;
        edit.devicePath = adjustments + QLatin1Char('/') + name;
        edit.heic = export_naming::isHeic(name);
        std::optional<DeviceCallFailure> failure;
        try {
            QCoro::Task<FileSizeAndTime> asking = _device.fileAttributes(edit.devicePath);
            const FileSizeAndTime attributes = co_await std::move(asking);
            edit.size = attributes.size;
            // Known by the render's size, which a restore to another iPhone keeps (its time does
            // not): an unchanged edit is never copied twice, an edit made again is a new file.
            const QString own =
                (edit.kind == Outcome::Companion::Kind::EditMotion ? QStringLiteral("/edit-motion/")
                                                                   : QStringLiteral("/edit/")) +
                QStringLiteral("bytes-") + QString::number(attributes.size);
            edit.key =
                asset.uuid.isEmpty() ? edit.devicePath + own : QStringLiteral("uuid:") + asset.uuid + own;
        } catch (...) {
            failure = DeviceCallFailure::current();
        }
        if (failure && failure->refused) {
            stopOnRefusal(index, *failure->refused);
            co_return;
        }
        // Gone since the listing: nothing to copy.
        if (failure && failure->notFound)
            continue;
        if (failure) {
            edit.failure = failure->text;
            _uncheckedFailures << index;
            outcome.companions.push_back(edit);
            co_await checkFailures();
            continue;
        }
        // Named after the item's saved name; the edited motion beside the edited photo's name.
        const auto photoEdit =
            std::find_if(edits.cbegin(), edits.cend(), [](const Outcome::Companion& companion) {
                return companion.kind == Outcome::Companion::Kind::Edit;
            });
        const bool converting = _request.convertHeic && edit.heic;
        edit.name = edit.kind == Outcome::Companion::Kind::EditMotion && photoEdit != edits.cend()
                        ? videoNameFor(photoEdit->name)
                        : editNameFor(itemName, converting ? QStringLiteral(".JPG") : extension);
        edits.push_back(edit);
    }
    for (Outcome::Companion& edit : edits)
        outcome.companions.push_back(std::move(edit));
}

// Edits were once recorded under the render's time: such a record of the same render (the same
// device path and size) is the edit's, and goes under its present key.
void ExportRun::takeOverEarlierEditRecord(const Outcome::Companion& edit) {
    if (_manifest.record(edit.key))
        return;
    if (!_editKeysBySlot) {
        // Indexed once per run: the manifest may hold a hundred thousand records.
        _editKeysBySlot.emplace();
        for (const auto& entry : _manifest.entries()) {
            const QString& key = entry.first;
            if (key.contains(QStringLiteral("/edit/")) || key.contains(QStringLiteral("/edit-motion/")))
                (*_editKeysBySlot)[key.left(key.lastIndexOf(QLatin1Char('/')) + 1)] << key;
        }
    }
    const QString slot = edit.key.left(edit.key.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QString& key : _editKeysBySlot->value(slot)) {
        const std::optional<ManifestRecord> earlier = _manifest.record(key);
        if (!earlier || earlier->path != edit.devicePath || earlier->size != edit.size)
            continue;
        _manifest.remove(key);
        _manifest.set(edit.key, *earlier);
        _writer.changed();
        return;
    }
}

// Under the same rules as the item: skipped by its record, adopted when a file of its name is
// known to be this one, else copied into a partial file (a HEIC edit to convert made into a JPG
// there), flushed and renamed once whole. A Live Photo video the device does not hold is no
// failure: the photo goes alone.
QCoro::Task<> ExportRun::copyCompanion(int index, std::size_t which) {
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome::Companion& companion = _outcomes[static_cast<std::size_t>(index)].companions[which];
    if (companion.key.isEmpty() || !companion.failure.isEmpty())
        co_return;
    const QString devicePath = companion.devicePath;
    const bool converting = _request.convertHeic && companion.heic;
    if (companion.kind != Outcome::Companion::Kind::LiveVideo)
        takeOverEarlierEditRecord(companion);
    if (const std::optional<ManifestRecord> recorded = _manifest.record(companion.key)) {
        const FileStatus there = export_naming::isRecordedName(recorded->name) &&
                                         recordFits(_request.convertHeic, companion.heic, recorded->name)
                                     ? export_files::status(platform::join(_request.folder, recorded->name))
                                     : FileStatus{};
        if (there.nonEmptyFile() && stillRecordedFile(*recorded, there.size, companion.heic)) {
            companion.name = recorded->name;
            _usedNames.reserve(recorded->name);
            companion.state = Outcome::Companion::State::Skipped;
            if (recorded->written < 0 && !recorded->path.isEmpty()) {
                ManifestRecord grown = *recorded;
                grown.written = there.size;
                _manifest.set(companion.key, grown);
                _writer.changed();
            }
            co_return;
        }
        _manifest.remove(companion.key);
        _writer.changed();
    }
    if (companion.kind == Outcome::Companion::Kind::LiveVideo) {
        QCoro::Task<bool> lookup = deviceHolds(devicePath);
        if (!(co_await std::move(lookup)))
            co_return;
    }
    // An edit's name is its own, not reserved with the item's; a video's was reserved with it.
    const QString candidate = companion.name;
    if (companion.kind != Outcome::Companion::Kind::LiveVideo)
        companion.name = nextFreeName(candidate, companion.key);

    const QString deviceFileName = fileNameOf(devicePath);
    std::optional<DeviceCallFailure> failure;
    QString partial;
    QString source;
    try {
        makeSubfolderOf(companion.name);
        QString target;
        if (converting) {
            source = platform::join(_request.folder, companion.name) + heicSourceSuffix;
            export_files::removeFile(source);
            QCoro::Task<> download = _device.downloadFile(devicePath, source);
            co_await std::move(download);
            validateDownloadedFile(source, deviceFileName);
            companion.size = export_files::status(source).size;
        }
        for (;;) {
            target = platform::join(_request.folder, companion.name);
            const FileStatus existing = export_files::status(target);
            if (!existing.nonEmptyFile()) {
                if (existing.regular)
                    export_files::removeFile(target);
                break;
            }
            if (converting) {
                // A JPG made from this very edit carries its capture time.
                const std::optional<QString> heicTime = exif_capture_time::ofFile(source);
                if (heicTime && exif_capture_time::ofFile(target) == heicTime) {
                    export_files::removeFile(source);
                    source.clear();
                    companion.state = Outcome::Companion::State::Adopted;
                    co_return;
                }
            } else {
                if (companion.size < 0) {
                    QCoro::Task<qint64> sizing = _device.fileSize(devicePath);
                    companion.size = co_await std::move(sizing);
                }
                if (existing.size == companion.size) {
                    companion.state = Outcome::Companion::State::Adopted;
                    co_return;
                }
            }
            // Someone else's file of that name: the companion goes under the next free one.
            companion.name = nextFreeName(candidate, companion.key);
        }
        partial = target + partialSuffix;
        export_files::removeFile(partial);
        if (converting) {
            co_await _converter.convertToJpeg(partial, source);
            export_files::removeFile(source);
            source.clear();
        } else {
            QCoro::Task<> download = _device.downloadFile(devicePath, partial);
            co_await std::move(download);
            validateDownloadedFile(partial, deviceFileName);
            companion.size = export_files::status(partial).size;
        }
        stampCaptureMoment(partial, asset.capturedAt);
        export_files::flushFile(partial);
        export_files::renameFile(partial, target);
        validateDownloadedFile(target, deviceFileName);
        companion.state = Outcome::Companion::State::Copied;
    } catch (...) {
        failure = DeviceCallFailure::current();
    }
    if (!source.isEmpty())
        export_files::removeFileQuietly(source);
    if (!partial.isEmpty() && companion.state != Outcome::Companion::State::Copied)
        export_files::removeFileQuietly(partial);
    // Gone from the device since the folder was listed: the item goes alone.
    if (failure && failure->notFound)
        co_return;
    if (failure && failure->refused) {
        stopOnRefusal(index, *failure->refused);
        co_return;
    }
    if (failure) {
        if (stopOnDestinationProblem(index))
            co_return;
        _outcomes[static_cast<std::size_t>(index)].companions[which].failure = failure->text;
        _uncheckedFailures << index;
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

void ExportRun::stopOnRefusal(int index, DeviceAccess access) {
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    outcome.kind = Outcome::Kind::Failed;
    outcome.deviceChecked = true;
    if (!_error)
        _error = std::make_exception_ptr(IPhoneRefusedException(access == DeviceAccess::Locked));
    _stopIndex = std::min(_stopIndex, index);
    _stopStarting = true;
}

bool ExportRun::settleRefusedOrNotFound(int index, const DeviceCallFailure& failure) {
    if (failure.refused) {
        stopOnRefusal(index, *failure.refused);
        return true;
    }
    if (!failure.notFound)
        return false;
    const PhotoAsset& asset = _request.assets.at(index);
    Outcome& outcome = _outcomes[static_cast<std::size_t>(index)];
    if (asset.onlyInCloud) {
        // Neither copied nor a failure, and no reason to ask for the device.
        outcome.kind = Outcome::Kind::InCloud;
        return true;
    }
    // A file the library says is on the iPhone, or a library that does not say: not copied, so
    // the run must not end as if it were, and the next run tries it again.
    finishFailed(outcome, QStringLiteral("El iPhone no encontró ") + asset.savedName() + QLatin1Char('.'));
    outcome.failureNamesFile = true;
    return true;
}

// A JPG already at the item's name that no record explains is this item's, made from this very
// HEIC, only when it was taken at the same moment (its EXIF capture time with sub-seconds);
// a camera's own IMG_1234.JPG is not, and the item then goes under the next free name. False when
// the JPG there is the item's own.
bool ExportRun::settleJpgName(Outcome& outcome, const QString& source, const QString& candidate) {
    for (;;) {
        const QString target = platform::join(_request.folder, outcome.name);
        const FileStatus existing = export_files::status(target);
        if (!existing.nonEmptyFile()) {
            if (existing.regular)
                export_files::removeFile(target);
            return true;
        }
        if (sameCaptureMoment(source, target))
            return false;
        pickName(outcome, candidate);
    }
}

bool ExportRun::sameCaptureMoment(const QString& heic, const QString& jpg) {
    const std::optional<QString> moment = exif_capture_time::ofFile(heic);
    return moment && exif_capture_time::ofFile(jpg) == moment;
}

QCoro::Task<> ExportRun::convertItem(ExportRun* run, int index, QString source, QString partial,
                                     QString target) {
    const QString deviceFileName = run->_request.assets.at(index).filename;
    std::optional<QString> failure;
    try {
        co_await run->_converter.convertToJpeg(partial, source);
        stampCaptureMoment(partial, run->_request.assets.at(index).capturedAt);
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

// Every device call of the run (copies, sizes, folder listings, the presence check after a failure)
// names one device, bound before the first item: the one whose library listed the items, or, for
// a list that does not say, the one attached when the run starts. Another iPhone attached
// meanwhile never answers for it.
QCoro::Task<> ExportRun::bindDevice() {
    if (_total == 0)
        co_return;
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

void ExportRun::makeSubfolderOf(const QString& name) {
    const QString subfolder = export_naming::subfolderOf(name);
    if (subfolder.isEmpty())
        return;
    export_files::createFolder(platform::join(_request.folder, subfolder));
    _writer.renamedIn(subfolder);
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
        const bool companionFailed =
            std::any_of(outcome.companions.cbegin(), outcome.companions.cend(),
                        [](const Outcome::Companion& companion) { return !companion.failure.isEmpty(); });
        const bool failedSomewhere = outcome.kind == Outcome::Kind::Failed || companionFailed;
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
            _counts.errors << (outcome.failureNamesFile ? outcome.failure
                                                        : _request.assets.at(_settled).savedName() +
                                                              QStringLiteral(": ") + outcome.failure);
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
            if (const std::optional<QString> failure = recordCompanions(outcome)) {
                finishFailed(outcome, *failure);
                co_await checkFailures();
                continue;
            }
            using Companion = Outcome::Companion;
            bool companionCopied = false;
            bool editCopied = false;
            for (const Companion& companion : outcome.companions) {
                if (!companion.failure.isEmpty())
                    _counts.errors << fileNameOf(companion.devicePath) + QStringLiteral(": ") +
                                          companion.failure;
                if (companion.state != Companion::State::Copied)
                    continue;
                companionCopied = true;
                if (companion.kind == Companion::Kind::LiveVideo)
                    ++_counts.liveVideos;
                else
                    editCopied = true;
            }
            if (editCopied)
                ++_counts.edits;
            // One item, whichever of its files were new.
            if (companionFailed) {
                ++_counts.failed;
            } else if (outcome.kind == Outcome::Kind::Copied || companionCopied) {
                ++_counts.exported;
                if (outcome.converted)
                    ++_counts.converted;
            } else {
                ++_counts.skipped;
            }
        }
        if (outcome.existingJpg)
            ++_counts.existingJpg;
        if (outcome.elsewhere)
            ++_counts.keptInPlace;
        report(_settled);
        if (--_keysUnderWay[outcome.key] == 0)
            _keysUnderWay.remove(outcome.key);
        ++_settled;
    }
}

// A file's record under its key; a key that is not the device path (an identity) keeps the path
// and the device's size beside the name.
void ExportRun::setRecord(const QString& key, const QString& name, const QString& devicePath,
                          qint64 deviceSize) {
    ManifestRecord entry;
    entry.name = name;
    // An item without an identity keeps the first form, the name alone under its device path, as
    // every reader of manifests knows it.
    if (key != devicePath) {
        entry.path = devicePath;
        entry.size = deviceSize;
        const FileStatus saved = export_files::status(platform::join(_request.folder, name));
        entry.written = saved.regular ? saved.size : -1;
    }
    _manifest.set(key, entry);
    _writer.changed();
}

bool ExportRun::stillRecordedFile(const ManifestRecord& record, qint64 sizeInFolder, bool itemIsHeic) {
    if (record.written >= 0)
        return sizeInFolder == record.written;
    // An older record keeps the device file's size alone, which a copy in the device's form has
    // too; for a JPG made from HEIC it says nothing about the file, which is then taken as it is
    // rather than every converted photo being copied again.
    const bool convertedName = itemIsHeic && !export_naming::isHeic(record.name);
    if (record.size >= 0 && !convertedName)
        return sizeInFolder == record.size;
    return true;
}

void ExportRun::record(const Outcome& outcome) {
    const PhotoAsset& asset = _request.assets.at(static_cast<int>(&outcome - _outcomes.data()));
    setRecord(outcome.key, outcome.name, asset.remotePath(), outcome.deviceSize);
    if (outcome.takesOverFirstForm) {
        _manifest.remove(asset.remotePath());
        _writer.changed();
    }
}

void ExportRun::recordCompanionEntries(const Outcome& outcome) {
    for (const Outcome::Companion& companion : outcome.companions) {
        if (companion.state == Outcome::Companion::State::Copied ||
            companion.state == Outcome::Companion::State::Adopted)
            setRecord(companion.key, companion.name, companion.devicePath, companion.size);
    }
}

std::optional<QString> ExportRun::recordCompanions(const Outcome& outcome) {
    try {
        recordCompanionEntries(outcome);
        _writer.writeIfDue(_manifest);
        return std::nullopt;
    } catch (...) {
        return currentFailureText();
    }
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
        if (outcome.kind == Outcome::Kind::Adopted || outcome.kind == Outcome::Kind::Copied)
            record(outcome);
        recordCompanionEntries(outcome);
    }
}

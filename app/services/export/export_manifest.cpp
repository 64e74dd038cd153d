/*
 * Keeps the record of what was already saved to a destination folder, in memory as an ordered map
 * and on disk as one JSON file. In memory, _entries holds the order, _index finds a key's live
 * slot and _nameUses counts the names in use, so set, remove and compact have to change them in
 * step. parse streams the JSON through ManifestReader into such a map, and toJson turns the map
 * back into text. prepareManifestFile belongs before readManifest, because it may bring an earlier
 * manifest over to the path it returns; writeManifest then replaces that file as a whole.
 */
#include "export_manifest.h"

#include "export_files.h"
#include "failure.h"
#include "kept_aside.h"
#include "on_disk_names.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdint>
#include <nlohmann/json.hpp>

std::optional<QString> ExportManifest::value(const QString& key) const {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd())
        return std::nullopt;
    // A position holds only until a removal compacts _entries, so it is looked up afresh on each
    // call and the name is returned as a copy.
    return _entries[static_cast<std::size_t>(*found)].record.name;
}

std::optional<ManifestRecord> ExportManifest::record(const QString& key) const {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd())
        return std::nullopt;
    return _entries[static_cast<std::size_t>(*found)].record;
}

void ExportManifest::set(const QString& key, const QString& value) {
    ManifestRecord record;
    record.name = value;
    set(key, record);
}

void ExportManifest::set(const QString& key, const ManifestRecord& record) {
    countName(record.name, +1);
    const auto found = _index.constFind(key);
    if (found != _index.constEnd()) {
        ManifestRecord& recorded = _entries[static_cast<std::size_t>(*found)].record;
        // The old name has to be uncounted before the assignment overwrites it, or its count would
        // stay too high. Recording the same name again goes from 1 to 2 and back to 1.
        countName(recorded.name, -1);
        recorded = record;
        return;
    }
    // The size before the append is the slot the new entry gets. A key that was removed earlier
    // also lands here, because remove took it out of _index; its dead slot stays behind until
    // compact runs.
    _index.insert(key, static_cast<qsizetype>(_entries.size()));
    _entries.push_back({key, record, true});
}

void ExportManifest::countName(const QString& value, int change) {
    const QString name = value.toCaseFolded();
    // A count that comes down to zero is removed instead of stored, so the hash holds only names
    // that live entries use.
    const int uses = _nameUses.value(name, 0) + change;
    if (uses > 0)
        _nameUses.insert(name, uses);
    else
        _nameUses.remove(name);
}

bool ExportManifest::recordedForAnother(const QString& fileName, const QString& key) const {
    const int uses = _nameUses.value(fileName.toCaseFolded(), 0);
    const std::optional<QString> own = value(key);
    // The key's own use is subtracted from the total. With two live entries recording the name,
    // one of them key's own, 2 > 1 gives true; with key's own alone, 1 > 1 gives false. For a key
    // without a record, a single use is enough.
    const int ownUse = own && own->toCaseFolded() == fileName.toCaseFolded() ? 1 : 0;
    return uses > ownUse;
}

void ExportManifest::remove(const QString& key) {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd())
        return;
    Entry& entry = _entries[static_cast<std::size_t>(*found)];
    countName(entry.record.name, -1);
    // The slot is only marked dead, since erasing it from the middle would shift the positions
    // _index holds for the entries after it.
    entry.live = false;
    _index.erase(found);
    // Removed entries are dropped once they outnumber the live ones, which keeps the cost of a
    // removal constant on average.
    if (_entries.size() > 64 && static_cast<qsizetype>(_entries.size()) > 2 * _index.size())
        compact();
}

// Rebuilds _entries from the live slots in their old order and points _index at the new positions.
// For example, 65 slots with 32 live ones bring remove here (65 > 64), while 33 live ones do not
// (65 > 66 fails).
void ExportManifest::compact() {
    std::vector<Entry> live;
    live.reserve(static_cast<std::size_t>(_index.size()));
    for (Entry& entry : _entries) {
        if (entry.live) {
            // The key goes into _index before the entry is moved from, which would leave the key
            // unusable.
            _index.insert(entry.key, static_cast<qsizetype>(live.size()));
            live.push_back(std::move(entry));
        }
    }
    _entries = std::move(live);
}

QList<QPair<QString, QString>> ExportManifest::entries() const {
    QList<QPair<QString, QString>> result;
    result.reserve(_index.size());
    for (const Entry& entry : _entries) {
        if (entry.live)
            result.append({entry.key, entry.record.name});
    }
    return result;
}

QByteArray ExportManifest::toJson() const {
    using Json = nlohmann::ordered_json;
    Json document = Json::object();
    // Appended straight to the object's storage: the keys are already unique, and the ordered
    // map's own insertion would search the whole object for every key.
    auto& members =
        static_cast<std::vector<std::pair<const std::string, Json>>&>(document.get_ref<Json::object_t&>());
    members.reserve(static_cast<std::size_t>(_index.size()));
    for (const Entry& entry : _entries) {
        if (!entry.live)
            continue;
        const ManifestRecord& record = entry.record;
        // A record with nothing but a name is written in the first form, a plain string, which
        // ManifestReader reads back as a record without path or sizes.
        if (record.path.isEmpty() && record.size < 0 && record.written < 0) {
            members.emplace_back(entry.key.toStdString(), Json(record.name.toStdString()));
            continue;
        }
        Json member = Json::object();
        member["path"] = record.path.toStdString();
        member["name"] = record.name.toStdString();
        // Unknown sizes are left out; on reading, the fresh record supplies -1 for them again.
        if (record.size >= 0)
            member["size"] = record.size;
        if (record.written >= 0)
            member["written"] = record.written;
        members.emplace_back(entry.key.toStdString(), std::move(member));
    }
    // With the replace handler, bytes that are not valid UTF-8 become a replacement character
    // instead of making dump throw.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Reads the top-level object's members as the parser meets them, in one pass (building the whole
// document first would cost a search of the object per member). A repeated key takes the later
// value in the first one's place; a later value of another shape drops it, as a document read
// whole would.
class ManifestReader : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    ExportManifest manifest;
    // Set when the outermost value opens. It stays false for an array or a bare scalar, which are
    // valid JSON but no manifest.
    bool isObject = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override { return number(value); }
    bool number_unsigned(number_unsigned_t value) override {
        // A value above INT64_MAX does not fit the signed field and is taken as -1, not known.
        return number(value > static_cast<number_unsigned_t>(INT64_MAX) ? -1 : static_cast<qint64>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (_depth == 1) {
            manifest.set(_key, QString::fromStdString(value));
        } else if (_depth == 2 && _inRecord) {
            if (_member == "name")
                _record.name = QString::fromStdString(value);
            else if (_member == "path")
                _record.path = QString::fromStdString(value);
        }
        return true;
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        if (_depth == 1) {
            _inRecord = true;
            // Starts from a fresh record, so that a size or path of the previous member is not
            // carried into one that lacks it.
            _record = {};
        }
        return open(true);
    }
    bool key(string_t& value) override {
        if (_depth == 1)
            _key = QString::fromStdString(value);
        else if (_depth == 2)
            _member = value;
        return true;
    }
    bool end_object() override {
        // Only the record's own closing brace arrives at depth 2; an object nested inside a record
        // closes at depth 3 and is passed over.
        if (_depth == 2 && _inRecord) {
            _inRecord = false;
            // A record needs a name and the path it was made for; anything less is no record.
            if (!_record.name.isEmpty() && !_record.path.isEmpty())
                manifest.set(_key, _record);
            else
                manifest.remove(_key);
        }
        return close();
    }
    bool start_array(std::size_t) override {
        if (_depth == 1)
            manifest.remove(_key);
        return open(false);
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false ends the parse, and sax_parse then reports failure to
        // ExportManifest::parse.
        return false;
    }

private:
    bool number(qint64 value) {
        if (_depth == 2 && _inRecord && _member == "size")
            _record.size = value;
        else if (_depth == 2 && _inRecord && _member == "written")
            _record.written = value;
        return scalar();
    }
    bool scalar() {
        // A number, boolean or null directly under a top-level key is no record, so an earlier
        // value of the same key is dropped. Inside a record this does nothing.
        if (_depth == 1)
            manifest.remove(_key);
        return true;
    }
    bool open(bool object) {
        if (_depth == 0)
            isObject = object;
        else if (_depth == 1 && !object)
            manifest.remove(_key);
        ++_depth;
        return true;
    }
    bool close() {
        --_depth;
        return true;
    }

    // 0 before the outermost value opens, 1 among the top-level members, 2 inside a member's
    // object or array; values nested deeper are ignored.
    int _depth = 0;
    QString _key;
    bool _inRecord = false;
    std::string _member;
    ManifestRecord _record;
};

} // namespace

ExportManifest ExportManifest::fromJson(const QByteArray& text) {
    return parse(text).value_or(ExportManifest());
}

std::optional<ExportManifest> ExportManifest::parse(const QByteArray& text) {
    ManifestReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::ordered_json::sax_parse(text.cbegin(), text.cend(), &reader);
    } catch (const std::exception&) {
        parsed = false;
    }
    // Both tests are needed: the parser also accepts a well-formed array, whose strings would have
    // been set under an empty key.
    if (!parsed || !reader.isObject)
        return std::nullopt;
    return std::move(reader.manifest);
}

namespace export_manifest {

namespace {
// After the manifest's name, the name of a malformed manifest kept aside.
const QString asideTag = QStringLiteral(".malformed-");
} // namespace

QString manifestFolder(const QString& perUserDataFolder) {
    return platform::join(platform::join(perUserDataFolder, on_disk_names::dataFolder()),
                          QStringLiteral("manifests"));
}

QString absoluteDestination(const QString& destination, const QString& currentFolder) {
    if (QDir::isAbsolutePath(destination))
        return destination;
    return platform::join(currentFolder, destination);
}

QString canonicalDestination(const QString& destination, const QString& currentFolder) {
    const QString absolute = absoluteDestination(destination, currentFolder);
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist, hence the fallback.
    return canonical.isEmpty() ? absolute : platform::toNative(canonical);
}

QString manifestFileName(const QString& absoluteDestination, platform::Os os) {
    const QByteArray bytes =
        (os == platform::Os::Windows ? absoluteDestination.toLower() : absoluteDestination).toUtf8();
    QString name = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    name.replace(QLatin1Char('='), QLatin1Char('_'));
    name += QStringLiteral(".json");
    constexpr qsizetype longestName = 255;
    // Base64 makes 4 characters of every 3 bytes begun. A path of 186 bytes gives 248 + 5 = 253
    // characters and keeps this form; 187 bytes give 252 + 5 = 257 and take the digest, whose name
    // is 76 characters long.
    if (name.size() <= longestName)
        return name;
    return QStringLiteral("sha256.") +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

QString legacyManifestPath(const QString& destination) {
    return platform::join(destination, on_disk_names::legacyManifestFile());
}

QString temporaryPath(const QString& manifestFile) {
    return manifestFile + QStringLiteral(".tmp");
}

QString prepareManifestFile(const QString& manifestsFolder, const QString& destination,
                            const QString& currentFolder) {
    export_files::createFolder(manifestsFolder);
    const QString file =
        platform::join(manifestsFolder, manifestFileName(canonicalDestination(destination, currentFolder)));
    // Differs from file when the path as given goes through a link, for instance, or when the
    // folder did not exist yet at the time its manifest was named.
    const QString spelled =
        platform::join(manifestsFolder, manifestFileName(absoluteDestination(destination, currentFolder)));
    const QString legacy = legacyManifestPath(destination);
    try {
        // Moves only when file is absent, so an existing manifest is not replaced by the one under
        // the older name.
        if (!export_files::status(file).exists && spelled != file && export_files::status(spelled).regular)
            export_files::renameFile(spelled, file);
        if (platform::currentOs() != platform::Os::Windows && !export_files::status(file).exists) {
            const QString folded = platform::join(
                manifestsFolder,
                manifestFileName(canonicalDestination(destination, currentFolder), platform::Os::Windows));
            if (folded != file && export_files::status(folded).regular) {
                // Records by device path alone carry no size to tell whose file they name: they may
                // be another of the folders' that share the folded name, and stay behind.
                const ExportManifest shared = ExportManifest::fromJson(export_files::readFile(folded));
                // entries gives only keys and names, so each full record is looked up again to see
                // whether it has a path.
                ExportManifest own;
                for (const auto& entry : shared.entries()) {
                    const std::optional<ManifestRecord> record = shared.record(entry.first);
                    if (record && !record->path.isEmpty())
                        own.set(entry.first, *record);
                }
                // The copy is written even when no record qualified. From then on file exists, and
                // the folded manifest is not consulted again.
                const QString temporary = temporaryPath(file);
                export_files::writeFileFlushed(temporary, own.toJson());
                export_files::renameFile(temporary, file);
            }
        }
        if (export_files::status(file).exists) {
            if (export_files::status(legacy).regular)
                export_files::removeFile(legacy);
        } else if (export_files::status(legacy).regular) {
            // Through the temporary file, so that a move cut short never leaves a broken manifest
            // that would then make the older one be deleted unread.
            const QString temporary = temporaryPath(file);
            export_files::writeFileFlushed(temporary, export_files::readFile(legacy));
            export_files::renameFile(temporary, file);
            // Deleted last: if the run stops after the rename, both files exist and the next call
            // removes the older one in the branch above.
            export_files::removeFile(legacy);
        }
    } catch (const std::exception&) {
        // The older manifest is a convenience; whatever state the move reached is taken up again
        // by the next run.
    }
    return file;
}

QString asidePath(const QString& manifestFile, const QDateTime& when) {
    return kept_aside::nameFor(manifestFile, asideTag, when);
}

ExportManifest readManifest(const QString& manifestFile) {
    QByteArray text;
    try {
        if (!export_files::status(manifestFile).exists)
            return {};
        text = export_files::readFile(manifestFile);
    } catch (const std::exception& error) {
        // Read as empty, it would be overwritten by the first record and every earlier record lost.
        throw AppException(
            QStringLiteral("No se pudo leer el registro de lo ya copiado a esta carpeta (") + manifestFile +
            QStringLiteral("): ") + failureText(error) +
            QStringLiteral(". Cierra cualquier programa que lo esté usando y vuelve a intentarlo."));
    }
    // An empty file is not well-formed JSON either, so it takes the malformed path below, unlike a
    // missing one.
    if (std::optional<ExportManifest> manifest = ExportManifest::parse(text))
        return std::move(*manifest);
    // Kept for whoever wants to look into it; the run goes on as for a folder without records.
    kept_aside::moveAside(manifestFile, asideTag);
    return {};
}

void writeManifest(const QString& manifestFile, const ExportManifest& manifest) {
    // The temporary name is fixed, so two writers on one manifest would overwrite each other's
    // text; ExportFolderLock is what keeps a second run out.
    const QString temporary = temporaryPath(manifestFile);
    export_files::writeFileFlushed(temporary, manifest.toJson());
    // The order matters: the content is flushed before the rename, so the manifest's name does not
    // come to stand for half-written text, and the folder is flushed afterwards so that the rename
    // itself reaches the disk.
    export_files::renameFile(temporary, manifestFile);
    export_files::flushFolder(QFileInfo(manifestFile).absolutePath());
}

} // namespace export_manifest

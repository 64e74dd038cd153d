/*
 * Plays an iPhone for tests entirely through files. Under one root, exe/ holds the simulator
 * program installed under the tools' names, and device/ holds the small state files and the media
 * area. The constructor lays both out and publishes the device folder in an environment variable,
 * so tool processes started afterwards find it. From then on each setter writes or deletes one of
 * those files, and the log methods read back what the tools appended. Fault setters share one
 * rules file and add to it, so rules pile up until clearFaults.
 */
#include "simulated_device.h"

#include "device_folder.h"
#include "library_generator.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

fs::path toPath(const QString& path) {
    return platform::fileSystemPath(path);
}

// A file that cannot be opened reads as empty. The callers rely on this: no faults file means no
// rules, and no log file means no runs.
std::string readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a tool process reading
// at the same moment sees the old content or the new, not half of it. The folder must already
// exist. A short or failed write throws instead of leaving a test with wrong state.
void writeWhole(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The simulator under a tool's name: a link where the system has them, else a copy.
void installTool(const QString& program, const QString& target) {
    std::error_code ec;
    // Creating a link, or copying without an overwrite option, fails when the target exists, so
    // the old one goes first. A missing target is no error here, and if the removal fails, the
    // next call reports it through ec. Removing a link leaves the simulator program itself in
    // place.
    fs::remove(toPath(target), ec);
#ifdef _WIN32
    fs::copy_file(toPath(program), toPath(target), ec);
#else
    fs::create_symlink(toPath(program), toPath(target), ec);
#endif
    if (ec)
        throw std::runtime_error("cannot install " + target.toStdString() + ": " + ec.message());
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

QString GeneratedItem::remotePath() const {
    // The directory is stored without a leading slash: "DCIM/100APPLE" and "IMG_0001.JPG" give
    // "/DCIM/100APPLE/IMG_0001.JPG". One that already starts with a slash does not get a second.
    const QString path = directory + QLatin1Char('/') + filename;
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

bool GeneratedAlbum::listed() const {
    return kind == 2 && !trashed && !titleMissing && !title.trimmed().isEmpty();
}

// The pointer leads into the library's own list, so it holds only while the library lives and that
// list is unchanged. An unknown id gives nullptr.
const GeneratedAlbum* GeneratedLibrary::album(qint64 id) const {
    for (const auto& a : albums)
        if (a.id == id)
            return &a;
    return nullptr;
}

const GeneratedItem* GeneratedLibrary::item(qint64 id) const {
    for (const auto& i : items)
        if (i.id == id)
            return &i;
    return nullptr;
}

// Returns copies in the order of items. An item that belongs to two albums turns up in the answer
// for both, and an unknown album gives an empty list.
QList<GeneratedItem> GeneratedLibrary::itemsOf(qint64 albumId) const {
    QList<GeneratedItem> result;
    for (const auto& i : items)
        if (!i.trashed && i.albumIds.contains(albumId))
            result << i;
    return result;
}

// The root is made absolute because child processes with another working directory must still find
// it. Both folders have to exist before anything else: the tools are installed into the first, and
// making the media folder also makes the device folder that the state files go into.
SimulatedDevice::SimulatedDevice(const QString& root) : _root(QDir(root).absolutePath()) {
    if (!QDir().mkpath(toolsFolder()) || !QDir().mkpath(mediaFolder()))
        throw std::runtime_error("cannot lay out the simulated device under " + _root.toStdString());
    installDeviceTools();
#ifdef KELLORA_HEIC_TOOL
    const QString suffix = platform::executableSuffix();
    const QString heic = executableFolder() + QStringLiteral("/tools/heic");
    QDir().mkpath(heic);
    installTool(QStringLiteral(KELLORA_HEIC_TOOL), heic + QStringLiteral("/kellora_heic") + suffix);
#endif
    // The variable belongs to the whole process, so with several devices the one created last is
    // the one the tools serve.
    qputenv(device_folder::environmentVariable, QFile::encodeName(deviceFolder()));
}

SimulatedDevice::~SimulatedDevice() {
    // Cleared only while it still names this device, so destroying an older device does not cut
    // off a newer one.
    if (qgetenv(device_folder::environmentVariable) == QFile::encodeName(deviceFolder()))
        qunsetenv(device_folder::environmentVariable);
}

QString SimulatedDevice::toolsFolder() const {
    return executableFolder() + QStringLiteral("/tools/libimobiledevice");
}

QString SimulatedDevice::deviceToolPath(const QString& name) const {
    return toolsFolder() + QLatin1Char('/') + name + platform::executableSuffix();
}

// Also works where the tools already lie, since installTool replaces each target. That is how a
// tool taken away by removeSessionTool or removeOneShotTool comes back.
void SimulatedDevice::installDeviceTools() {
    for (const char* name : {"idevice_id", "afcclient", "afcsession"})
        installTool(simulatorProgram(), deviceToolPath(QString::fromLatin1(name)));
}

QString SimulatedDevice::sessionToolPath() const {
    return deviceToolPath(QStringLiteral("afcsession"));
}

void SimulatedDevice::removeSessionTool() {
    // Removing a file that is not there fails too, so a second call without installDeviceTools in
    // between throws.
    if (!QFile::remove(sessionToolPath()))
        throw std::runtime_error("cannot remove " + sessionToolPath().toStdString());
}

void SimulatedDevice::removeOneShotTool() {
    const QString path = deviceToolPath(QStringLiteral("afcclient"));
    if (!QFile::remove(path))
        throw std::runtime_error("cannot remove " + path.toStdString());
}

QString SimulatedDevice::simulatorProgram() {
    return QStringLiteral(KELLORA_DEVICE_SIMULATOR);
}

QString SimulatedDevice::executableFolder() const {
    return _root + QStringLiteral("/exe");
}

QString SimulatedDevice::deviceFolder() const {
    return _root + QStringLiteral("/device");
}

QString SimulatedDevice::mediaFolder() const {
    return deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::mediaFolder);
}

QString SimulatedDevice::mediaPath(const QString& devicePath) const {
    return mediaFolder() +
           (devicePath.startsWith(QLatin1Char('/')) ? devicePath : QLatin1Char('/') + devicePath);
}

// ---- attaching ----

void SimulatedDevice::plug(const QStringList& udids) {
    // The list replaces the former one: to attach a second device, pass both identifiers.
    writeWhole(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::devicesFile),
               (udids.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void SimulatedDevice::setDeviceName(const QString& name) {
    writeWhole(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::nameFile), name.toUtf8());
}

void SimulatedDevice::unplug() {
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::devicesFile));
}

// ---- faults ----

namespace {

// Reads all rules, changes them and writes them all back, so a new fault keeps the earlier ones.
// With no file yet, change starts from default rules.
template <typename Change> void changeFaults(const QString& deviceFolder, Change change) {
    const QString path = deviceFolder + QLatin1Char('/') + QLatin1String(device_folder::faultsFile);
    auto rules = device_folder::parseFaults(readWhole(path));
    change(rules);
    writeWhole(path, QByteArray::fromStdString(device_folder::formatFaults(rules)));
}

} // namespace

void SimulatedDevice::setServiceDown(bool down) {
    // formatFaults writes the rule only when the flag is set, so passing false takes the line out
    // again.
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) { r.serviceDown = down; });
}

void SimulatedDevice::setDeviceListAnswer(const QByteArray& standardOutput, int exitCode) {
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) {
        r.listAnswer = device_folder::ListAnswer{exitCode, standardOutput.toStdString()};
    });
}

void SimulatedDevice::failPath(const QString& devicePath, int exitCode, const QString& standardError) {
    failCommand(QStringLiteral("*"), devicePath, exitCode, standardError);
}

void SimulatedDevice::failCommand(const QString& command, const QString& devicePath, int exitCode,
                                  const QString& standardError) {
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) {
        r.failures.push_back(
            {command.toStdString(), devicePath.toStdString(), exitCode, standardError.toStdString()});
    });
}

void SimulatedDevice::zeroByteCopy(const QString& devicePath) {
    changeFaults(deviceFolder(),
                 [&](device_folder::FaultRules& r) { r.zeroByte.push_back(devicePath.toStdString()); });
}

void SimulatedDevice::truncatedCopy(const QString& devicePath, qint64 bytesKept) {
    // Keeping 100 bytes of /DCIM/100APPLE/IMG_0001.JPG becomes a "truncate" line with the quoted
    // path and 100, separated by tabs. shortCopy differs only in the list it fills, and so in the
    // rule name "short-write".
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) {
        r.truncated.push_back({devicePath.toStdString(), bytesKept});
    });
}

void SimulatedDevice::shortCopy(const QString& devicePath, qint64 bytesKept) {
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) {
        r.shortWrites.push_back({devicePath.toStdString(), bytesKept});
    });
}

void SimulatedDevice::waitForAbsentDevice() {
    changeFaults(deviceFolder(), [](device_folder::FaultRules& r) { r.waitForDevice = true; });
}

void SimulatedDevice::answerAsOwnTool() {
    changeFaults(deviceFolder(), [](device_folder::FaultRules& r) { r.ownTool = true; });
}

void SimulatedDevice::unplugAfterCopies(int n) {
    // The counter goes back to zero before the rule is written, so copies made earlier do not
    // count towards n.
    writeWhole(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::copiesFile), "0");
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) { r.unplugAfter = n; });
    // The rule acts after a copy, so for n = 0 the device has to vanish here, before any copy
    // runs.
    if (n <= 0)
        unplug();
}

void SimulatedDevice::delayPerCopy(int milliseconds) {
    // Zero or a negative value ends the delay, because formatFaults writes only positive ones.
    changeFaults(deviceFolder(), [&](device_folder::FaultRules& r) { r.delayMs = milliseconds; });
}

void SimulatedDevice::holdCopy(const QString& devicePath) {
    // A "released" file left from an earlier release would let the new hold through at once, so it
    // goes before the rule is added. Paths held earlier still have their rules and are held again
    // too.
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::releasedFile));
    changeFaults(deviceFolder(),
                 [&](device_folder::FaultRules& r) { r.held.push_back(devicePath.toStdString()); });
}

void SimulatedDevice::releaseHeldCopies() {
    // The file's existence is the signal, so its content is empty. It frees all held paths
    // together and stays, so later copies of them pass as well until the next holdCopy.
    writeWhole(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::releasedFile), "");
}

void SimulatedDevice::clearFaults() {
    // The rules go first: with "released" removed before them, a copy started in between would be
    // held again. Attachment, trust, device name and log are left as they are.
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::faultsFile));
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::releasedFile));
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::copiesFile));
}

// ---- the run log ----

QStringList SimulatedDevice::rawLog() const {
    const QString text =
        fromStd(readWhole(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::logFile)));
    // Each run ends with a newline, so "a\nb\n" splits into "a", "b" and an empty piece, which is
    // dropped. An empty log splits into one empty piece and so gives an empty list.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList SimulatedDevice::log() const {
    // Anchored at the start of the line, so a "-u" inside a file path is left alone. "afcclient -u
    // UDID info /DCIM" becomes "afcclient info /DCIM".
    static const QRegularExpression deviceOption(QStringLiteral("^afcclient -u \\S+ "));
    QStringList lines;
    for (QString line : rawLog()) {
        if (line == QStringLiteral("afcclient -v"))
            continue;
        line.replace(deviceOption, QStringLiteral("afcclient "));
        lines << line;
    }
    return lines;
}

// Matches against log(), not rawLog(), so a prefix must leave out the device option, and
// "afcclient -v" counts 0. An empty prefix counts every line that log() returns.
int SimulatedDevice::countRuns(const QString& prefix) const {
    int count = 0;
    for (const auto& line : log())
        if (line.startsWith(prefix))
            ++count;
    return count;
}

void SimulatedDevice::setTrust(Trust trust) {
    const QString path = deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::trustFile);
    // Trust is the absence of the file, which is why a new device starts out trusted.
    switch (trust) {
    case Trust::Trusted:
        QFile::remove(path);
        break;
    case Trust::Untrusted:
        writeWhole(path, "untrusted\n");
        break;
    case Trust::Locked:
        writeWhole(path, "locked\n");
        break;
    }
}

void SimulatedDevice::clearLog() {
    QFile::remove(deviceFolder() + QLatin1Char('/') + QLatin1String(device_folder::logFile));
}

// ---- the media area ----

GeneratedLibrary SimulatedDevice::generateLibrary(const LibraryOptions& options) {
    library_generator::Options generatorOptions;
    generatorOptions.iosVersion = options.iosVersion.toStdString();
    generatorOptions.itemCount = options.itemCount;
    generatorOptions.oddValues = options.oddValues;
    generatorOptions.liveAndCloud = options.liveAndCloud;
    // The generator works in standard C++ types; the rest of this method copies its result into Qt
    // types for the tests to compare with.
    const auto built = library_generator::generate(toPath(mediaFolder()), generatorOptions);

    GeneratedLibrary library;
    library.joinTable = fromStd(built.joinTable);
    library.albumColumn = fromStd(built.albumColumn);
    library.assetColumn = fromStd(built.assetColumn);
    for (const auto& a : built.albums) {
        GeneratedAlbum album;
        album.id = a.id;
        album.title = fromStd(a.title);
        album.kind = a.kind;
        album.trashed = a.trashed;
        album.titleMissing = a.titleMissing;
        album.count = a.count;
        album.photoCount = a.photoCount;
        album.videoCount = a.videoCount;
        album.countMissing = a.countMissing;
        library.albums << album;
    }
    library.items.reserve(static_cast<qsizetype>(built.items.size()));
    for (const auto& i : built.items) {
        GeneratedItem item;
        item.id = i.id;
        item.filename = fromStd(i.filename);
        item.directory = fromStd(i.directory);
        item.kind = i.kind;
        item.trashed = i.trashed;
        for (auto id : i.albumIds)
            item.albumIds << id;
        item.uniformTypeIdentifier = fromStd(i.uniformTypeIdentifier);
        item.uuid = fromStd(i.uuid);
        item.kindSubtype = i.kindSubtype;
        // The video lies in the item's own directory: "DCIM/100APPLE" with "IMG_0001.MOV" gives
        // "/DCIM/100APPLE/IMG_0001.MOV". Without a video name the path stays empty, which marks an
        // item that has none.
        if (!i.liveVideoFile.empty())
            item.liveVideoPath =
                QStringLiteral("/") + item.directory + QLatin1Char('/') + fromStd(i.liveVideoFile);
        item.liveVideoMissing = i.liveVideoMissing;
        item.onlyInCloud = i.onlyInCloud;
        item.markedOnlyInCloud = i.markedOnlyInCloud;
        item.dateCreated = i.dateCreatedUnix;
        item.originalFilename = fromStd(i.originalFilename);
        item.filenameMissing = i.filenameMissing;
        item.pkStoredAsText = i.pkStoredAsText;
        item.kindStoredAsReal = i.kindStoredAsReal;
        library.items << item;
    }
    return library;
}

void SimulatedDevice::writeFile(const QString& devicePath, const QByteArray& content) {
    const QString path = mediaPath(devicePath);
    // QSaveFile does not create folders, so the parent is made first. If that fails, writeWhole
    // throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeWhole(path, content);
}

void SimulatedDevice::removeFile(const QString& devicePath) {
    QFile::remove(mediaPath(devicePath));
}

void SimulatedDevice::setModificationTime(const QString& devicePath, const QDateTime& time) {
    QFile file(mediaPath(devicePath));
    // The time can only be set on an open file, and ReadWrite keeps the content where WriteOnly
    // alone would empty it.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot set the time of " + devicePath.toStdString());
}

// Changes only the database on the device. A GeneratedLibrary returned earlier is a separate copy
// and keeps its old values.
void SimulatedDevice::executeSql(const QString& sql) {
    library_generator::runSql(toPath(mediaPath(QStringLiteral("/PhotoData/Photos.sqlite"))),
                              sql.toStdString());
}

} // namespace testing_support

// Kellora's own services through the real tools on the emulated iPhone: the device check, the
// album list of a generated library, and an album exported byte for byte.

#include "device_tools_fixture.h"
#include "iphone_service.h"
#include "photo_export_service.h"
#include "photo_library_service.h"
#include "task_runner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

using testing_support::runTask;

namespace {

const QString udid = QString::fromLatin1(testing_support::EmulatedIphone::udid);

QStringList sortedTitles(QStringList titles) {
    std::sort(titles.begin(), titles.end());
    return titles;
}

QString digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable> ") + path;
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The content of every file below a folder, as sorted digests (names may differ from the device's).
QStringList digestsBelow(const QString& folder) {
    QStringList digests;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        digests << digestOf(files.next());
    digests.sort();
    return digests;
}

class KelloraOnEmulator : public DeviceToolsFixture {
protected:
    void SetUp() override {
        DeviceToolsFixture::SetUp();
        library = simulated->generateLibrary();
        simulated->unplug(); // from here on only the emulated iPhone answers
    }

    IphoneService gateway() const { return IphoneService(iphone->executableFolder()); }

    testing_support::GeneratedLibrary library;
};

} // namespace

TEST_F(KelloraOnEmulator, DeviceCheckSeesTheIphoneAndItsUnplugging) {
    EXPECT_EQ(runTask(gateway().detectIphone()), std::optional<QString>(udid));
    iphone->unplug();
    EXPECT_EQ(runTask(gateway().detectIphone()), std::nullopt);
}

TEST_F(KelloraOnEmulator, AlbumsAreListedAndAnAlbumExportsByteExact) {
    PhotoLibraryService photoLibrary(gateway(), root.filePath(QStringLiteral("cache")));
    const QList<PhotoAlbum> albums = runTask(photoLibrary.getAlbums(udid));
    QStringList titles;
    for (const PhotoAlbum& album : albums)
        titles << album.title;
    QStringList expectedTitles;
    for (const auto& album : library.albums)
        if (album.listed())
            expectedTitles << album.title;
    EXPECT_EQ(sortedTitles(titles), sortedTitles(expectedTitles));

    // The change check reads the device files' attributes through the real tool: nothing changed.
    EXPECT_FALSE(runTask(photoLibrary.refreshIfChanged(udid)));

    // The album with the most items goes out in full, byte for byte.
    const auto fullest =
        std::max_element(albums.begin(), albums.end(), [&](const PhotoAlbum& a, const PhotoAlbum& b) {
            return library.itemsOf(a.id).size() < library.itemsOf(b.id).size();
        });
    ASSERT_NE(fullest, albums.end());
    const QList<PhotoAsset> assets = runTask(photoLibrary.getAssetsForAlbum(udid, fullest->id));
    ASSERT_FALSE(assets.isEmpty());
    runTask(photoLibrary.close());

    const QString destination = root.filePath(QStringLiteral("Fotos"));
    PhotoExportService exporter(iphone->executableFolder(), root.filePath(QStringLiteral("data")),
                                root.filePath(QStringLiteral("cache")));
    const ExportResult result = runTask(exporter.exportAssets(
        assets, false, destination, [](const ExportProgress&) {}, [] { return false; }));
    EXPECT_EQ(result.exported, assets.size()) << result.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.failed, 0);

    QStringList expected;
    for (const PhotoAsset& asset : assets)
        expected << digestOf(simulated->mediaPath(asset.remotePath()));
    expected.sort();
    EXPECT_EQ(digestsBelow(destination), expected);
}

// A library that grows in its log while the main file stays (a phone at work while plugged in):
// each re-read asks the phone for the log's header and the bytes after the held log, no more, and
// the held log comes out as the phone's, byte for byte. Without the session tool the whole log is
// read instead, as the one-shot tool copies whole files only.
TEST_F(KelloraOnEmulator, ReReadOfAGrownLogReadsOnlyItsNewBytes) {
    const QString database = QStringLiteral("/PhotoData/Photos.sqlite");
    const QString wal = database + QStringLiteral("-wal");
    const QDateTime mainTime = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "session" : "one run per file");
        if (!session)
            iphone->removeSessionTool();
        const QString cache = root.filePath(session ? QStringLiteral("cache") : QStringLiteral("cache-runs"));
        simulated->setModificationTime(database, mainTime);
        PhotoLibraryService photoLibrary(gateway(), cache);
        photoLibrary.setRereadInterval(std::chrono::milliseconds(0));
        runTask(photoLibrary.getAlbums(udid));
        const QString heldLog =
            cache + QStringLiteral("/tessarin_photo_library/") + udid + QStringLiteral("/Photos.sqlite-wal");
        const QString deviceLog = simulated->mediaPath(wal);
        const qint64 databaseRead = iphone->bytesRead(database);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const qint64 held = QFileInfo(heldLog).size();
            ASSERT_GT(held, 32);
            simulated->executeSql(QStringLiteral("UPDATE ZGENERICALBUM SET ZTITLE = ZTITLE || ' ") +
                                  QString::number(round) + QStringLiteral("' WHERE ZKIND = 2"));
            simulated->setModificationTime(database, mainTime);
            const qint64 grown = QFileInfo(deviceLog).size();
            ASSERT_GT(grown, held);
            const qint64 logRead = iphone->bytesRead(wal);
            EXPECT_TRUE(runTask(photoLibrary.refreshIfChanged(udid)));
            EXPECT_EQ(iphone->bytesRead(wal) - logRead, session ? 32 + (grown - held) : grown);
            EXPECT_EQ(iphone->bytesRead(database), databaseRead);
            EXPECT_EQ(digestOf(heldLog), digestOf(deviceLog));
        }
        const QList<PhotoAlbum> albums = runTask(photoLibrary.getAlbums(udid));
        ASSERT_FALSE(albums.isEmpty());
        EXPECT_TRUE(albums.constFirst().title.endsWith(QStringLiteral(" 1 2 3")))
            << albums.constFirst().title.toStdString();
        runTask(photoLibrary.close());
    }
}

// Kellora's own services through the real tools on the emulated iPhone: the device check, the
// album list of a generated library, and an album exported byte for byte.

#include "device_tools_fixture.h"
#include "iphone_service.h"
#include "photo_export_service.h"
#include "photo_library_service.h"
#include "task_runner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <algorithm>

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

// Items the device keeps under an identifier (PhotoData/CPLAssets/groupNNN/<UUID>.ext: photos that
// came down from iCloud or were saved from other apps) are saved under the name people know them
// by, while their file is still read from where the device keeps it.

#include "export_fixture.h"

using namespace export_testing;

namespace {

const QString cplGroup = QStringLiteral("PhotoData/CPLAssets/group412");

class StoredUnderIdentifier : public ExportFixture {
protected:
    PhotoAsset stored(const char* uuid, const char* extension, const char* original,
                      const QByteArray& content) {
        PhotoAsset asset = item(cplGroup, u(uuid) + u(extension), content);
        asset.uuid = u(uuid);
        asset.originalFilename = u(original);
        return asset;
    }
};

void expectFinished(const Outcome& run, int exported, int skipped, int liveVideos = 0) {
    ASSERT_TRUE(run.result.has_value()) << run.failure.toStdString();
    EXPECT_EQ(run.result->exported, exported);
    EXPECT_EQ(run.result->skipped, skipped);
    EXPECT_EQ(run.result->liveVideos, liveVideos);
    EXPECT_EQ(run.result->failed, 0);
    EXPECT_EQ(run.result->errors, QStringList());
}

} // namespace

// The saved name of each item, from its device name, directory and original name.
TEST(SavedName, OriginalNameOnlyForItemsStoredUnderAnIdentifier) {
    struct Case {
        const char* directory;
        const char* filename;
        const char* original;
        const char* saved;
    };
    const Case cases[] = {
        {"PhotoData/CPLAssets/group412", "6F1E2D3C-AAAA.HEIC", "IMG_4821.HEIC", "IMG_4821.HEIC"},
        // The bytes are those of the stored file: its extension is kept.
        {"PhotoData/CPLAssets/group412", "6F1E2D3C-AAAA.JPG", "IMG_4821.HEIC", "IMG_4821.JPG"},
        {"/PhotoData/cplassets/group1/", "6F1E2D3C-AAAA.HEIC", "Foto sin extensión",
         "Foto sin extensión.HEIC"},
        // No original name, or one with nothing before its extension: the device name.
        {"PhotoData/CPLAssets/group412", "6F1E2D3C-AAAA.HEIC", "", "6F1E2D3C-AAAA.HEIC"},
        {"PhotoData/CPLAssets/group412", "6F1E2D3C-AAAA.HEIC", "  .jpg", "6F1E2D3C-AAAA.HEIC"},
        // A path in the original name says nothing about the file: its last part is the name.
        {"PhotoData/CPLAssets/group412", "6F1E2D3C-AAAA.PNG", "../../etc/IMG_1.PNG", "IMG_1.PNG"},
        // Items under their own names keep them, whatever the original name says.
        {"DCIM/100APPLE", "IMG_0001.HEIC", "IMG_9999.HEIC", "IMG_0001.HEIC"},
        {"DCIM/CPLAssetsNot", "IMG_0002.HEIC", "IMG_9999.HEIC", "IMG_0002.HEIC"},
    };
    for (const Case& c : cases) {
        PhotoAsset asset;
        asset.directory = u(c.directory);
        asset.filename = u(c.filename);
        asset.originalFilename = u(c.original);
        EXPECT_EQ(asset.savedName(), u(c.saved)) << c.directory << " " << c.filename << " " << c.original;
    }
}

// Saved under the original name, converted and not; a Live Photo's video beside it takes the same
// name; an original name that is no safe file name is made one. The device paths are unchanged.
TEST_F(StoredUnderIdentifier, SavedUnderTheOriginalNameConvertedAndNot) {
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converted" : "as on the device");
        destination = _root.filePath(convert ? QStringLiteral("JPG") : QStringLiteral("HEIC"));
        device->clearLog();
        PhotoAsset live =
            stored("11111111-2222-4333-8444-555555555555", ".HEIC", "IMG_4823.HEIC", heicSample());
        live.kindSubtype = PhotoAsset::subtypeLivePhoto;
        device->writeFile(live.liveVideoPath(), "motion");
        const QList<PhotoAsset> assets{
            stored("6F1E2D3C-0000-4000-8000-000000000001", ".HEIC", "IMG_4821.HEIC", heicSample()),
            stored("6F1E2D3C-0000-4000-8000-000000000002", ".JPG", "IMG_4822.HEIC", "jpeg bytes"),
            stored("6F1E2D3C-0000-4000-8000-000000000003", ".PNG", "con.png", "png bytes"), live};
        const Outcome first = run(assets, convert);
        expectFinished(first, 4, 0, 1);
        const QString heic = convert ? QStringLiteral(".JPG") : QStringLiteral(".HEIC");
        EXPECT_EQ(folderContent(), (QStringList{u("IMG_4821") + heic, u("IMG_4822.JPG"), u("IMG_4823") + heic,
                                                u("IMG_4823.MOV"), u("_con.PNG")}));
        EXPECT_EQ(readAll(file("IMG_4822.JPG")), "jpeg bytes");
        EXPECT_EQ(readAll(file("IMG_4823.MOV")), "motion");
        EXPECT_EQ(
            device->countRuns(
                u("afcclient get /PhotoData/CPLAssets/group412/6F1E2D3C-0000-4000-8000-000000000001.HEIC")),
            1);

        const Outcome second = run(assets, convert);
        expectFinished(second, 0, 4);
    }
}

// A folder exported before items were saved under their original names holds them under the
// identifier's name: they are recorded by identity and are not copied again under the new name.
TEST_F(StoredUnderIdentifier, OldFolderWithTheIdentifierNameIsNotCopiedAgain) {
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converted" : "as on the device");
        destination = _root.filePath(convert ? QStringLiteral("JPG") : QStringLiteral("HEIC"));
        QList<PhotoAsset> assets{
            stored("6F1E2D3C-0000-4000-8000-000000000001", ".HEIC", "IMG_4821.HEIC", heicSample()),
            stored("6F1E2D3C-0000-4000-8000-000000000002", ".JPG", "IMG_4822.JPG", "jpeg bytes")};
        // As the library read them before: no original names.
        QList<PhotoAsset> before = assets;
        for (PhotoAsset& asset : before)
            asset.originalFilename.clear();
        expectFinished(run(before, convert), 2, 0);
        const QStringList old = folderContent();
        const QString heic = convert ? QStringLiteral(".JPG") : QStringLiteral(".HEIC");
        EXPECT_EQ(old, (QStringList{u("6F1E2D3C-0000-4000-8000-000000000001") + heic,
                                    u("6F1E2D3C-0000-4000-8000-000000000002.JPG")}));

        device->clearLog();
        expectFinished(run(assets, convert), 0, 2);
        EXPECT_EQ(folderContent(), old);
        EXPECT_EQ(device->countRuns(u("afcclient get")), 0);
    }
}

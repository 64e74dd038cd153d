/*
 * Checks the strings two photo records build from their own fields: the remote path of an asset
 * and the one-line texts of an album and an asset.
 */
#include "photo_album.h"
#include "photo_asset.h"

#include <gtest/gtest.h>

TEST(PhotoAsset, RemotePath) {
    struct Case {
        const char* directory;
        const char* filename;
        const char* expected;
    };
    // A slash goes in front only where the directory lacks one, so "//DCIM" keeps both of its own
    // and an empty directory gives "/IMG_0001.HEIC".
    const Case cases[] = {
        {"DCIM/100APPLE", "IMG_0001.HEIC", "/DCIM/100APPLE/IMG_0001.HEIC"},
        {"/DCIM/100APPLE", "IMG_0001.HEIC", "/DCIM/100APPLE/IMG_0001.HEIC"},
        {"", "IMG_0001.HEIC", "/IMG_0001.HEIC"},
        {"DCIM//100apple\\x", "img.jpg", "/DCIM//100apple\\x/img.jpg"},
        {"//DCIM", "a", "//DCIM/a"},
    };
    for (const Case& c : cases) {
        PhotoAsset asset;
        asset.directory = QString::fromUtf8(c.directory);
        asset.filename = QString::fromUtf8(c.filename);
        EXPECT_EQ(asset.remotePath(), QString::fromUtf8(c.expected));
    }
}

TEST(PhotoRecords, TextForms) {
    PhotoAlbum album;
    // The %1 must come out literally, not be filled with a count.
    album.title = QStringLiteral("Viajes %1");
    album.photoCount = 3;
    album.videoCount = 1;
    EXPECT_EQ(album.toString(), QStringLiteral("Viajes %1 (3 fotos, 1 videos)"));

    PhotoAsset asset;
    asset.id = 7;
    asset.filename = QStringLiteral("IMG_0007.HEIC");
    asset.uniformTypeIdentifier = QStringLiteral("public.heic");
    EXPECT_EQ(asset.toString(), QStringLiteral("7 | IMG_0007.HEIC | public.heic"));
}

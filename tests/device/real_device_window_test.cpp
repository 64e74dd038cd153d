// The main window with the emulated iPhone behind the real tools: the albums of a generated
// library appear, read through our afcclient and the system's idevice_id.

#include "emulated_iphone.h"
#include "kellora_window.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(RealDeviceWindow, ListsTheAlbumsThroughTheRealTools) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    testing_support::SimulatedDevice media(root.filePath(QStringLiteral("sim")));
    const testing_support::GeneratedLibrary library = media.generateLibrary();
    media.unplug(); // only the emulated iPhone answers
    testing_support::EmulatedIphone iphone(root.filePath(QStringLiteral("emu")), media.mediaFolder());
    const QString udid = QString::fromLatin1(testing_support::EmulatedIphone::udid);

    QStringList expected;
    for (const auto& album : library.albums)
        if (album.listed())
            expected << QStringLiteral("albumRow_%1").arg(album.id);
    ASSERT_FALSE(expected.isEmpty());

    {
        KelloraWindow ui(iphone.executableFolder(), root.filePath(QStringLiteral("cache")));
        // The rows in the order the list shows them, from the service the window uses.
        PhotoLibraryService ownReader(IphoneService(iphone.executableFolder()),
                                      root.filePath(QStringLiteral("own-cache")));
        const QList<PhotoAlbum> albums = testing_support::runTask(ownReader.getAlbums(udid));
        testing_support::runTask(ownReader.close());
        QStringList listed;
        for (const PhotoAlbum& album : albums)
            listed << QStringLiteral("albumRow_%1").arg(album.id);
        EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
                  QSet<QString>(expected.begin(), expected.end()));

        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(listed.constFirst()); }, 60'000));
        for (int i = 0; i < listed.size(); ++i) {
            ui.scrollAlbumListTo(i);
            EXPECT_TRUE(ui.shows(listed[i])) << listed[i].toStdString();
        }
        EXPECT_EQ(ui.text(QStringLiteral("udidText")), QStringLiteral("ID: ") + udid);
    }
    // Let the tasks of the closed window end before the folders go.
    QTest::qWait(50);
}

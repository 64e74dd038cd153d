// The main window with the emulated iPhone behind the real tools: the albums of a generated
// library appear, read through our afcclient and the system's idevice_id; a large library's first
// copy says how far it is, and a cable pulled during it leaves no copy behind.

#include "emulated_iphone.h"
#include "kellora_window.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString deviceDatabase = QStringLiteral("/PhotoData/Photos.sqlite");

// A generated library whose database is padded to about `megabytes` in its main file, as the many
// tables of a real library fill it.
void padDatabase(testing_support::SimulatedDevice& media, int megabytes) {
    media.executeSql(
        QStringLiteral("CREATE TABLE ZPADDING (Z_PK INTEGER PRIMARY KEY, ZDATA BLOB);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
        QString::number(megabytes * 16) +
        QStringLiteral(") INSERT INTO ZPADDING (ZDATA) SELECT zeroblob(65536) FROM n;"
                       "PRAGMA wal_checkpoint(TRUNCATE);"));
}

// The copied megabytes of the main screen's progress line, or -1 while it shows none; total: the
// megabytes it says the database has.
int copiedMegabytes(const KelloraWindow& ui, int* total = nullptr) {
    static const QRegularExpression shape(
        QStringLiteral("^Leyendo la biblioteca del iPhone: (\\d+) de (\\d+) MB$"));
    const QRegularExpressionMatch match = shape.match(ui.text(QStringLiteral("processingStatus")));
    if (!match.hasMatch())
        return -1;
    if (total)
        *total = match.captured(2).toInt();
    return match.captured(1).toInt();
}

} // namespace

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

// A generated library whose database is padded to 8 MB, on a media folder the emulated iPhone
// serves; the simulator's own cable is unplugged, so only the emulated iPhone is attached.
class LargeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        library = media.generateLibrary();
        padDatabase(media, 8);
        media.unplug();
    }
    QTemporaryDir root;
    testing_support::SimulatedDevice media{root.filePath(QStringLiteral("sim"))};
    testing_support::GeneratedLibrary library;
};

// The first copy of a large library, over a slow cable: the window says how far it is, in whole
// megabytes of the database's size, the numbers growing, and lists the albums once it is done.
TEST_F(LargeLibrary, FirstCopySaysHowFarItIs) {
    const qint64 size = QFileInfo(media.mediaPath(deviceDatabase)).size();
    testing_support::EmulatedIphone iphone(root.filePath(QStringLiteral("emu")), media.mediaFolder());
    iphone.setThrottle(2'000'000);

    QString firstRow;
    for (const auto& album : library.albums)
        if (album.listed() && firstRow.isEmpty())
            firstRow = QStringLiteral("albumRow_%1").arg(album.id);
    {
        KelloraWindow ui(iphone.executableFolder(), root.filePath(QStringLiteral("cache")));
        QList<int> seen;
        int total = 0;
        bool screenshotTaken = false;
        ASSERT_TRUE(KelloraWindow::waitFor(
            [&] {
                const int copied = copiedMegabytes(ui, &total);
                if (copied >= 0 && (seen.isEmpty() || seen.constLast() != copied))
                    seen << copied;
                if (copied >= 3 && !screenshotTaken) {
                    ui.settle();
                    screenshotTaken = ui.saveScreenshot(
                        QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/first_copy_progress.png"));
                }
                return ui.shows(firstRow);
            },
            120'000));
        QStringList numbers;
        for (const int copied : seen)
            numbers << QString::number(copied);
        EXPECT_GE(seen.size(), 3) << numbers.join(QLatin1Char(' ')).toStdString();
        for (int i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i], seen[i - 1]);
        EXPECT_EQ(total, (size + 500'000) / 1'000'000);
        EXPECT_LE(seen.constLast(), total);
        EXPECT_EQ(ui.text(QStringLiteral("processingStatus")), QString()); // the card is gone
    }
    QTest::qWait(50);
}

// The cable pulled while the library is first copied: the no-device card shows and stays, no copy
// is left in place nor its work file; plugged again, the copy starts afresh and the albums come.
TEST_F(LargeLibrary, CablePulledDuringTheFirstCopyLeavesNoCopy) {
    testing_support::EmulatedIphone iphone(root.filePath(QStringLiteral("emu")), media.mediaFolder());
    iphone.setThrottle(1'000'000);
    const QString udid = QString::fromLatin1(testing_support::EmulatedIphone::udid);
    const QString snapshot = root.filePath(QStringLiteral("cache/tessarin_photo_library/")) + udid +
                             QStringLiteral("/Photos.sqlite");

    QString firstRow;
    for (const auto& album : library.albums)
        if (album.listed() && firstRow.isEmpty())
            firstRow = QStringLiteral("albumRow_%1").arg(album.id);
    {
        KelloraWindow ui(iphone.executableFolder(), root.filePath(QStringLiteral("cache")));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return copiedMegabytes(ui) >= 1; }, 60'000));
        iphone.unplug();
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("noIphoneCard")); }));
        // The copy ends with the device: its work file goes, and nothing takes the snapshot's name.
        EXPECT_TRUE(KelloraWindow::waitFor([&] { return QDir(QFileInfo(snapshot).path()).isEmpty(); }))
            << QDir(QFileInfo(snapshot).path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        // The abandoned copy's failure is for nobody: the card stays, with no error.
        EXPECT_TRUE(ui.shows(QStringLiteral("noIphoneCard")));
        EXPECT_EQ(ui.snackBarText(), QString());
        EXPECT_FALSE(QFileInfo::exists(snapshot));

        iphone.setThrottle(0);
        iphone.plug();
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(firstRow); }, 60'000));
        EXPECT_EQ(QFileInfo(snapshot).size(), QFileInfo(media.mediaPath(deviceDatabase)).size());
    }
    QTest::qWait(50);
}

// Every kind of export run in the real window leaves its entry in the transfer history: what was
// exported where, from which device, its counts and errors, and how it ended.

#include "export_window_test.h"
#include "transfer_history.h"

#include <QProcessEnvironment>

namespace {

// Album ids for tick(). The two albums hold 4 and 5 items, so a run over both has 9 files, the
// upper bound in the cancelled test.
constexpr qint64 viajes = 3;  // IMG_0001.HEIC, IMG_0002.HEIC, IMG_0003.JPG, IMG_0005.MOV
constexpr qint64 amigos = 11; // five items, one HEIC, one video

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Each test drives one run through the window, closes its final notice, then parses the history
// file with a new TransferHistory, so the checks see what was saved rather than what the window
// holds in memory.
class RunHistory : public ExportWindow {
protected:
    // The file sits in a per-user folder that outlives a test; entries left there would break the
    // checks for exactly one entry.
    void SetUp() override {
        ExportWindow::SetUp();
        QFile::remove(historyFile());
    }
    static QString historyFile() {
        return TransferHistory::fileIn(
            platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));
    }
    // The history as a later start of Kellora reads it.
    static QList<TransferRecord> entries() { return TransferHistory(historyFile()).load(); }
    // Gives -1 for a key that was not recorded, so a missing "failed" count cannot pass as 0. It
    // dereferences the outcome, so callers assert that first.
    static int count(const TransferRecord& entry, const char* key) {
        for (const TransferCount& count : entry.outcome->counts)
            if (count.key == QLatin1String(key))
                return count.value;
        return -1;
    }
    const QString udid = QString::fromLatin1(testing_support::SimulatedDevice::defaultUdid);
};

TEST_F(RunHistory, AnAlbumScreensRunLeavesItsEntryWithItsCounts) {
    startWithDestination();
    ASSERT_TRUE(tick(viajes));
    ASSERT_TRUE(ui->click(u("continuarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("assetsScreen")); }));
    ASSERT_TRUE(ui->click(u("exportButton")));
    // Accepting the conversion turns the album's two HEIC files into JPG: 4 exported, 2 of them
    // converted.
    answerHeicQuestion(true);
    closeNotice();

    const QList<TransferRecord> history = entries();
    ASSERT_EQ(history.size(), 1);
    const TransferRecord& entry = history.front();
    EXPECT_EQ(entry.start.kind, TransferKind::AlbumScreen);
    EXPECT_EQ(entry.start.albumTitles, QStringList{u("Viajes")});
    // An album screen's run records the album's own subfolder, while a keeping run records the
    // chosen folder itself.
    EXPECT_EQ(entry.start.destination, at(u("Viajes")));
    EXPECT_EQ(entry.start.device, udid);
    ASSERT_TRUE(entry.outcome);
    EXPECT_EQ(entry.outcome->end, TransferEnd::Finished);
    EXPECT_EQ(count(entry, "exported"), 4);
    EXPECT_EQ(count(entry, "converted"), 2);
    EXPECT_EQ(count(entry, "failed"), 0);
    EXPECT_LE(entry.start.startedAt, entry.outcome->endedAt);
}

TEST_F(RunHistory, AKeepingRunCancelledMidWayLeavesACancelledEntryWithItsAlbums) {
    startWithDestination();
    ASSERT_TRUE(tick(viajes));
    ASSERT_TRUE(tick(amigos));
    // Slows each copy to 400 ms so that the cancelling click lands while files remain.
    device->delayPerCopy(400);
    ASSERT_TRUE(ui->click(u("conservarButton")));
    answerHeicQuestion(false);
    // The trailing space keeps "Archivo 10" from matching.
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(u("keepAlbumsMessage")).contains(u("Archivo 1 ")); }, 10000));
    // While the run is going, this dialog button cancels it.
    ASSERT_TRUE(ui->click(u("keepAlbumsButton")));
    finishKeepingRun();
    closeNotice();

    const QList<TransferRecord> history = entries();
    ASSERT_EQ(history.size(), 1);
    const TransferRecord& entry = history.front();
    EXPECT_EQ(entry.start.kind, TransferKind::KeepAlbums);
    EXPECT_EQ(entry.start.albumTitles.size(), 2);
    EXPECT_TRUE(entry.start.albumTitles.contains(u("Viajes")));
    EXPECT_EQ(entry.start.destination, destination);
    ASSERT_TRUE(entry.outcome);
    EXPECT_EQ(entry.outcome->end, TransferEnd::Cancelled);
    // The lower bound also catches the -1 of a missing count, which the upper bound alone would
    // let through.
    EXPECT_GE(count(entry, "exported"), 1);
    EXPECT_LT(count(entry, "exported"), 9);
}

TEST_F(RunHistory, TheWholeCollectionsRunIsTheCollectionAndTheDeviceGoneStopsItWithItsReason) {
    startWithDestination();
    ASSERT_TRUE(ui->click(u("todaColeccionButton")));
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("assetsScreen")); }));
    // Set before the export starts, so the device vanishes mid-run with some files already copied.
    device->unplugAfterCopies(2);
    ASSERT_TRUE(ui->click(u("exportButton")));
    closeNotice(30000);

    const QList<TransferRecord> history = entries();
    ASSERT_EQ(history.size(), 1);
    const TransferRecord& entry = history.front();
    EXPECT_EQ(entry.start.kind, TransferKind::Collection);
    EXPECT_TRUE(entry.start.albumTitles.isEmpty());
    EXPECT_EQ(transfer_record::exportedText(entry.start), u("Toda mi colección"));
    ASSERT_TRUE(entry.outcome);
    // Either the engine's own check or the window's device watch notices first.
    if (entry.outcome->end == TransferEnd::Stopped)
        EXPECT_EQ(entry.outcome->reason, u("El iPhone se desconectó durante la transferencia."));
    else
        EXPECT_EQ(entry.outcome->end, TransferEnd::Cancelled);
    EXPECT_GE(count(entry, "exported"), 1);
}

} // namespace

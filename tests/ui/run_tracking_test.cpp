// What goes on beside an export run in the window: the one device watch (a single presence check
// per interval, no library check while a run copies), and the run trackers that RunningExports
// hands over at every run's start and end, whichever screen runs it.

#include "export_window_test.h"
#include "run_tracker.h"

#include <QElapsedTimer>

namespace {

constexpr qint64 viajes = 3;  // IMG_0001.HEIC, IMG_0002.HEIC, IMG_0003.JPG, IMG_0005.MOV
constexpr qint64 amigos = 11; // five items, one HEIC, one video

// One run as the window's RunningExports told it: what it was at its start, and at its end.
struct SeenRun {
    RunTracker::Kind kind = RunTracker::KeepingAlbums;
    QStringList titles;
    QString destination;
    QString device;
    int totalAtStart = -1;
    int stops = 0;
    bool ended = false;
    RunTracker::Ending ending = RunTracker::NotEnded;
    RunTracker::Counts counts;
    int listedWhileEnding = -1;
};

class RunTracking : public ExportWindow {
protected:
    RunningExports* runs() const { return ui->window()->findChild<UserInterface*>()->runningExports(); }

    // Records every run the window starts from now on.
    void follow() {
        RunningExports* exports = runs();
        QObject::connect(exports, &RunningExports::runStarted, exports, [this](RunTracker* run) {
            SeenRun started;
            started.kind = run->kind();
            started.titles = run->titles();
            started.destination = run->destination();
            started.device = run->device();
            started.totalAtStart = run->total();
            seen.append(started);
            const int index = int(seen.size()) - 1;
            QObject::connect(run, &RunTracker::stopping, run, [this, index] { ++seen[index].stops; });
        });
        QObject::connect(exports, &RunningExports::runEnded, exports, [this, exports](RunTracker* run) {
            for (SeenRun& one : seen) {
                if (one.destination == run->destination() && !one.ended) {
                    one.ended = true;
                    one.ending = run->ending();
                    one.counts = run->counts();
                    one.listedWhileEnding = exports->count();
                    return;
                }
            }
        });
    }
    bool openAlbumScreen(qint64 id) {
        return tick(id) && ui->click(QStringLiteral("continuarButton")) &&
               KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); });
    }
    // Opens the album's screen and starts its export, every copy slowed down by delayMs; true once
    // the run is under way.
    bool startAlbumRun(qint64 id, int delayMs) {
        if (!openAlbumScreen(id))
            return false;
        device->delayPerCopy(delayMs);
        if (!ui->click(QStringLiteral("exportButton")))
            return false;
        answerHeicQuestion(false);
        return KelloraWindow::waitFor([&] { return runs()->count() == 1; });
    }

    QList<SeenRun> seen;
    const QString udid = QString::fromLatin1(testing_support::SimulatedDevice::defaultUdid);
};

TEST_F(RunTracking, DuringAnExportOnePresenceCheckRunsPerIntervalAndNoLibraryCheck) {
    startWithDestination();
    ASSERT_TRUE(startAlbumRun(amigos, 1200));
    device->clearLog();
    QElapsedTimer clock;
    clock.start();
    // The tool runs while the run copied, taken the moment it ends.
    QStringList log;
    qint64 elapsed = 0;
    QObject::connect(runs(), &RunningExports::runEnded, runs(), [&] {
        log = device->log();
        elapsed = clock.elapsed();
    });
    EXPECT_EQ(closeNotice().title, QStringLiteral("Exportación terminada"));
    ASSERT_GT(elapsed, 4000);

    // The main screen and the item screen both follow the device, through one watch; the library
    // is not looked at while the run copies. Beside the watch, the device service looks once for
    // the run's device while each slow copy runs (a tool told to use a device that is gone waits
    // for it forever), so each copy may add one presence check.
    const qsizetype copies = log.filter(QStringLiteral("afcclient get")).size();
    EXPECT_GE(log.filter(QStringLiteral("idevice_id")).size(), 2) << log.join('\n').toStdString();
    EXPECT_LE(log.filter(QStringLiteral("idevice_id")).size(), elapsed / 2000 + 1 + copies)
        << log.join('\n').toStdString();
    // A library check the watch began before the run started may still finish; none begins after.
    qsizetype firstCheck = 0;
    while (firstCheck < log.size() && !log[firstCheck].startsWith(QStringLiteral("idevice_id")))
        ++firstCheck;
    const QStringList afterFirstCheck = log.mid(firstCheck);
    // The library's check reads the photo database's attributes; an item's own "info" is the
    // size its copy is measured against.
    EXPECT_TRUE(afterFirstCheck.filter(QStringLiteral("afcclient info /PhotoData/")).isEmpty())
        << log.join('\n').toStdString();
}

TEST_F(RunTracking, AnItemScreensRunIsHandedOverWithItsAlbumFolderDeviceAndCounts) {
    startWithDestination();
    follow();
    ASSERT_TRUE(openAlbumScreen(viajes));
    ASSERT_TRUE(ui->click(QStringLiteral("exportButton")));
    answerHeicQuestion(true);
    closeNotice();

    ASSERT_EQ(seen.size(), 1);
    const SeenRun& run = seen.constFirst();
    EXPECT_EQ(run.kind, RunTracker::AlbumScreen);
    EXPECT_EQ(run.titles, QStringList{QStringLiteral("Viajes")});
    EXPECT_EQ(run.destination, at(QStringLiteral("Viajes")));
    EXPECT_EQ(run.device, udid);
    EXPECT_EQ(run.totalAtStart, 4);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.ending, RunTracker::Finished);
    EXPECT_EQ(run.counts, (RunTracker::Counts{4, 4, 0, 2, 0, 0}));
    EXPECT_EQ(run.listedWhileEnding, 0);
    EXPECT_EQ(run.stops, 0);
}

TEST_F(RunTracking, AKeepingRunIsHandedOverWithItsAlbumsAndTheSumOfTheirCounts) {
    startWithDestination();
    follow();
    ASSERT_TRUE(tick(viajes));
    ASSERT_TRUE(tick(amigos));
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(false);
    finishKeepingRun();
    closeNotice();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].kind, RunTracker::KeepingAlbums);
    EXPECT_EQ(seen[0].titles.size(), 2);
    EXPECT_TRUE(seen[0].titles.contains(QStringLiteral("Viajes"))) << seen[0].titles.join(',').toStdString();
    EXPECT_EQ(seen[0].destination, destination);
    EXPECT_EQ(seen[0].device, udid);
    EXPECT_EQ(seen[0].ending, RunTracker::Finished);
    EXPECT_EQ(seen[0].counts, (RunTracker::Counts{9, 9, 0, 0, 0, 0}));
    EXPECT_EQ(seen[0].listedWhileEnding, 0);
}

TEST_F(RunTracking, ACancelledKeepingRunEndsAsCancelledWithTheCountsReached) {
    startWithDestination();
    follow();
    ASSERT_TRUE(tick(viajes));
    ASSERT_TRUE(tick(amigos));
    device->delayPerCopy(400);
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("keepAlbumsMessage")).contains(QStringLiteral("Archivo 1 ")); },
        10000));
    ASSERT_TRUE(ui->click(QStringLiteral("keepAlbumsButton")));
    finishKeepingRun();
    closeNotice();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].stops, 1);
    EXPECT_EQ(seen[0].ending, RunTracker::Cancelled);
    EXPECT_GE(seen[0].counts.copied, 1);
    EXPECT_LT(seen[0].counts.copied, 9);
    EXPECT_EQ(seen[0].counts.total, 9);
}

TEST_F(RunTracking, StoppingEveryRunStopsTheScreensRunAfterItsCurrentFile) {
    startWithDestination();
    follow();
    ASSERT_TRUE(startAlbumRun(amigos, 400));
    runs()->stopAll();
    EXPECT_EQ(ui->text(QStringLiteral("statusText")), QStringLiteral("Terminando el archivo actual..."));
    EXPECT_EQ(closeNotice().title, QStringLiteral("Transferencia cancelada"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].stops, 1);
    EXPECT_EQ(seen[0].ending, RunTracker::Cancelled);
    EXPECT_LT(seen[0].counts.ready(), 5);
}

} // namespace

// Bytes read from a busy iPhone while the main screen shows its albums. The emulated iPhone
// serves a library whose database is padded to MEGABYTES and, once the albums are read, keeps
// writing to it: a real SQLite transaction appended to the log every 2 seconds, the shared-memory
// index touched every second. For SECONDS the library is checked as the main screen's quiet tick
// checks it (every 2 seconds, the albums read again when it answers that the library changed).
// Prints the bytes read of each library file during that span, the log's own growth, and the
// goal: at most 2 x the log's growth + 1 MB per minute.
//
//   busy_iphone_bench [SECONDS] [MEGABYTES]      defaults: 300 s, 200 MB

#include "bench_arguments.h"
#include "emulated_iphone.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <qcoro/qcorotimer.h>

using testing_support::runTask;

namespace {

const QString database = QStringLiteral("/PhotoData/Photos.sqlite");

double megabytes(qint64 bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

QCoro::Task<> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = bench_arguments::number(argc, argv, 1, 300, 10);
    const int padMegabytes = bench_arguments::number(argc, argv, 2, 200, 0);

    QTemporaryDir root;
    testing_support::SimulatedDevice media(root.filePath(QStringLiteral("media")));
    media.generateLibrary();
    // Padding in the main file, as the many tables of a real library fill it.
    media.executeSql(
        QStringLiteral("CREATE TABLE ZPADDING (Z_PK INTEGER PRIMARY KEY, ZDATA BLOB);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
        QString::number(padMegabytes * 16) +
        QStringLiteral(") INSERT INTO ZPADDING (ZDATA) SELECT zeroblob(65536) FROM n;"
                       "PRAGMA wal_checkpoint(TRUNCATE);"));
    const QString localWal = media.mediaPath(database + QStringLiteral("-wal"));
    std::printf("database: %.1f MB\n", megabytes(QFileInfo(media.mediaPath(database)).size()));

    testing_support::EmulatedIphone iphone(root.filePath(QStringLiteral("emu")), media.mediaFolder());
    PhotoLibraryService library(IphoneService(iphone.executableFolder(), QString::fromLatin1(iphone.udid)),
                                root.filePath(QStringLiteral("cache")));
    const QString udid = QString::fromLatin1(iphone.udid);
    runTask(library.getAlbums(udid));

    const auto readOf = [&](const char* suffix) {
        return iphone.bytesRead(database + QString::fromLatin1(suffix));
    };
    const qint64 startDb = readOf(""), startWal = readOf("-wal"), startShm = readOf("-shm");
    const qint64 startLog = QFileInfo(localWal).size();
    iphone.setBusy(true);
    int checks = 0, rereads = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        runTask(pause(2000));
        ++checks;
        if (runTask(library.refreshIfChanged(udid))) {
            ++rereads;
            runTask(library.getAlbums(udid));
        }
    }
    const qint64 logGrowth = std::max<qint64>(0, QFileInfo(localWal).size() - startLog);
    const qint64 db = readOf("") - startDb, wal = readOf("-wal") - startWal, shm = readOf("-shm") - startShm;
    iphone.setBusy(false);
    runTask(library.close());

    const double minutes = static_cast<double>(clock.elapsed()) / 60000.0;
    const qint64 total = db + wal + shm;
    const double goal = 2.0 * megabytes(logGrowth) + minutes;
    std::printf("%.1f minutes, %d checks, %d re-reads\n", minutes, checks, rereads);
    std::printf("read from the phone: database %.2f MB, log %.2f MB, index %.2f MB, total %.2f MB\n",
                megabytes(db), megabytes(wal), megabytes(shm), megabytes(total));
    std::printf("log growth %.2f MB; goal <= %.2f MB; ratio to goal %.2f  %s\n", megabytes(logGrowth), goal,
                megabytes(total) / goal, megabytes(total) <= goal ? "ok" : "TOO MUCH");
    return megabytes(total) <= goal ? 0 : 1;
}

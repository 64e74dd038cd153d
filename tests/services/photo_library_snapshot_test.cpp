// The library snapshot against the simulated device: when the device database is copied, how a
// change must be seen twice before it is taken over, and how a corrupted copy is repaired.

#include "failure.h"
#include "library_test_support.h"
#ifdef Q_OS_LINUX
#include "session_processes.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace library_tests;
using testing_support::runTask;

namespace {

QStringList titles(const QList<PhotoAlbum>& albums) {
    QStringList result;
    for (const PhotoAlbum& album : albums)
        result << album.title;
    return result;
}

QString failureOf(QCoro::Task<QList<PhotoAlbum>> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return QStringLiteral("(no failure)");
}

class Snapshot : public ::testing::Test, public LibraryFixture {
protected:
    void SetUp() override {
        device.generateLibrary();
        service = makeService();
    }
    void TearDown() override { runTask(service->close()); }

    bool refresh() { return runTask(service->refreshIfChanged(udid)); }
    QList<PhotoAlbum> albums() { return runTask(service->getAlbums(udid)); }
    // Renames the album that the list shows first, on the device only.
    QString renameFirstAlbum(const QString& title) {
        const qint64 id = albums().first().id;
        device.executeSql(QStringLiteral("UPDATE ZGENERICALBUM SET ZTITLE = 'AAA ") + title +
                          QStringLiteral("' WHERE Z_PK = ") + QString::number(id));
        return QStringLiteral("AAA ") + title;
    }

    std::unique_ptr<PhotoLibraryService> service;
};

// The runs of a first preparation, in order: the signature read, the two copies (each into its
// work name: the database and its log, never the shared-memory index of the log), and the
// signature read again, which confirms that the copy is one state of the library.
QStringList firstPreparation(const QString& cache) {
    QStringList runs;
    for (const char* suffix : {"", "-wal"})
        runs << infoOf(deviceDatabase + QString::fromLatin1(suffix));
    for (const char* suffix : {"", "-wal"})
        runs << getOf(deviceDatabase + QString::fromLatin1(suffix)) + cache +
                    QStringLiteral("/Photos.sqlite") + QString::fromLatin1(suffix) +
                    QStringLiteral(".download");
    for (const char* suffix : {"", "-wal"})
        runs << infoOf(deviceDatabase + QString::fromLatin1(suffix));
    return runs;
}

// The two part reads of a grown log: its header, then what follows the held log's last whole
// transaction.
QStringList logPartRuns(const QString& cache, qint64 from) {
    const QString wal = deviceDatabase + QStringLiteral("-wal");
    const QString work = cache + QStringLiteral("/Photos.sqlite-wal.download");
    return {getOf(wal) + work + QStringLiteral(".header length 32"),
            getOf(wal) + work + QStringLiteral(".tail from ") + QString::number(from)};
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList infoRuns() {
    QStringList runs;
    for (const char* suffix : {"", "-wal"})
        runs << infoOf(deviceDatabase + QString::fromLatin1(suffix));
    return runs;
}

} // namespace

TEST_F(Snapshot, FirstQueryCopiesTheDatabaseAndUnchangedDeviceCostsTwoQuestions) {
    device.clearLog();
    EXPECT_FALSE(albums().isEmpty());
    EXPECT_EQ(device.log(), QStringList{QStringLiteral("afcsession -u ") + udid} +
                                firstPreparation(QFileInfo(localDatabase()).path()));
    EXPECT_TRUE(QFileInfo::exists(localDatabase()));

    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.log(), QStringList{QStringLiteral("afcsession -u ") + udid} + infoRuns());
}

#ifndef Q_OS_WIN
// Without a folder of its own the snapshot lives in the user's cache folder, never in /tmp.
TEST_F(Snapshot, DefaultCacheIsTheUsersOwn) {
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const QString userCache = root.filePath(QStringLiteral("user-cache"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(userCache));
    {
        PhotoLibraryService ownCache{IphoneService(device.executableFolder())};
        EXPECT_FALSE(runTask(ownCache.getAlbums(udid)).isEmpty());
        runTask(ownCache.close());
    }
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
    EXPECT_TRUE(QFileInfo::exists(userCache + QStringLiteral("/tessarin_photo_library/") + udid +
                                  QStringLiteral("/Photos.sqlite")));
}
#endif

// Each iPhone has a snapshot of its own, and the items an export copies are read only from a
// snapshot the device confirmed since it was attached: another iPhone's library (the same device
// paths, other photos), or this iPhone's as it was when Kellora last ran, never answers for the
// iPhone attached now.
TEST_F(Snapshot, ItemsComeFromTheAttachedIphonesCurrentLibrary) {
    const QString phoneB = QStringLiteral("00008110-00000000000000BB");
    struct Case {
        const char* name;
        QString secondUdid;
        bool restart;
    };
    const Case cases[] = {{"another iPhone, Kellora started again", phoneB, true},
                          {"another iPhone, Kellora still open", phoneB, false},
                          {"the same iPhone, changed while Kellora was closed", udid, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(service->close());
        QDir(cacheFolder()).removeRecursively();
        device.generateLibrary();
        device.plug({udid});
        service = makeService();
        const QList<PhotoAsset> first = runTask(service->getAllAssets(udid));
        ASSERT_FALSE(first.isEmpty());
        EXPECT_FALSE(albums().isEmpty());

        device.executeSql(QStringLiteral("UPDATE ZASSET SET ZUUID = 'B-' || ZUUID"));
        device.plug({c.secondUdid});
        if (c.restart) {
            runTask(service->close());
            service = makeService();
        }
        const QList<PhotoAsset> second = runTask(service->getAllAssets(c.secondUdid));
        ASSERT_EQ(second.size(), first.size());
        for (const PhotoAsset& asset : second) {
            EXPECT_TRUE(asset.uuid.startsWith(QStringLiteral("B-"))) << asset.uuid.toStdString();
            EXPECT_EQ(asset.deviceId, c.secondUdid);
        }
        // One snapshot per device, none shared.
        EXPECT_TRUE(QFileInfo::exists(cacheFolder() + QStringLiteral("/tessarin_photo_library/") +
                                      c.secondUdid + QStringLiteral("/Photos.sqlite")));
        EXPECT_FALSE(
            QFileInfo::exists(cacheFolder() + QStringLiteral("/tessarin_photo_library/Photos.sqlite")));
    }
}

// Identifiers that are not plain names never place a snapshot outside the cache.
TEST_F(Snapshot, OddDeviceIdentifiersStayInsideTheCache) {
    for (const QString& odd : {QStringLiteral("../../escape"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        SCOPED_TRACE(odd.toStdString());
        device.plug({odd});
        EXPECT_FALSE(runTask(service->getAlbums(odd)).isEmpty());
        runTask(service->close());
    }
    QStringList outside = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    outside.sort();
    EXPECT_EQ(outside,
              (QStringList{QStringLiteral("cache"), QStringLiteral("device"), QStringLiteral("exe")}));
    EXPECT_EQ(QDir(cacheFolder() + QStringLiteral("/tessarin_photo_library"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("device-"))
                  .size(),
              3);
}

// A cached copy without the signature kept beside it: where it came from is unknown.
TEST_F(Snapshot, RestartOpensTheCachedCopyAndTheNextRefreshReplacesIt) {
    const QStringList before = titles(albums());
    runTask(service->close());
    runTask(service->close()); // closing a closed service is harmless
    ASSERT_TRUE(QFile::remove(localDatabase() + QStringLiteral(".signature.json")));

    const QString renamed = renameFirstAlbum(QStringLiteral("tras el reinicio"));
    service = makeService();
    device.clearLog();
    EXPECT_EQ(titles(albums()), before); // the cached copy, nothing copied
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient")), 0);

    EXPECT_TRUE(refresh()); // origin unknown: replaced at once
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);
    EXPECT_TRUE(titles(albums()).contains(renamed));
    EXPECT_FALSE(refresh());
}

TEST_F(Snapshot, ChangeIsTakenOverWhenSeenTwiceInARow) {
    setDatabaseTime(device, 1'700'000'000);
    albums();
    EXPECT_FALSE(refresh());

    const QString renamed = renameFirstAlbum(QStringLiteral("cambiado"));
    setDatabaseTime(device, 1'700'000'100);
    EXPECT_FALSE(refresh()); // seen once
    EXPECT_FALSE(titles(albums()).contains(renamed));
    device.clearLog();
    EXPECT_TRUE(refresh()); // seen twice
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);
    EXPECT_TRUE(titles(albums()).contains(renamed));
    EXPECT_FALSE(refresh());

    // A device that keeps changing is not copied until two readings agree.
    setDatabaseTime(device, 1'700'000'200);
    EXPECT_FALSE(refresh());
    setDatabaseTime(device, 1'700'000'300);
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(refresh());

    // A pending change followed by the recorded state again is forgotten.
    setDatabaseTime(device, 1'700'000'400);
    EXPECT_FALSE(refresh());
    setDatabaseTime(device, 1'700'000'300);
    EXPECT_FALSE(refresh());
    setDatabaseTime(device, 1'700'000'400);
    EXPECT_FALSE(refresh()); // a first sighting again
    EXPECT_TRUE(refresh());
}

// The snapshot's copy and the readings around it share one connection to the device; each change check
// after it asks its two questions over one connection of its own and ends it, so the phone is
// not held between checks and meets each check as it is. A modification time in nanoseconds read
// over the session equals the one afcclient prints: a device that did not change never looks
// changed once the session tool is gone.
TEST_F(Snapshot, EachChangeCheckIsOneSessionEndedAfterIt) {
    device.setModificationTime(deviceDatabase, QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    device.clearLog();
    albums();
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 1);
    device.removeOneShotTool();
    for (int check = 0; check < 3; ++check) {
        EXPECT_FALSE(refresh());
#ifdef Q_OS_LINUX
        EXPECT_TRUE(testing_support::sessionsOfThisProcess().isEmpty());
#endif
    }
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 1 + 3);
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient info")), 2 * 2 + 3 * 2); // before and after the copy

    device.installDeviceTools();
    device.removeSessionTool();
    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_FALSE(refresh()); // a different reading would count as a change seen twice
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient info")), 2 * 2);
    setDatabaseTime(device, 1'700'000'100);
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 0);
}

// A device that cannot answer for its database: no change, nothing copied. A session whose
// connection is lost is started once more for the question; one afcclient run each asks once.
TEST_F(Snapshot, UnreadableDatabaseInformationAnswersFalseWithoutACopy) {
    albums();
    device.failPath(deviceDatabase, 1, QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session ? "session" : "one run each");
        if (!session)
            device.removeSessionTool();
        device.clearLog();
        EXPECT_FALSE(refresh());
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient info")), session ? 2 : 1);
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
    }
}

TEST_F(Snapshot, LogFileAppearingCountsAsAChange) {
    checkpointDeviceDatabase(device); // no write-ahead log on the device at the moment
    ASSERT_FALSE(QFileInfo::exists(device.mediaPath(deviceDatabase + QStringLiteral("-wal"))));
    setDatabaseTime(device, 1'700'000'000);
    albums();
    EXPECT_FALSE(refresh()); // "wal" is the missing value both times

    const QString renamed = renameFirstAlbum(QStringLiteral("en el registro"));
    setDatabaseTime(device, 1'700'000'000); // only the log tells the change
    ASSERT_TRUE(QFileInfo::exists(device.mediaPath(deviceDatabase + QStringLiteral("-wal"))));
    device.clearLog();
    EXPECT_TRUE(refresh()); // the log alone, at once
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 0);
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase + QStringLiteral("-wal"))), 1);
    EXPECT_TRUE(titles(albums()).contains(renamed));
}

// A busy iPhone keeps writing to its library: its log grows and its shared-memory index changes
// every few seconds. The index is never a reason to copy; a grown log is copied alone, and what
// it holds is read here through an index rebuilt from it; the whole database only when its main
// file changed.
TEST_F(Snapshot, BusyIphoneCopiesTheGrownLogAloneAndNeverForTheIndex) {
    setDatabaseTime(device, 1'700'000'000);
    const QStringList before = titles(albums());
    const QString shm = deviceDatabase + QStringLiteral("-shm");
    device.clearLog();
    for (int second = 1; second <= 3; ++second) {
        device.setModificationTime(shm, QDateTime::fromSecsSinceEpoch(1'700'000'000 + second));
        EXPECT_FALSE(refresh());
    }
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
    EXPECT_EQ(device.countRuns(infoOf(shm)), 0);

    // Transactions appended to the log, the main file untouched: each check copies the log alone,
    // and the snapshot opened without the device's index shows every committed change.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString renamed = renameFirstAlbum(QStringLiteral("vuelta ") + QString::number(round));
        setDatabaseTime(device, 1'700'000'000);
        const qint64 held = QFileInfo(localDatabase() + QStringLiteral("-wal")).size();
        device.clearLog();
        EXPECT_TRUE(refresh());
        EXPECT_EQ(device.log().filter(QStringLiteral("afcclient get")),
                  logPartRuns(QFileInfo(localDatabase()).path(), held));
        EXPECT_TRUE(titles(albums()).contains(renamed));
        EXPECT_EQ(titles(albums()).size(), before.size());
        EXPECT_FALSE(refresh());
    }

    // A checkpoint folds the log into the main file: the whole database, once it holds still.
    const QString folded = renameFirstAlbum(QStringLiteral("tras el volcado"));
    checkpointDeviceDatabase(device);
    setDatabaseTime(device, 1'700'000'500);
    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(refresh());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
    EXPECT_TRUE(titles(albums()).contains(folded));
}

// A log started again after a checkpoint whose main file reports the same size and time as the
// copy held here: its frames continue another main file, so the log alone is not taken over, and
// the same reading seen again brings the whole database.
TEST_F(Snapshot, LogStartedAgainIsNeverTakenOverAlone) {
    setDatabaseTime(device, 1'700'000'000);
    renameFirstAlbum(QStringLiteral("antes"));
    setDatabaseTime(device, 1'700'000'000);
    EXPECT_TRUE(refresh()); // the log, with its first generation
    const QString wal = device.mediaPath(deviceDatabase + QStringLiteral("-wal"));
    const qint64 size = QFileInfo(wal).size();

    // Folded into the main file and started again at the same length, the main file's signature
    // kept: only the log's header tells.
    auto database = SqliteDatabase::open(device.mediaPath(deviceDatabase), SqliteDatabase::Mode::ReadWrite);
    database->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    database->close();
    const QString renamed = renameFirstAlbum(QStringLiteral("después"));
    QFile grown(wal);
    ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
    if (grown.size() < size) {
        ASSERT_TRUE(grown.resize(size));
    }
    grown.close();
    const QDateTime mainTime = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    device.setModificationTime(deviceDatabase, mainTime);
    device.setModificationTime(deviceDatabase + QStringLiteral("-wal"),
                               QDateTime::fromSecsSinceEpoch(1'700'000'900));

    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 0);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
    EXPECT_TRUE(titles(albums()).contains(renamed));
}

// On the main screen the library is re-read at most once in the re-read interval: right after a
// re-read the device is not even asked, whatever it changed.
TEST_F(Snapshot, NoCheckWithinTheRereadIntervalOfTheLastReread) {
    runTask(service->close());
    service = makeService(std::chrono::hours(1));
    albums();
    EXPECT_FALSE(refresh()); // the first load is no re-read: the device is asked
    renameFirstAlbum(QStringLiteral("primera"));
    EXPECT_TRUE(refresh());
    renameFirstAlbum(QStringLiteral("segunda"));
    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient")), 0);
}

// An export reads its items from a snapshot the device has just confirmed: a grown log is all
// that is copied for it.
TEST_F(Snapshot, ItemsForAnExportAfterTheLogGrewCopyTheLogAlone) {
    setDatabaseTime(device, 1'700'000'000);
    albums();
    EXPECT_FALSE(refresh());
    device.executeSql(QStringLiteral("UPDATE ZASSET SET ZTRASHEDSTATE = 1 WHERE Z_PK = 1"));
    setDatabaseTime(device, 1'700'000'000);
    const qint64 held = QFileInfo(localDatabase() + QStringLiteral("-wal")).size();
    device.clearLog();
    const QList<PhotoAsset> assets = runTask(service->getAllAssets(udid));
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 0);
    EXPECT_EQ(device.log().filter(QStringLiteral("afcclient get")),
              logPartRuns(QFileInfo(localDatabase()).path(), held));
    for (const PhotoAsset& asset : assets)
        EXPECT_NE(asset.id, 1);
}

// Each re-read of a grown log reads only what the held log lacks: the header, to know it is still
// the same log, and the bytes from the held length on. The held log comes out as the device's,
// byte for byte.
TEST_F(Snapshot, GrownLogIsReadFromTheHeldLengthOnward) {
    setDatabaseTime(device, 1'700'000'000);
    albums();
    const QString deviceLog = device.mediaPath(deviceDatabase + QStringLiteral("-wal"));
    const QString heldLog = localDatabase() + QStringLiteral("-wal");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const qint64 held = QFileInfo(heldLog).size();
        ASSERT_GT(held, 32);
        const QString renamed = renameFirstAlbum(QStringLiteral("parte ") + QString::number(round));
        setDatabaseTime(device, 1'700'000'000);
        ASSERT_GT(QFileInfo(deviceLog).size(), held);
        device.clearLog();
        EXPECT_TRUE(refresh());
        EXPECT_EQ(device.log().filter(QStringLiteral("afcclient get")),
                  logPartRuns(QFileInfo(localDatabase()).path(), held));
        EXPECT_EQ(contentOf(heldLog), contentOf(deviceLog));
        EXPECT_TRUE(titles(albums()).contains(renamed));
        EXPECT_FALSE(QFileInfo::exists(heldLog + QStringLiteral(".download")));
    }
}

// A log that is no longer the held one continued is read whole, never appended to the held one:
// one that shrank, and one started again (other salts) that grew past the held length. Either way
// its frames continue another main file, so the whole database follows once the reading holds.
TEST_F(Snapshot, LogShrunkOrStartedAgainIsReadWhole) {
    struct Case {
        const char* name;
        bool longerThanHeld;
    };
    for (const Case& test : {Case{"shrunk", false}, Case{"started again, longer", true}}) {
        SCOPED_TRACE(test.name);
        // A held log of a few transactions, over a main file that holds all the rest.
        runTask(service->close());
        checkpointDeviceDatabase(device);
        for (int grow = 0; grow < 3; ++grow)
            device.executeSql(
                QStringLiteral("UPDATE ZGENERICALBUM SET ZTITLE = ZTITLE || '+' WHERE ZKIND = 2"));
        setDatabaseTime(device, 1'700'000'000);
        QDir(QFileInfo(localDatabase()).path()).removeRecursively();
        service = makeService();
        albums();
        EXPECT_FALSE(refresh());
        const qint64 held = QFileInfo(localDatabase() + QStringLiteral("-wal")).size();
        const QString deviceLog = device.mediaPath(deviceDatabase + QStringLiteral("-wal"));

        checkpointDeviceDatabase(device);
        QString renamed;
        for (int round = 0;
             round < 200 && (round == 0 || (QFileInfo(deviceLog).size() > held) != test.longerThanHeld);
             ++round)
            renamed = renameFirstAlbum(QStringLiteral("de nuevo ") + QString::number(round));
        ASSERT_EQ(QFileInfo(deviceLog).size() > held, test.longerThanHeld);
        setDatabaseTime(device, 1'700'000'000);

        device.clearLog();
        EXPECT_FALSE(refresh());
        const QStringList gets = device.log().filter(QStringLiteral("afcclient get"));
        EXPECT_EQ(gets.filter(QStringLiteral(".tail")), QStringList());
        EXPECT_EQ(gets.filter(QStringLiteral("Photos.sqlite-wal.download")).size(),
                  test.longerThanHeld ? 2 : 1); // the header's read where the length allowed a part
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 0);
        EXPECT_TRUE(refresh());
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
        EXPECT_TRUE(titles(albums()).contains(renamed));
    }
}

// The signature of the snapshot is kept beside it: after a restart an unchanged device confirms
// the cached copy without a copy, and a grown log is caught up with alone. Without the kept
// signature, or with the held files changed since it was written, the copy is made again.
TEST_F(Snapshot, RestartWithTheKeptSignatureNeedsNoWholeCopy) {
    struct Case {
        const char* name;
        std::function<void(const QString& held)> meddle;
        int databaseCopies;
    };
    const Case cases[] = {
        {"kept", [](const QString&) {}, 0},
        {"removed", [](const QString& held) { QFile::remove(held + QStringLiteral(".signature.json")); }, 1},
        {"unreadable",
         [](const QString& held) {
             QFile file(held + QStringLiteral(".signature.json"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("{\"device\":");
         },
         1},
        {"held log changed",
         [](const QString& held) {
             QFile file(held + QStringLiteral("-wal"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x");
         },
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runTask(service->close());
        QDir(QFileInfo(localDatabase()).path()).removeRecursively();
        service = makeService();
        setDatabaseTime(device, 1'700'000'000);
        albums();
        runTask(service->close());
        test.meddle(localDatabase());

        // An export right after the restart, the device unchanged.
        service = makeService();
        device.clearLog();
        runTask(service->getAllAssets(udid));
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), test.databaseCopies);

        // The library grew in its log while Kellora was closed.
        runTask(service->close());
        const QString renamed =
            renameFirstAlbum(QStringLiteral("mientras tanto, ") + QString::fromLatin1(test.name));
        setDatabaseTime(device, 1'700'000'000);
        runTask(service->close());
        service = makeService();
        EXPECT_FALSE(titles(albums()).contains(renamed)); // the cached copy, as it was
        device.clearLog();
        EXPECT_TRUE(refresh());
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 0);
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase + QStringLiteral("-wal"))), 2); // its parts
        EXPECT_TRUE(titles(albums()).contains(renamed));
    }
}

// Another iPhone gets a snapshot of its own, copied from it at once; going back to the first opens
// the first's own copy, which the next check replaces as one not confirmed since it was opened.
TEST_F(Snapshot, AnotherDeviceIdentifierPreparesItsOwnSnapshot) {
    albums();
    const QString other = QStringLiteral("00008030-001C195E0A88802E");
    QStringList both;
    both << udid << other;
    device.plug(both);
    device.clearLog();
    EXPECT_FALSE(runTask(service->refreshIfChanged(other)));
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);
    EXPECT_FALSE(runTask(service->refreshIfChanged(other)));
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);

    // Back to the first device: its own snapshot, with the signature kept beside it, is still its
    // library, so nothing is copied.
    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient")), 0);
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
}

// A whole copy that fails (a cable pulled during it) leaves the snapshot held so far as it was, and
// its kept signature with it.
TEST_F(Snapshot, FailedReplacementCopyLeavesTheHeldSnapshotAsItWas) {
    const QStringList before = titles(albums());
    const QString folder = QFileInfo(localDatabase()).path();
    QHash<QString, QByteArray> held;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        held.insert(name, contentOf(folder + QLatin1Char('/') + name));
    ASSERT_TRUE(held.contains(QStringLiteral("Photos.sqlite.signature.json")));

    renameFirstAlbum(QStringLiteral("nunca copiado"));
    checkpointDeviceDatabase(device); // the main file changes
    setDatabaseTime(device, 1'700'000'700);
    for (const bool logFails : {false, true}) {
        SCOPED_TRACE(logFails ? "the log's copy, the device gone" : "the database's copy");
        if (logFails)
            device.unplugAfterCopies(1);
        else
            device.failCommand(QStringLiteral("get"), deviceDatabase, 1,
                               QStringLiteral("ERROR: Lost the connection to the device\n"));
        device.clearLog();
        for (int check = 0; check < 3 && device.countRuns(getOf(deviceDatabase)) == 0; ++check)
            EXPECT_FALSE(refresh()); // seen twice, then copied: the copy fails
        EXPECT_GE(device.countRuns(getOf(deviceDatabase)), 1);
        device.clearFaults();
        device.plug();
        QHash<QString, QByteArray> now;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            now.insert(name, contentOf(folder + QLatin1Char('/') + name));
        now.remove(QStringLiteral("Photos.sqlite-shm")); // the index of the log is rebuilt here
        QHash<QString, QByteArray> expected = held;
        expected.remove(QStringLiteral("Photos.sqlite-shm"));
        QStringList names = now.keys();
        names.sort();
        QStringList expectedNames = expected.keys();
        expectedNames.sort();
        EXPECT_EQ(names, expectedNames);
        EXPECT_TRUE(now == expected);
    }
    // Reopened, the held snapshot answers as before, its signature still standing for it.
    runTask(service->close());
    service = makeService();
    EXPECT_EQ(titles(albums()), before);
}

TEST_F(Snapshot, FailedDatabaseCopyReachesTheCallerAndIsTriedAgain) {
    device.failPath(deviceDatabase, 1, QString());
    EXPECT_EQ(failureOf(service->getAlbums(udid)),
              QStringLiteral("Error descargando /PhotoData/Photos.sqlite: "));
    device.clearFaults();
    EXPECT_FALSE(albums().isEmpty());
}

// A copy that the tool cut short (reported on standard output, exit code 0) or left empty must not
// stay behind as a cached snapshot.
TEST_F(Snapshot, CutShortOrEmptyDatabaseCopyLeavesNoCachedCopy) {
    // The stock tools' flaws: one afcclient run per file.
    device.removeSessionTool();
    device.truncatedCopy(deviceDatabase, 4096);
    EXPECT_TRUE(failureOf(service->getAlbums(udid))
                    .startsWith(QStringLiteral("Error descargando /PhotoData/Photos.sqlite: Error: ")));
    EXPECT_FALSE(QFileInfo::exists(localDatabase()));

    device.clearFaults();
    device.zeroByteCopy(deviceDatabase);
    EXPECT_EQ(failureOf(service->getAlbums(udid)),
              QStringLiteral("Error descargando /PhotoData/Photos.sqlite: la copia está vacía"));
    EXPECT_FALSE(QFileInfo::exists(localDatabase()));

    device.clearFaults();
    device.clearLog();
    EXPECT_FALSE(albums().isEmpty());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
}

// A second load that comes while the first still copies (the cable pulled and plugged back while
// the phone asks whether to trust the computer) waits for the first one and shares its copy; a
// copy under way is never opened as a cached snapshot.
TEST_F(Snapshot, SecondLoadWaitsForTheCopyUnderWay) {
    device.holdCopy(deviceDatabase + QStringLiteral("-wal"));
    device.clearLog();
    QCoro::Task<QList<PhotoAlbum>> first = service->getAlbums(udid);
    const QString heldRun = getOf(deviceDatabase + QStringLiteral("-wal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.countRuns(heldRun) == 1; }, 60'000));

    device.unplug();
    device.plug();
    QCoro::Task<QList<PhotoAlbum>> second = service->getAlbums(udid);
    QCoro::Task<bool> refreshed = service->refreshIfChanged(udid);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(localDatabase())); // only the copy's work name so far
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);

    device.releaseHeldCopies();
    const QStringList expected = titles(runTask(std::move(first)));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(titles(runTask(std::move(second))), expected);
    EXPECT_FALSE(runTask(std::move(refreshed)));
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);
    const QStringList leftovers = QDir(QFileInfo(localDatabase()).path()).entryList(QDir::Files);
    EXPECT_EQ(leftovers, QStringList({QStringLiteral("Photos.sqlite"), QStringLiteral("Photos.sqlite-shm"),
                                      QStringLiteral("Photos.sqlite-wal"),
                                      QStringLiteral("Photos.sqlite.signature.json")}));
}

// A log file that the device has but that did not copy leaves the snapshot without the newest
// changes: it must not be recorded as the library's state, so the next quiet check copies again.
TEST_F(Snapshot, FailedLogCopyIsCopiedAgainAtTheNextCheck) {
    const QString renamed = renameFirstAlbum(QStringLiteral("solo en el registro"));
    runTask(service->close());
    QDir(QFileInfo(localDatabase()).path()).removeRecursively();
    service = makeService();
    device.failCommand(QStringLiteral("get"), deviceDatabase + QStringLiteral("-wal"), 1,
                       QStringLiteral("ERROR: Could not start service com.apple.afc\n"));
    EXPECT_FALSE(titles(albums()).contains(renamed));

    device.clearFaults();
    device.clearLog();
    EXPECT_TRUE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 2);
    EXPECT_TRUE(titles(albums()).contains(renamed));
    EXPECT_FALSE(refresh());
}

TEST_F(Snapshot, MissingTableReachesTheCallerWithoutRepair) {
    device.executeSql(QStringLiteral("DROP TABLE ZGENERICALBUM"));
    device.clearLog();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(failureOf(service->getAlbums(udid)).contains(QStringLiteral("no such table: ZGENERICALBUM")));
    EXPECT_LT(clock.elapsed(), 800);
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
}

// --- A whole copy is one moment of the phone -----------------------------------------------------

namespace {

// What the phone does to its library by itself: a photo taken into an album, its log folded into
// the main file, a cached count written, each through SQLite on the device's own files.
class Phone {
public:
    Phone(SimulatedDevice& device, GeneratedLibrary library)
        : _device(device), _library(std::move(library)) {}

    // A new item in the album, as a copy of the first item under a new identity and name.
    void takePhoto(qint64 albumId, const QString& uuid) {
        _device.executeSql(
            QStringLiteral("CREATE TEMP TABLE taken AS SELECT * FROM ZASSET WHERE ZTRASHEDSTATE = 0 "
                           "ORDER BY Z_PK LIMIT 1;"
                           "UPDATE taken SET Z_PK = (SELECT MAX(Z_PK) + 1 FROM ZASSET), "
                           "ZUUID = '%1', ZFILENAME = 'IMG_9%2.JPG';"
                           "INSERT INTO ZASSET SELECT * FROM taken;"
                           "INSERT INTO %3 (%4, %5) VALUES (%6, (SELECT MAX(Z_PK) FROM ZASSET));")
                .arg(uuid, QString::number(++_taken).rightJustified(3, QLatin1Char('0')), _library.joinTable,
                     _library.albumColumn, _library.assetColumn, QString::number(albumId)));
    }
    // Folds the log into the main file; the log starts again with the next write.
    void foldLog() { checkpointDeviceDatabase(_device); }
    // A write that has nothing to do with the photo: an album's cached count.
    void touchAlbum(qint64 albumId) {
        _device.executeSql(
            QStringLiteral("UPDATE ZGENERICALBUM SET ZCACHEDCOUNT = COALESCE(ZCACHEDCOUNT, 0) + 1 "
                           "WHERE Z_PK = ") +
            QString::number(albumId));
    }
    // All three, as a phone does after taking a photo.
    void takePhotoFoldAndTouch(qint64 albumId, qint64 otherAlbumId, const QString& uuid) {
        takePhoto(albumId, uuid);
        foldLog();
        touchAlbum(otherAlbumId);
    }

private:
    SimulatedDevice& _device;
    GeneratedLibrary _library;
    int _taken = 0;
};

// Runs `write` once, while the copy of `devicePath` that starts next is under way: the copy waits
// until it is done, and then reads the device file as the write left it.
class WhileCopying {
public:
    WhileCopying(SimulatedDevice& device, const QString& devicePath, std::function<void()> write)
        : _device(device), _run(getOf(devicePath)), _seen(device.countRuns(_run)) {
        device.holdCopy(devicePath);
        _watch.setInterval(5);
        QObject::connect(&_watch, &QTimer::timeout, [this, write] {
            if (_device.countRuns(_run) > _seen) {
                _watch.stop();
                write();
                _device.releaseHeldCopies();
                _done = true;
            }
        });
        _watch.start();
    }
    bool done() const { return _done; }

private:
    SimulatedDevice& _device;
    QString _run;
    int _seen;
    QTimer _watch;
    bool _done = false;
};

// Runs `write` at every copy of `devicePath`, after it started and before it reads (each copy
// waits a while first): a phone that never holds still.
class AtEveryCopy {
public:
    AtEveryCopy(SimulatedDevice& device, const QString& devicePath, std::function<void()> write)
        : _device(device), _run(getOf(devicePath)), _seen(device.countRuns(_run)) {
        device.delayPerCopy(300);
        _watch.setInterval(5);
        QObject::connect(&_watch, &QTimer::timeout, [this, write] {
            const int runs = _device.countRuns(_run);
            for (; _seen < runs; ++_seen)
                write();
        });
        _watch.start();
    }

private:
    SimulatedDevice& _device;
    QString _run;
    int _seen;
    QTimer _watch;
};

class OneMoment : public Snapshot {
protected:
    void SetUp() override {
        phone = std::make_unique<Phone>(device, device.generateLibrary());
        service = makeService();
        service->setStillPause(std::chrono::milliseconds(50));
        const QList<PhotoAlbum> listed = runTask(PhotoLibraryService(IphoneService(device.executableFolder()),
                                                                     root.filePath(QStringLiteral("look")))
                                                     .getAlbums(udid));
        album = listed.at(0);
        otherAlbum = listed.at(1);
    }
    int countOf(qint64 albumId) {
        for (const PhotoAlbum& listed : albums())
            if (listed.id == albumId)
                return listed.count;
        return -1;
    }
    static bool holds(const QList<PhotoAsset>& assets, const QString& uuid) {
        return std::any_of(assets.cbegin(), assets.cend(),
                           [&](const PhotoAsset& asset) { return asset.uuid == uuid; });
    }

    std::unique_ptr<Phone> phone;
    PhotoAlbum album;
    PhotoAlbum otherAlbum;
};

const QString deviceLog = QStringLiteral("/PhotoData/Photos.sqlite-wal");

} // namespace

// The phone takes a photo, folds its log into the main file and writes an album's count while
// Kellora copies its library: the main file copied before the fold and the log started after it
// would together lack the photo (and all else the fold carried). Whichever way the whole library
// is copied, the copy that stands holds the photo.
TEST_F(OneMoment, LibraryFoldedWhileCopiedIsCopiedAgain) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<bool()> copyAndLook;
    };
    const Case cases[] = {
        {"the first load", [] {}, [this] { return countOf(album.id) == album.count + 1; }},
        {"the main screen's refresh",
         [this] {
             albums();
             phone->foldLog();
             phone->touchAlbum(otherAlbum.id); // the next write starts the log again
             EXPECT_FALSE(refresh());          // the main file's change, seen once
         },
         [this] { return refresh() && countOf(album.id) == album.count + 1; }},
        {"the confirmation before an export",
         [this] {
             albums();
             phone->foldLog();
             phone->touchAlbum(otherAlbum.id); // the next write starts the log again
         },
         [this] { return holds(runTask(service->getAllAssets(udid)), QStringLiteral("TAKEN-1")); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runTask(service->close());
        QDir(cacheFolder()).removeRecursively();
        SetUp();
        test.before();
        device.clearLog();
        WhileCopying during(device, deviceLog, [this] {
            phone->takePhotoFoldAndTouch(album.id, otherAlbum.id, QStringLiteral("TAKEN-1"));
        });
        EXPECT_TRUE(test.copyAndLook());
        EXPECT_TRUE(during.done());
        EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 2); // the torn copy, and the one that stands
        // The copy that stands is the library's state: the device confirms it at the next check.
        device.clearLog();
        EXPECT_FALSE(refresh());
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
        device.clearFaults();
    }
}

// A phone that writes its main file during every copy: no copy is ever listed from. The load
// fails with what to do; the snapshot held before stays as it was, and once the phone holds still
// the next load copies it whole.
TEST_F(OneMoment, PhoneThatNeverHoldsStillFailsTheLoadAndListsNothing) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a snapshot held before" : "the first load");
        runTask(service->close());
        QDir(cacheFolder()).removeRecursively();
        SetUp();
        if (held) {
            albums();
            phone->foldLog();
            phone->touchAlbum(otherAlbum.id); // the next write starts the log again
        }
        const QString folder = QFileInfo(localDatabase()).path();
        const QByteArray heldDatabase = contentOf(localDatabase());
        int taken = 0;
        {
            device.clearLog();
            AtEveryCopy busy(device, deviceLog, [&] {
                phone->takePhotoFoldAndTouch(album.id, otherAlbum.id,
                                             QStringLiteral("BUSY-") + QString::number(++taken));
            });
            QString failure;
            try {
                runTask(service->getAllAssets(udid));
            } catch (const std::exception& error) {
                failure = failureText(error);
            }
            EXPECT_EQ(failure, QStringLiteral("La biblioteca del iPhone cambió mientras se leía. Espera unos "
                                              "segundos y pulsa de nuevo."));
            EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), LibrarySnapshot::wholeCopyAttempts);
        }
        device.clearFaults();
        EXPECT_EQ(contentOf(localDatabase()), heldDatabase);
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.download")}, QDir::Files), QStringList());

        const QList<PhotoAsset> assets = runTask(service->getAllAssets(udid));
        for (int photo = 1; photo <= taken; ++photo)
            EXPECT_TRUE(holds(assets, QStringLiteral("BUSY-") + QString::number(photo))) << photo;
    }
}

// A signature read only after a copy may describe files newer than the ones copied: kept, it
// would confirm a torn copy at every later check. A reading that fails before the copy (a hiccup
// of the session) leaves the copy without a signature, so the next check copies again.
TEST_F(OneMoment, SignatureUnreadableBeforeTheCopyIsNeverKeptFromAfterIt) {
    albums();
    phone->foldLog();
    phone->touchAlbum(otherAlbum.id); // the next write starts the log again
    // The device answers no question about its database until the copy starts, then again as
    // usual: no reading before the copy, one after it.
    device.failCommand(QStringLiteral("info"), deviceDatabase, 1,
                       QStringLiteral("ERROR: Lost the connection to the device\n"));
    device.delayPerCopy(200); // time enough to answer again before the copy reads
    device.clearLog();
    QTimer hiccup;
    hiccup.setInterval(1);
    QObject::connect(&hiccup, &QTimer::timeout, [&] {
        if (device.countRuns(getOf(deviceDatabase)) > 0) {
            hiccup.stop();
            device.clearFaults();
            device.holdCopy(deviceLog);
        }
    });
    hiccup.start();
    WhileCopying during(device, deviceLog, [this] {
        phone->takePhotoFoldAndTouch(album.id, otherAlbum.id, QStringLiteral("TAKEN-1"));
    });
    runTask(service->getAllAssets(udid)); // with or without the photo: the hiccup came first
    EXPECT_TRUE(during.done());
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(holds(runTask(service->getAllAssets(udid)), QStringLiteral("TAKEN-1")));
    }
}

// A snapshot copied while the device had no log opens with an empty one made here: the signature
// kept beside it still stands for it, so a restart does not copy it again.
TEST_F(Snapshot, SnapshotCopiedWithoutALogIsConfirmedAfterARestart) {
    runTask(service->close());
    QDir(cacheFolder()).removeRecursively();
    checkpointDeviceDatabase(device);
    ASSERT_FALSE(QFileInfo::exists(device.mediaPath(deviceDatabase + QStringLiteral("-wal"))));
    service = makeService();
    albums();
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        runTask(service->close());
        service = makeService();
        device.clearLog();
        runTask(service->getAllAssets(udid));
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
    }
}

// --- Repair of a corrupted copy ------------------------------------------------------------------

namespace {

// The device database as one self-contained file, its log folded in.
QByteArray consolidatedDatabase(const SimulatedDevice& device) {
    checkpointDeviceDatabase(device);
    QFile file(device.mediaPath(deviceDatabase));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the device database");
    return file.readAll();
}

// The same file with the root page of the album table overwritten by noise.
QByteArray garbled(const QByteArray& database, const QString& path) {
    auto reader = SqliteDatabase::open(path);
    const SqliteRows info = reader->query(QStringLiteral("PRAGMA page_size"));
    const SqliteRows root =
        reader->query(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'ZGENERICALBUM'"));
    reader->close();
    const qint64 pageSize = info.value(0, 0).toLongLong();
    const qint64 page = root.value(0, 0).toLongLong();
    QByteArray result = database;
    for (qint64 i = 0; i < pageSize; ++i)
        result[(page - 1) * pageSize + i] = static_cast<char>((i * 37 + 11) & 0xff);
    return result;
}

} // namespace

class Repair : public Snapshot {
protected:
    void SetUp() override {
        Snapshot::SetUp();
        good = consolidatedDatabase(device);
        bad = garbled(good, device.mediaPath(deviceDatabase));
        device.writeFile(deviceDatabase, bad);
    }

    QByteArray good;
    QByteArray bad;
};

TEST_F(Repair, CorruptedCopyIsRepairedAfterTwoFailures) {
    // The device serves the corrupted file for the first two copies and a sound one for the third.
    // The second copy of the database is followed by that of its log; the good file goes in after
    // that, in the pause before the third.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (device.countRuns(getOf(deviceDatabase + QStringLiteral("-wal"))) >= 2) {
            device.writeFile(deviceDatabase, good);
            watch.stop();
        }
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    const QList<PhotoAlbum> repaired = albums();
    EXPECT_GE(clock.elapsed(), 800 + 1600);
    EXPECT_FALSE(repaired.isEmpty());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 3);
    // The repaired snapshot knows its origin: an unchanged device is not copied again.
    device.clearLog();
    EXPECT_FALSE(refresh());
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get")), 0);
}

TEST_F(Repair, ThirdFailureReachesTheCaller) {
    QElapsedTimer clock;
    clock.start();
    const QString failure = failureOf(service->getAlbums(udid));
    EXPECT_GE(clock.elapsed(), 800 + 1600);
    EXPECT_TRUE(failure.contains(QStringLiteral("database disk image is malformed")))
        << failure.toStdString();
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 3);
}

TEST_F(Repair, CorruptedCachedCopyIsReplacedFromTheDevice) {
    // A restart finds a corrupted copy in the cache; the device's own file is sound.
    device.writeFile(deviceDatabase, good);
    albums();
    runTask(service->close());
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(localDatabase() + QString::fromLatin1(suffix));
    QFile cached(localDatabase());
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cached.write(bad);
    cached.close();

    service = makeService();
    device.clearLog();
    EXPECT_FALSE(albums().isEmpty());
    EXPECT_EQ(device.countRuns(getOf(deviceDatabase)), 1);
}

// The copies of IphoneService over one afcsession process, against the simulated device: one
// session for many files, the same failures as one run per file, a session that ends under way
// started once more, and the fallback to afcclient when the tools folder has no session.

#include "failure.h"
#include "iphone_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include "session_processes.h"
#include <csignal>
#endif

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

// GoogleTest builds a new fixture for each test, so the log counts, the session and the copied
// files of one test never reach the next. The tests write their own device files, copy them
// through service into local, and then read from the device's log how many processes and copies
// that took.
class DeviceSession : public ::testing::Test {
protected:
    void SetUp() override { device.plug(); }

    // Runs the download to its end and returns the text of the exception it throws. A download
    // that succeeds is recorded as a test failure here, and the empty text returned then cannot
    // match the caller's expected message either.
    QString failureOf(const QString& devicePath, const QString& localPath) {
        try {
            runTask(service.downloadFile(devicePath, localPath));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        ADD_FAILURE() << "the download of " << devicePath.toStdString() << " did not fail";
        return {};
    }
    // A file that cannot be opened reads as "<missing>", so a failed comparison tells an absent
    // copy from an empty one.
    QByteArray readAll(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Hidden files are listed too, so a partial copy left under a dot name would show up in the
    // comparisons.
    QStringList entries() const { return QDir(local.path()).entryList(QDir::Files | QDir::Hidden); }

    // The order of these members matters: device is built on root's path and service on device's
    // folder. Destruction runs the other way, so the service goes before the device and the folder
    // it works on.
    QTemporaryDir root;
    SimulatedDevice device{root.path()};
    IphoneService service{device.executableFolder()};
    QTemporaryDir local;
};

const QString photo = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");

// What the service puts before the tool's own words. The tests compare the whole text, so a change
// to this wording or to the tool's message breaks them.
QString prefixOf(const QString& devicePath) {
    return QStringLiteral("Error descargando ") + devicePath + QStringLiteral(": ");
}

} // namespace

TEST_F(DeviceSession, ManyFilesOverOneSession) {
    constexpr int files = 60;
    // Size and letter both depend on i, so an answer delivered to the wrong request shows. File 0
    // is 100 bytes of 'a'; file 59 is 100 + 59 * 37 = 2283 bytes of 'h', as 59 % 26 = 7. Letters
    // repeat after 26 files, but sizes do not.
    for (int i = 0; i < files; ++i)
        device.writeFile(QStringLiteral("/DCIM/100APPLE/IMG_%1.JPG").arg(i),
                         QByteArray(100 + i * 37, char('a' + i % 26)));
    for (int i = 0; i < files; ++i) {
        const QString target = local.filePath(QString::number(i));
        runTask(service.downloadFile(QStringLiteral("/DCIM/100APPLE/IMG_%1.JPG").arg(i), target));
        EXPECT_EQ(readAll(target), QByteArray(100 + i * 37, char('a' + i % 26))) << i;
    }
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 1);
    // Copies made over the session are also logged as "afcclient get ", so this counts files
    // copied, not processes started.
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ")), files);
    EXPECT_EQ(device.countRuns(QStringLiteral("idevice_id")), 0);
}

// A name with every character that a shell, a command line or a line protocol could trip over.
TEST_F(DeviceSession, AwkwardNamesSurviveBothWays) {
#ifdef Q_OS_WIN
    // The simulated iPhone keeps its files in a Windows folder, whose names cannot hold quotes,
    // backslashes or control characters.
    const QString name = QStringLiteral("a 'b' c d' $HOME; `x` %s {}[] ñ Ω 😀.JPG");
#else
    // The space after \x01 is needed: a hex digit there would be read as part of the escape. The
    // tab and the newline test a protocol that splits on them, and the emoji takes two UTF-16
    // units in a QString.
    const QString name = QStringLiteral("a \"b\" \\c\td\ne' $HOME; `x` %s {}[]\x01 ñ Ω 😀.JPG");
#endif
    const QString devicePath = QStringLiteral("/DCIM/100APPLE/") + name;
    device.writeFile(devicePath, QByteArray("awkward"));
    // The same name is used for the local file, so it has to survive as source and as target.
    const QString target = local.filePath(name);
    runTask(service.downloadFile(devicePath, target));
    EXPECT_EQ(readAll(target), QByteArray("awkward"));
    EXPECT_EQ(entries(), QStringList{name});
}

TEST_F(DeviceSession, FailuresReadAsWithOneRunPerFile) {
    device.writeFile(photo, QByteArray(4096, 'x'));
    const QString existing = local.filePath(QStringLiteral("existing"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(failureOf(photo, existing),
              prefixOf(photo) +
                  QStringLiteral("Error: Failed to overwrite existing file without '-f' option: ") +
                  existing);
    // The photo has 4096 bytes, so a size still at 0 shows that the refused copy wrote nothing
    // into the file already there.
    EXPECT_EQ(QFileInfo(existing).size(), 0);

    const QString missing = QStringLiteral("/DCIM/100APPLE/IMG_9999.JPG");
    EXPECT_EQ(failureOf(missing, local.filePath(QStringLiteral("missing"))),
              prefixOf(missing) + QStringLiteral("Error: Failed to read from file '") + missing +
                  QStringLiteral("': Not found (8)"));
    // One session served them all: a failed request leaves it standing.
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 1);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("existing")});
}

// A copy cut short never leaves a file: the session ends as the connection is not trusted, is
// started once more while the device is still there, and the item fails with the tool's text.
TEST_F(DeviceSession, ShortCopiesLeaveNoFile) {
    device.writeFile(photo, QByteArray(100000, 'v'));
    for (const bool zeroBytes : {false, true}) {
        SCOPED_TRACE(zeroBytes ? "zero bytes" : "truncated");
        device.clearFaults();
        // Both passes use the same service, so the log is emptied to count each from zero. The
        // second pass again expects two sessions, which holds only if the first left none running
        // for it to reuse.
        device.clearLog();
        if (zeroBytes)
            device.zeroByteCopy(photo);
        else
            device.truncatedCopy(photo, 1000);
        const QString text = failureOf(photo, local.filePath(QStringLiteral("short")));
        EXPECT_EQ(text, prefixOf(photo) +
                            QStringLiteral("ERROR: Lost the connection to the device: Failed to read "
                                           "from file '") +
                            photo + QStringLiteral("': got ") + (zeroBytes ? "0" : "1000") +
                            QStringLiteral(" of 100000 bytes\n"));
        EXPECT_EQ(entries(), QStringList());
        EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 2);
        // The fault stays set until clearFaults, so the retry meets it as well: two sessions, one
        // attempt in each.
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ")), 2);
    }
    // With the fault gone the same service copies the file in full, so two failed attempts do not
    // put it out of use.
    device.clearFaults();
    runTask(service.downloadFile(photo, local.filePath(QStringLiteral("whole"))));
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("whole"))), QByteArray(100000, 'v'));
}

// A session that ends on the tool's failure (an untrusted phone, say) fails the item with the
// tool's own text after the one retry, exactly as one run per file does.
TEST_F(DeviceSession, EndedSessionIsStartedOnceMoreThenTheItemFails) {
    device.writeFile(photo, QByteArray(4096, 'x'));
    device.failPath(photo, 1, QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    EXPECT_EQ(failureOf(photo, local.filePath(QStringLiteral("a"))),
              prefixOf(photo) + QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 2);
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ")), 2);
    EXPECT_EQ(entries(), QStringList());
}

TEST_F(DeviceSession, UnpluggedDeviceIsNotRetried) {
    device.writeFile(photo, QByteArray(4096, 'x'));
    // Opens the session before the device goes, so that the next copy meets a lost connection and
    // not a missing device.
    runTask(service.downloadFile(photo, local.filePath(QStringLiteral("first"))));
    device.unplug();
    // The session under way finds the connection gone.
    EXPECT_EQ(failureOf(photo, local.filePath(QStringLiteral("second"))),
              prefixOf(photo) +
                  QStringLiteral("ERROR: Lost the connection to the device: Failed to read from "
                                 "file '") +
                  photo + QStringLiteral("': MUX error (30)\n"));
    // A new session finds no device at all.
    EXPECT_TRUE(failureOf(photo, local.filePath(QStringLiteral("third")))
                    .startsWith(prefixOf(photo) + QStringLiteral("No device found.")));
    // The first session served "first" and failed "second"; the other was started for "third". A
    // retry after either failure would raise the count.
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 2);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("first")});

    device.plug();
    runTask(service.downloadFile(photo, local.filePath(QStringLiteral("again"))));
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("again"))), QByteArray(4096, 'x'));
}

#ifdef Q_OS_UNIX
TEST_F(DeviceSession, KilledSessionIsStartedAgainForTheItemUnderWay) {
    device.writeFile(photo, QByteArray(4096, 'x'));
    runTask(service.downloadFile(photo, local.filePath(QStringLiteral("before"))));
    // Keeps the copy from finishing, so that the kill below lands while the item is under way.
    device.holdCopy(photo);
    bool done = false;
    std::optional<QString> failure;
    // The coroutine takes its service and target by value, so they live in its own frame across
    // the suspension. The results go through pointers to locals of the test, which waits for done
    // before it reads them.
    auto download = [](IphoneService service, QString target, bool* done,
                       std::optional<QString>* failure) -> QCoro::Task<> {
        try {
            QCoro::Task<> downloading = service.downloadFile(photo, std::move(target));
            co_await std::move(downloading);
        } catch (const std::exception& error) {
            *failure = failureText(error);
        }
        *done = true;
    };
    auto task = download(service, local.filePath(QStringLiteral("held")), &done, &failure);
    // The copy of "before" was the first in the log, so a count of 2 means that the held one has
    // reached the session.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return device.countRuns(QStringLiteral("afcclient get ")) == 2; }, 30'000));
    const QList<pid_t> sessions = testing_support::sessionsOfThisProcess();
    ASSERT_EQ(sessions.size(), 1);
    ::kill(sessions.first(), SIGKILL);
    // Released only after the kill: the other way round, the copy could finish in the first
    // session and nothing would need a retry.
    device.releaseHeldCopies();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30'000));
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("held"))), QByteArray(4096, 'x'));
    // One session for "before" and the killed copy, one for the retry. The service passed by value
    // therefore shares the session of the original; one of its own would make three.
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 2);
}
#endif

#ifdef Q_OS_UNIX
// A session tool that cannot run here (not executable, a library missing, a broken install) never
// fails an item: the copies, sizes and listings go over one afcclient run each, and the tool is
// not tried again for every item.
TEST_F(DeviceSession, SessionToolThatCannotRunFallsBackToOneRunPerItem) {
    // The scripts that can run add a line to a ".runs" file beside the tool, which counts their
    // starts even when they end at once or crash.
    struct Case {
        const char* name;
        QByteArray content;
        QFile::Permissions permissions;
    };
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QList<Case> cases{
        {"NotExecutable", "not a program\n", QFile::ReadOwner | QFile::WriteOwner},
        {"LibraryMissing",
         "#!/bin/sh\necho run >> \"$0.runs\"\necho \"afcsession: error while loading shared libraries: "
         "libimobiledevice-1.0.so.6: cannot open shared object file: No such file or directory\" >&2\n"
         "exit 127\n",
         runnable},
        {"EndsWithoutAWord", "#!/bin/sh\necho run >> \"$0.runs\"\nexit 1\n", runnable},
        {"EndsAtOnceWithZero", "#!/bin/sh\necho run >> \"$0.runs\"\nexit 0\n", runnable},
        {"Crashes", "#!/bin/sh\necho run >> \"$0.runs\"\nkill -SEGV $$\n", runnable},
    };
    device.writeFile(photo, QByteArray("jpeg bytes"));
    const QString tool = service.afcSessionPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tool);
        QFile::remove(tool + QStringLiteral(".runs"));
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closed before it is run: the content must be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(c.permissions));
        device.clearLog();
        // A new service for each case, since one that has given up on the tool does not try it
        // again and would never start the next script.
        IphoneService fresh{device.executableFolder()};
        QTemporaryDir folder;
        for (const char* name : {"one", "two"}) {
            const QString target = folder.filePath(QString::fromLatin1(name));
            try {
                runTask(fresh.downloadFile(photo, target));
            } catch (const std::exception& error) {
                ADD_FAILURE() << name << ": " << failureText(error).toStdString();
            }
            EXPECT_EQ(readAll(target), QByteArray("jpeg bytes")) << name;
        }
        try {
            // "jpeg bytes" is 10 bytes long.
            EXPECT_EQ(runTask(fresh.fileSize(photo)), 10);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "size: " << failureText(error).toStdString();
        }
        try {
            EXPECT_EQ(runTask(fresh.listFolder(QStringLiteral("/DCIM/100APPLE"))),
                      QStringList{QStringLiteral("IMG_0001.JPG")});
        } catch (const std::exception& error) {
            ADD_FAILURE() << "listing: " << failureText(error).toStdString();
        }
        // One run for each of the two targets; the attempt with the broken tool adds no copy to
        // the log.
        EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ") + photo), 2);
        // Two copies, a size and a listing together start the tool once. The file that is not
        // executable cannot write its ".runs", so a missing file is taken as the expected single
        // line.
        EXPECT_EQ(QFile::exists(tool + QStringLiteral(".runs")) ? readAll(tool + QStringLiteral(".runs"))
                                                                : QByteArray("run\n"),
                  QByteArray("run\n"));
    }
}
#endif

TEST_F(DeviceSession, WithoutTheSessionToolEachFileIsOneRun) {
    device.writeFile(photo, QByteArray("jpeg bytes"));
    device.removeSessionTool();
    // The service was built while the tool was still there, so its absence has to be noticed after
    // construction.
    EXPECT_FALSE(service.hasSession());
    for (const char* name : {"one", "two"})
        runTask(service.downloadFile(photo, local.filePath(QString::fromLatin1(name))));
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("two"))), QByteArray("jpeg bytes"));
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ") + photo), 2);
    EXPECT_EQ(device.countRuns(QStringLiteral("afcsession")), 0);
}

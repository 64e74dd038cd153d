// The device tools gateway against the simulated device: how the device list is read, and how a
// copy that the tool reports as failed turns into an error. The copies here go one afcclient run
// per file, as with the stock tools; the session has tests of its own.

#include "device_presence.h"
#include "failure.h"
#include "iphone_detector.h"
#include "iphone_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using testing_support::runTask;
using testing_support::SimulatedDevice;

namespace {

class IphoneGateway : public ::testing::Test {
protected:
    void SetUp() override { device.removeSessionTool(); }

    QTemporaryDir root;
    SimulatedDevice device{root.path()};
    IphoneService service{device.executableFolder()};
    IPhoneDetector detector{device.executableFolder()};
    QTemporaryDir local;

    // The failure text of a download that must fail.
    QString downloadFailure(const QString& devicePath, const QString& localPath) {
        try {
            runTask(service.downloadFile(devicePath, localPath));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        ADD_FAILURE() << "the download of " << devicePath.toStdString() << " did not fail";
        return {};
    }
};

const QString udid = QString::fromLatin1(SimulatedDevice::defaultUdid);

} // namespace

TEST_F(IphoneGateway, DeviceListAnswers) {
    struct Case {
        const char* name;
        QByteArray standardOutput;
        int exitCode;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"CR LF lines after an empty line", "\r\nABC-123\r\n", 0, QStringLiteral("ABC-123")},
        {"blank lines and spaces first", "\n   \n \t\n  ABC-123  \nDEF\n", 0, QStringLiteral("ABC-123")},
        {"two identifiers", "FIRST\nSECOND\n", 0, QStringLiteral("FIRST")},
        {"no line break at the end", "ABC-123", 0, QStringLiteral("ABC-123")},
        {"empty", "", 0, std::nullopt},
        {"white space only", " \r\n\n\t", 0, std::nullopt},
        {"exit code 1 with an identifier", "ABC-123\n", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.setDeviceListAnswer(c.standardOutput, c.exitCode);
        device.clearLog();
        EXPECT_EQ(runTask(detector.detectar()), c.expected);
        EXPECT_EQ(runTask(service.detectIphone()), c.expected);
        QStringList twoRuns;
        twoRuns << QStringLiteral("idevice_id -l") << QStringLiteral("idevice_id -l");
        EXPECT_EQ(device.log(), twoRuns);
    }
}

TEST_F(IphoneGateway, AttachedUnpluggedAndServiceDown) {
    device.plug();
    EXPECT_EQ(runTask(detector.detectar()), udid);
    EXPECT_EQ(runTask(service.detectIphone()), udid);

    device.unplug();
    EXPECT_EQ(runTask(detector.detectar()), std::nullopt);
    EXPECT_EQ(runTask(service.detectIphone()), std::nullopt);

    device.plug();
    device.setServiceDown(true);
    EXPECT_EQ(runTask(detector.detectar()), std::nullopt);
    EXPECT_EQ(runTask(service.detectIphone()), std::nullopt);
}

TEST_F(IphoneGateway, MissingToolStartsNothing) {
    device.plug();
    ASSERT_TRUE(QFile::remove(service.ideviceIdPath()));
    device.clearLog();
    EXPECT_EQ(runTask(detector.detectar()), std::nullopt);
    EXPECT_EQ(runTask(service.detectIphone()), std::nullopt);
    EXPECT_EQ(device.countRuns(QStringLiteral("idevice_id")), 0);
}

TEST_F(IphoneGateway, DownloadCopiesTheFile) {
    device.plug();
    device.writeFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), QByteArray("jpeg bytes"));
    const QString target = local.filePath(QStringLiteral("IMG_0001.JPG"));
    runTask(service.downloadFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), target));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("jpeg bytes"));
    // The stock tool (as the simulator answers) is asked for the size first; the question of
    // which tool it is comes once.
    QStringList expected;
    expected << QStringLiteral("afcclient -v") << QStringLiteral("afcclient info /DCIM/100APPLE/IMG_0001.JPG")
             << QStringLiteral("afcclient get /DCIM/100APPLE/IMG_0001.JPG ") + target;
    EXPECT_EQ(device.rawLog(), expected);
}

// A service bound to a device names it in every run of afcclient, so a second iPhone attached
// meanwhile never answers for it.
TEST_F(IphoneGateway, BoundServiceNamesItsDeviceInEveryRun) {
    const QString other = QStringLiteral("00008030-OTHERPHONE");
    QStringList both;
    both << other << udid;
    device.plug(both);
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");
    device.writeFile(path, QByteArray("jpeg bytes"));
    const IphoneService bound = service.forDevice(udid);
    device.clearLog();
    runTask(bound.downloadFile(path, local.filePath(QStringLiteral("a.JPG"))));
    EXPECT_EQ(runTask(bound.fileSize(path)), 10);
    const QStringList runs = device.rawLog().filter(QStringLiteral("afcclient "));
    ASSERT_FALSE(runs.isEmpty());
    for (const QString& run : runs) {
        if (run != QStringLiteral("afcclient -v")) {
            EXPECT_TRUE(run.startsWith(QStringLiteral("afcclient -u ") + udid + QLatin1Char(' ')))
                << run.toStdString();
        }
    }
    EXPECT_TRUE(runTask(bound.isAttached()));
    device.plug(QStringList{other});
    EXPECT_FALSE(runTask(bound.isAttached()));
    EXPECT_TRUE(runTask(service.isAttached()));
}

// The stock tool ends with 0 and says nothing when its last write fails (a full disk): the copy
// is measured against the device's size, and a short one fails and is removed.
TEST_F(IphoneGateway, ShortCopyWithExitZeroFailsAndIsRemoved) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0007.HEIC");
    device.writeFile(path, QByteArray(860716, 'h'));
    device.shortCopy(path, 434176);
    const QString target = local.filePath(QStringLiteral("IMG_0007.HEIC.part"));
    EXPECT_EQ(downloadFailure(path, target),
              QStringLiteral("Error descargando ") + path +
                  QStringLiteral(": la copia quedó incompleta (434176 de 860716 bytes)."));
    EXPECT_FALSE(QFile::exists(target));
}

// The stock 1.4 tool told to use a device that is not attached waits for it forever: the tool is
// ended once the device is seen gone, and the copy fails saying so. The device is looked for in the
// presence the service listens to (the window's device watch), and by a check of the service's own
// only where that has no recent answer; a service bound to a device listens to the same presence.
TEST_F(IphoneGateway, ToolWaitingForAnAbsentDeviceIsEnded) {
    struct Case {
        const char* name;
        bool listens;
        bool watchAnswered;
        bool checksItself;
    };
    const Case cases[] = {
        {"a service of its own", false, false, true},
        {"the watch saw another device only", true, true, false},
        {"no watch answered yet", true, false, true},
    };
    device.plug();
    device.waitForAbsentDevice();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0008.JPG");
    device.writeFile(path, QByteArray("x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presence = std::make_shared<DevicePresence>();
        if (c.watchAnswered)
            presence->seen({udid});
        IphoneService listening(device.executableFolder());
        if (c.listens)
            listening.listenTo(presence);
        const IphoneService bound = listening.forDevice(QStringLiteral("00008030-GONE"));
        device.clearLog();
        QString text;
        try {
            runTask(bound.fileSize(path));
        } catch (const std::exception& error) {
            text = failureText(error);
        }
        EXPECT_EQ(text, QStringLiteral("Error descargando ") + path +
                            QStringLiteral(": el iPhone ya no está conectado."));
        const QStringList log = device.log();
        EXPECT_EQ(
            std::any_of(log.cbegin(), log.cend(),
                        [](const QString& run) { return run.startsWith(QStringLiteral("idevice_id")); }),
            c.checksItself);
    }
}

TEST_F(IphoneGateway, DownloadFailureMessages) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0002.HEIC");
    device.writeFile(path, QByteArray(4096, 'x'));

    // A failing exit code with nothing on standard error: the message ends right after ": ".
    device.failPath(path, 1, QString());
    EXPECT_EQ(downloadFailure(path, local.filePath(QStringLiteral("a"))),
              QStringLiteral("Error descargando ") + path + QStringLiteral(": "));

    // Standard error is carried over unchanged.
    device.clearFaults();
    device.failPath(path, 1, QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    EXPECT_EQ(downloadFailure(path, local.filePath(QStringLiteral("b"))),
              QStringLiteral("Error descargando ") + path +
                  QStringLiteral(": ERROR: Could not connect to lockdownd: -5\n"));

    // No device at all.
    device.clearFaults();
    device.unplug();
    EXPECT_TRUE(
        downloadFailure(path, local.filePath(QStringLiteral("c")))
            .startsWith(QStringLiteral("Error descargando ") + path + QStringLiteral(": No device found")));
}

// The tool reports a failed copy on standard output, ends with 0 and may leave part of the file.
TEST_F(IphoneGateway, ErrorLineOnStandardOutputIsAFailedDownload) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0003.MOV");
    device.writeFile(path, QByteArray(100000, 'v'));
    const QString prefix = QStringLiteral("Error descargando ") + path + QStringLiteral(": Error: ");

    device.truncatedCopy(path, 1000);
    EXPECT_TRUE(downloadFailure(path, local.filePath(QStringLiteral("truncated"))).startsWith(prefix));
    device.clearFaults();

    const QString existing = local.filePath(QStringLiteral("existing"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(downloadFailure(path, existing),
              prefix + QStringLiteral("Failed to overwrite existing file without '-f' option: ") + existing);

    const QString missing = QStringLiteral("/DCIM/100APPLE/IMG_9999.JPG");
    EXPECT_TRUE(
        downloadFailure(missing, local.filePath(QStringLiteral("missing")))
            .startsWith(QStringLiteral("Error descargando ") + missing + QStringLiteral(": Error: ")));
}

TEST_F(IphoneGateway, ExitCodeZeroWithoutAFileIsASuccess) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0004.JPG");
    device.writeFile(path, QByteArray("x"));
    device.failCommand(QStringLiteral("get"), path, 0, QString());
    const QString target = local.filePath(QStringLiteral("none"));
    EXPECT_NO_THROW(runTask(service.downloadFile(path, target)));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(IphoneGateway, MissingCopyToolFailsWithTheRunnersOwnError) {
    device.plug();
    ASSERT_TRUE(QFile::remove(service.afcClientPath()));
    const QString text =
        downloadFailure(QStringLiteral("/PhotoData/Photos.sqlite"), local.filePath(QStringLiteral("db")));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QStringLiteral("Error descargando"))) << text.toStdString();
}

// A target path outside ASCII never reaches the tool: it runs in the target's folder with an ASCII
// name there, and the file takes its real name afterwards (the tools read 8-bit arguments, which
// on Windows lose every character outside the ANSI code page).
TEST_F(IphoneGateway, NonAsciiTargetIsWrittenUnderAnAsciiNameInItsFolder) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0005.JPG");
    device.writeFile(path, QByteArray("jpeg bytes"));
    const QString folder = local.filePath(QStringLiteral("Фото Zoë 📷"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("Año nuevo.JPG"));

    runTask(service.downloadFile(path, target));

    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("jpeg bytes"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Año nuevo.JPG")});
    const QStringList copies = device.log().filter(QStringLiteral("afcclient get "));
    ASSERT_EQ(copies.size(), 1);
    const QStringList words = copies.first().split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 4);
    EXPECT_EQ(words[2], path);
    EXPECT_TRUE(words[3].startsWith(QStringLiteral(".kellora-get-"))) << words[3].toStdString();
    EXPECT_TRUE(std::all_of(words[3].begin(), words[3].end(), [](QChar c) { return c.unicode() < 0x80; }));
}

TEST_F(IphoneGateway, NonAsciiTargetKeepsTheToolsFailures) {
    device.plug();
    const QString path = QStringLiteral("/DCIM/100APPLE/IMG_0006.MOV");
    device.writeFile(path, QByteArray(100000, 'v'));
    const QString folder = local.filePath(QStringLiteral("Фото"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString prefix = QStringLiteral("Error descargando ") + path + QStringLiteral(": Error: ");

    // A partial copy stays under the real name, as it does for an ASCII target.
    device.truncatedCopy(path, 1000);
    const QString truncated = QDir(folder).filePath(QStringLiteral("corto.MOV"));
    EXPECT_TRUE(downloadFailure(path, truncated).startsWith(prefix));
    EXPECT_EQ(QFileInfo(truncated).size(), 1000);
    device.clearFaults();

    // An existing file is never replaced, with the tool's own words.
    const QString existing = QDir(folder).filePath(QStringLiteral("ya está"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(downloadFailure(path, existing),
              prefix + QStringLiteral("Failed to overwrite existing file without '-f' option: ") + existing);
    EXPECT_EQ(QFileInfo(existing).size(), 0);

    // A message of the tool that names its ASCII file names the real target instead.
    const QString intoMissingFolder = local.filePath(QStringLiteral("no hay/Фото.JPG"));
    const QString text = downloadFailure(path, intoMissingFolder);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error descargando ") + path)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".kellora-get-"))) << text.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

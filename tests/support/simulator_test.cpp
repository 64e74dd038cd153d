// The device simulator answers as the libimobiledevice tools do, with its faults and run log.

#include "simulated_device.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using testing_support::SimulatedDevice;

namespace {

// The complete text expected on standard error, final line break included. Tests compare it with
// equality, so a change of a single character in the simulator's message fails them.
const QString noDevice = QStringLiteral(
    "No device found. Plug in a device or pass UDID with -u to wait for device to be available.\n");
// SetUp writes this file with ten bytes before each test, which is where the expected size of 10
// and the content "0123456789" come from.
const QString photo = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");

// The tools' standard output and error as text: a Windows program writing text in text mode, as
// the real tools and the simulator do there, ends each line with CR LF.
QString textOf(const QByteArray& written) {
    // The bytes are read as UTF-8 whatever the system's own encoding is, so names such as
    // Ñandú.HEIC compare equal on each platform.
    QString text = QString::fromUtf8(written);
#ifdef Q_OS_WIN
    // Only the pair CR LF is turned into LF. A CR on its own stays in the text and makes a
    // comparison fail.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}

// The executable's name as the system spells it.
QString programName(const QString& name) {
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

// What one finished run of a tool left behind. The order of the fields matters, because run fills
// them by position. The starting exit code of -1 is not one that a test expects.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets a new fixture, with its own temporary folder and its own simulated device. A test
// changes the device's state through device, starts a tool as a real separate process through run,
// get or info, and then checks the exit code, both outputs and any local file. A state set between
// two runs therefore has to reach a new process, not just an object in memory.
class SimulatorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir. Members are built in order of declaration and this one needs
    // the folder's path; in the reverse order of destruction the device goes before its folder is
    // removed.
    SimulatedDevice device{dir.path()};

    // Only the file is prepared and no device is plugged in, so a test that expects afcclient to
    // reach the device has to call plug first.
    void SetUp() override { device.writeFile(photo, "0123456789"); }

    QString tool(const QString& name) const {
        return device.executableFolder() + QStringLiteral("/tools/libimobiledevice/") + name;
    }
    ToolRun run(const QString& name, const QStringList& args) const {
        QProcess process;
        process.start(tool(name), args);
        // EXPECT is used because ASSERT can't be used in a function that returns a value. A tool
        // that doesn't start or takes more than ten seconds marks the test as failed, yet the
        // lines after it still run.
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.exitCode(), textOf(process.readAllStandardOutput()),
                textOf(process.readAllStandardError())};
    }
    // Passes neither '-f' nor '-r', so a local file that already exists and a device folder are
    // both refused. Tests that copy several times need a new local name for each copy.
    ToolRun get(const QString& devicePath, const QString& localPath) const {
        return run(QStringLiteral("afcclient"), {QStringLiteral("get"), devicePath, localPath});
    }
    ToolRun info(const QString& devicePath) const {
        return run(QStringLiteral("afcclient"), {QStringLiteral("info"), devicePath});
    }
    QString local(const QString& name) const { return dir.filePath(name); }
    // The text "(missing)" keeps a file that can't be opened apart from an empty one. Without it,
    // the check for a zero-byte copy would also pass when no file was written at all.
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
};

// --- idevice_id ---------------------------------------------------------------------------------

TEST_F(SimulatorTest, ListsAttachedDevicesOnePerLine) {
    // With no device attached the list is empty but still a success: exit code 0 and nothing on
    // standard error.
    const ToolRun none = run(QStringLiteral("idevice_id"), {QStringLiteral("-l")});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(none.err, QString());

    device.plug({QStringLiteral("AAA"), QStringLiteral("BBB")});
    const ToolRun two = run(QStringLiteral("idevice_id"), {QStringLiteral("-l")});
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.out, QStringLiteral("AAA\nBBB\n"));

    // Plugging in replaces the earlier list and does not add to it: after AAA and BBB, a call
    // without arguments leaves just the default device.
    device.plug();
    EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out,
              QString::fromLatin1(SimulatedDevice::defaultUdid) + QLatin1Char('\n'));
    device.unplug();
    EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out, QString());
}

TEST_F(SimulatorTest, ServiceDownFailsTheListAndHidesTheDevice) {
    device.plug();
    // The device stays plugged in, but the two tools report the stopped service differently:
    // idevice_id fails with 255 and its own error, while afcclient gives the same message as when
    // no device is there.
    device.setServiceDown(true);
    const ToolRun list = run(QStringLiteral("idevice_id"), {QStringLiteral("-l")});
    EXPECT_EQ(list.exitCode, 255);
    EXPECT_EQ(list.out, QString());
    EXPECT_EQ(list.err, QStringLiteral("ERROR: Unable to retrieve device list!\n"));
    EXPECT_EQ(get(photo, local(QStringLiteral("x"))).err, noDevice);

    device.setServiceDown(false);
    EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).exitCode, 0);
}

// No device is plugged in here, so the output can come only from the answer that was set. The
// cases cover blank lines, spaces around a name, a filled list with a failing exit code, and an
// empty list that succeeds.
TEST_F(SimulatorTest, DeviceListAnswerIsGivenByteForByte) {
    struct Case {
        QByteArray out;
        int exitCode;
    };
    for (const Case& c :
         {Case{"\r\nAAA\r\n", 0}, Case{"  \n \nAAA \nBBB\n", 0}, Case{"AAA\n", 1}, Case{"", 0}}) {
        device.setDeviceListAnswer(c.out, c.exitCode);
        // Starts the process directly instead of through run, because textOf would turn CR LF into
        // LF on Windows and so hide a difference in the raw bytes.
        QProcess process;
        process.start(tool(QStringLiteral("idevice_id")), {QStringLiteral("-l")});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.readAllStandardOutput(), c.out);
        EXPECT_EQ(process.exitCode(), c.exitCode);
    }
}

// --- afcclient get --------------------------------------------------------------------------------

TEST_F(SimulatorTest, GetCopiesTheDeviceFile) {
    device.plug();
    const ToolRun r = get(photo, local(QStringLiteral("copy.jpg")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(contentOf(local(QStringLiteral("copy.jpg"))), QByteArray("0123456789"));

    // A relative device path is taken from the root; a local folder receives the file by its name.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // The empty output is the sign of success. A get that fails because of its path also exits
    // with 0, and differs by the error line it prints.
    EXPECT_EQ(get(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG"), local(QStringLiteral("folder"))).out,
              QString());
    EXPECT_EQ(contentOf(local(QStringLiteral("folder/IMG_0001.JPG"))), QByteArray("0123456789"));
}

TEST_F(SimulatorTest, GetReportsItsFailuresOnStandardOutputAndExitsZero) {
    device.plug();
    QFile existing(local(QStringLiteral("existing.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    // Closing writes the buffered "old" to the disk, so that the tool, which is another process,
    // finds the complete file.
    existing.close();
    device.writeFile(QStringLiteral("/secret.txt"), "inside");
    // This file really exists in the device folder, so the answer for the paths that climb to it
    // must be Permission denied (10) and not Not found (8).
    QFile outside(device.deviceFolder() + QStringLiteral("/outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    struct Case {
        QString devicePath;
        QString localName;
        QString out;
    };
    const QString existingPath = local(QStringLiteral("existing.jpg"));
    // The message for an existing file names the local path, the others the device path. Leaving
    // the root is judged on the whole path: /DCIM/../../outside.txt goes one level down and two
    // up, so it ends one above the root. A relative path gets its leading slash first, which is
    // why ../media/secret.txt is reported as /../media/secret.txt.
    const std::vector<Case> cases{
        {photo, QStringLiteral("existing.jpg"),
         QStringLiteral("Error: Failed to overwrite existing file without '-f' option: ") + existingPath +
             "\n"},
        {QStringLiteral("/DCIM/100APPLE/IMG_9999.JPG"), QStringLiteral("missing.jpg"),
         QStringLiteral("Error: Failed to read from file '/DCIM/100APPLE/IMG_9999.JPG': Not found (8)\n")},
        {QStringLiteral("/DCIM/100APPLE"), QStringLiteral("dir"),
         QStringLiteral("Error: Failed to get a directory without '-r' option: /DCIM/100APPLE\n")},
        {QStringLiteral("/../outside.txt"), QStringLiteral("escape1"),
         QStringLiteral("Error: Failed to read from file '/../outside.txt': Permission denied (10)\n")},
        {QStringLiteral("/DCIM/../../outside.txt"), QStringLiteral("escape2"),
         QStringLiteral(
             "Error: Failed to read from file '/DCIM/../../outside.txt': Permission denied (10)\n")},
        {QStringLiteral("../media/secret.txt"), QStringLiteral("escape3"),
         QStringLiteral("Error: Failed to read from file '/../media/secret.txt': Permission denied (10)\n")},
    };
    for (const Case& c : cases) {
        const ToolRun r = get(c.devicePath, local(c.localName));
        EXPECT_EQ(r.exitCode, 0) << c.devicePath.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, QString());
        // A refused copy must not leave even an empty local file. existing.jpg is left out because
        // the test itself created it.
        if (c.localName != QStringLiteral("existing.jpg")) {
            EXPECT_FALSE(QFileInfo::exists(local(c.localName))) << c.devicePath.toStdString();
        }
    }
    // Shows that the refusal came without emptying or replacing the file that was there.
    EXPECT_EQ(contentOf(existingPath), QByteArray("old"));
}

TEST_F(SimulatorTest, WithoutADeviceAfcclientFailsWithExitOne) {
    // Both commands run before the first check, as the list is built first. Having no device is a
    // failure of the tool itself, with exit code 1 and standard error, whereas a bad path gives
    // exit code 0 and a line on standard output.
    for (const ToolRun& r : {get(photo, local(QStringLiteral("x"))), info(photo)}) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, noDevice);
    }
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("x"))));
}

// --- afcclient info -------------------------------------------------------------------------------

// An iPhone that has not answered "Trust" yet, or is locked, is still listed, but refuses every
// afcclient run with the 1.4 tool's lockdown error; once it trusts this computer it lets them in.
TEST_F(SimulatorTest, UntrustedOrLockedDeviceRefusesAfcclient) {
    device.plug();
    struct Case {
        SimulatedDevice::Trust trust;
        QString refusal;
    };
    const Case cases[] = {
        {SimulatedDevice::Trust::Untrusted,
         QStringLiteral("ERROR: Could not connect to lockdownd: Pairing dialog response pending (-19)\n")},
        {SimulatedDevice::Trust::Locked,
         QStringLiteral("ERROR: Could not connect to lockdownd: Password protected (-17)\n")},
    };
    for (const Case& c : cases) {
        device.setTrust(c.trust);
        // The device has to remain in the list in both states, so a caller can't tell from
        // idevice_id alone that afcclient will be refused.
        EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out,
                  QString::fromLatin1(SimulatedDevice::defaultUdid) + QLatin1Char('\n'));
        for (const ToolRun& refused : {get(photo, local(QStringLiteral("a.jpg"))), info(photo)}) {
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.err, c.refusal);
            EXPECT_EQ(refused.out, QString());
        }
        EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("a.jpg"))));
    }
    // Trust takes effect without plugging in again. The same local name can be used because the
    // refused runs created no file there.
    device.setTrust(SimulatedDevice::Trust::Trusted);
    EXPECT_EQ(get(photo, local(QStringLiteral("a.jpg"))).exitCode, 0);
    EXPECT_EQ(contentOf(local(QStringLiteral("a.jpg"))), QByteArray("0123456789"));
}

// ls names a folder's entries one per line, as the tool lists them, and reports a missing folder
// on an error line.
TEST_F(SimulatorTest, LsListsAFoldersNames) {
    device.plug();
    device.writeFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.MOV"), "motion");
    // A name outside ASCII has to survive both the creation of the file and the listing, which is
    // printed as UTF-8.
    device.writeFile(QStringLiteral("/DCIM/100APPLE/Ñandú.HEIC"), "photo");
    const ToolRun listed =
        run(QStringLiteral("afcclient"), {QStringLiteral("ls"), QStringLiteral("/DCIM/100APPLE")});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, QStringLiteral("IMG_0001.JPG\nIMG_0001.MOV\nÑandú.HEIC\n"));
    const ToolRun missing =
        run(QStringLiteral("afcclient"), {QStringLiteral("ls"), QStringLiteral("/DCIM/999APPLE")});
    // As with get and info, a missing path is an error line on standard output with exit code 0,
    // so a caller has to read the output to notice it.
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.out, QStringLiteral("Error: Failed to list '/DCIM/999APPLE': Not found (8)\n"));
}

TEST_F(SimulatorTest, InfoPrintsTheFileAttributesAsJson) {
    device.plug();
    // The 123 milliseconds at the end show that the fraction of a second is kept: 1700000000123
    // milliseconds times 1000000 gives the 1700000000123000000 nanoseconds expected below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    device.setModificationTime(photo, when);
    const ToolRun r = info(photo);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, QString());
    // Text that is not valid JSON gives an empty object here, so the count of six keys fails
    // first.
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(json.keys().size(), 6);
    EXPECT_EQ(json.value(QStringLiteral("st_size")).toInteger(), 10);
    EXPECT_EQ(json.value(QStringLiteral("st_blocks")).toInteger(), 8);
    EXPECT_EQ(json.value(QStringLiteral("st_nlink")).toInteger(), 1);
    EXPECT_EQ(json.value(QStringLiteral("st_ifmt")).toString(), QStringLiteral("S_IFREG"));
    EXPECT_TRUE(json.contains(QStringLiteral("st_birthtime")));
    // Nanoseconds since 1970, unquoted, two-space indentation, in the device's order.
    const QRegularExpression layout(
        QStringLiteral("^\\{\n  \"st_size\": 10,\n  \"st_blocks\": 8,\n  \"st_nlink\": 1,\n"
                       "  \"st_ifmt\": \"S_IFREG\",\n  \"st_mtime\": (\\d+),\n"
                       "  \"st_birthtime\": \\d+\n\\}\n$"));
    // Parsing drops order and spacing, so the layout is matched against the raw text. The
    // modification time is captured because the test set it; the creation time may be any digits,
    // since the test doesn't control it.
    const auto match = layout.match(r.out);
    ASSERT_TRUE(match.hasMatch()) << r.out.toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("1700000000123000000"));

    // The size has to follow the file as it is now: the new text has 14 characters in place of 10.
    device.writeFile(photo, "longer content");
    EXPECT_TRUE(info(photo).out.contains(QStringLiteral("\"st_size\": 14,")));
}

TEST_F(SimulatorTest, InfoOfAMissingOrOutsidePathIsAnErrorLine) {
    device.plug();
    const ToolRun missing = info(QStringLiteral("/PhotoData/Photos.sqlite-wal"));
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(
        missing.out,
        QStringLiteral("Error: Failed to get file info for /PhotoData/Photos.sqlite-wal: Not found (8)\n"));
    // A path above the root is refused with Permission denied, as get does, so info can't be used
    // to look at the simulator's surroundings.
    const ToolRun outside = info(QStringLiteral("/../runs.log"));
    EXPECT_EQ(outside.exitCode, 0);
    EXPECT_EQ(outside.out,
              QStringLiteral("Error: Failed to get file info for /../runs.log: Permission denied (10)\n"));
}

// --- faults ---------------------------------------------------------------------------------------

TEST_F(SimulatorTest, FailedPathGivesItsExitCodeAndStandardError) {
    device.plug();
    device.failPath(photo, 1, QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    // failPath affects get and info alike, while failCommand affects only the named command. The
    // fault belongs to the path and can be set before the file exists, as here.
    device.failCommand(QStringLiteral("info"), QStringLiteral("/other.JPG"), 3, QString());
    device.writeFile(QStringLiteral("/other.JPG"), "x");

    for (const ToolRun& r : {get(photo, local(QStringLiteral("a"))), info(photo)}) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("ERROR: Could not connect to lockdownd: -5\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("a"))));
    const ToolRun infoOnly = info(QStringLiteral("/other.JPG"));
    EXPECT_EQ(infoOnly.exitCode, 3);
    EXPECT_EQ(infoOnly.err, QString());
    // The same path still copies normally, which shows that the fault for info does not spill over
    // to get.
    EXPECT_EQ(get(QStringLiteral("/other.JPG"), local(QStringLiteral("b"))).exitCode, 0);
    EXPECT_EQ(contentOf(local(QStringLiteral("b"))), QByteArray("x"));

    device.clearFaults();
    EXPECT_EQ(get(photo, local(QStringLiteral("c"))).exitCode, 0);
}

TEST_F(SimulatorTest, ZeroByteAndTruncatedCopies) {
    device.plug();
    device.writeFile(QStringLiteral("/DCIM/100APPLE/IMG_0002.JPG"), "abcdefghij");
    device.zeroByteCopy(photo);
    // Cuts the copy after four bytes, so "abcd" remains of the ten.
    device.truncatedCopy(QStringLiteral("/DCIM/100APPLE/IMG_0002.JPG"), 4);

    // An empty copy looks like a full success, with exit code 0 and no message. Only the size of
    // the local file gives it away.
    const ToolRun zero = get(photo, local(QStringLiteral("zero")));
    EXPECT_EQ(zero.exitCode, 0);
    EXPECT_EQ(zero.out, QString());
    EXPECT_EQ(contentOf(local(QStringLiteral("zero"))), QByteArray());

    // A broken copy keeps the part already written and still exits with 0; the error line on
    // standard output is the sign that the file is incomplete.
    const ToolRun cut = get(QStringLiteral("/DCIM/100APPLE/IMG_0002.JPG"), local(QStringLiteral("cut")));
    EXPECT_EQ(cut.exitCode, 0);
    EXPECT_EQ(
        cut.out,
        QStringLiteral("Error: Failed to read from file '/DCIM/100APPLE/IMG_0002.JPG': MUX error (30)\n"));
    EXPECT_EQ(contentOf(local(QStringLiteral("cut"))), QByteArray("abcd"));
}

TEST_F(SimulatorTest, DeviceVanishesAfterTheGivenNumberOfCopies) {
    device.plug();
    // Only completed copies count. Copy "1" is the first, the get of /none adds nothing, so the
    // device is still listed; copy "2" is the second, arrives in full, and then the device is
    // gone.
    device.unplugAfterCopies(2);
    EXPECT_EQ(get(photo, local(QStringLiteral("1"))).exitCode, 0);
    EXPECT_EQ(get(QStringLiteral("/none"), local(QStringLiteral("failed"))).exitCode, 0); // not a copy
    EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out.trimmed(),
              QString::fromLatin1(SimulatedDevice::defaultUdid));
    EXPECT_EQ(get(photo, local(QStringLiteral("2"))).exitCode, 0);
    EXPECT_EQ(contentOf(local(QStringLiteral("2"))), QByteArray("0123456789"));

    EXPECT_EQ(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out, QString());
    const ToolRun third = get(photo, local(QStringLiteral("3")));
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_EQ(third.err, noDevice);

    // Plugged in again, the device stays.
    device.plug();
    // Three copies, one more than the earlier limit of two, show that plugging in ended the
    // countdown and did not restart it.
    for (const QString& name : {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")})
        EXPECT_EQ(get(photo, local(name)).err, QString());
    EXPECT_FALSE(run(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).out.isEmpty());
}

TEST_F(SimulatorTest, EachCopyWaitsTheGivenDelay) {
    device.plug();
    device.delayPerCopy(400);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(get(photo, local(QStringLiteral("slow"))).exitCode, 0);
    // Only a lower bound is checked. Starting the process adds time of its own that depends on the
    // machine, so an upper bound would make the test unreliable.
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_EQ(contentOf(local(QStringLiteral("slow"))), QByteArray("0123456789"));
}

// --- the run log ----------------------------------------------------------------------------------

TEST_F(SimulatorTest, LogsEveryRunInOrder) {
    // Runs before a device is plugged in, and the info below asks for a file that doesn't exist:
    // runs without a device or without a result must be logged too.
    run(QStringLiteral("idevice_id"), {QStringLiteral("-l")});
    device.plug();
    get(photo, local(QStringLiteral("copy")));
    info(photo);
    info(QStringLiteral("/PhotoData/Photos.sqlite"));
    EXPECT_EQ(device.log(),
              (QStringList{QStringLiteral("idevice_id -l"),
                           QStringLiteral("afcclient get ") + photo + " " + local(QStringLiteral("copy")),
                           QStringLiteral("afcclient info ") + photo,
                           QStringLiteral("afcclient info /PhotoData/Photos.sqlite")}));
    // Part of a log line is enough for a match, so both info runs count although their paths
    // differ.
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient info")), 2);
    EXPECT_EQ(device.countRuns(QStringLiteral("afcclient get ")), 1);
    device.clearLog();
    EXPECT_TRUE(device.log().isEmpty());
}

TEST_F(SimulatorTest, RunsAtTheSameTimeLogOneWholeLineEach) {
    device.plug();
    constexpr int runs = 24;
    // The processes are held by pointer because a QProcess can be neither copied nor moved. They
    // must also outlive the loop that starts them, since destroying a running QProcess kills it.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < runs; ++i) {
        auto process = std::make_unique<QProcess>();
        // The number added to the path makes each log line unique. The files don't exist, which
        // doesn't matter here, as only the log is checked.
        process->start(tool(QStringLiteral("afcclient")),
                       {QStringLiteral("info"), photo + QString::number(i)});
        processes.push_back(std::move(process));
    }
    for (auto& process : processes)
        ASSERT_TRUE(process->waitForFinished(10000));
    const QStringList lines = device.log();
    // The count shows that no line was lost or split. The order is left open because the processes
    // overlap, and contains compares whole lines, so the entry ending in JPG12 can't stand in for
    // the one ending in JPG1.
    ASSERT_EQ(lines.size(), runs);
    for (int i = 0; i < runs; ++i)
        EXPECT_TRUE(lines.contains(QStringLiteral("afcclient info ") + photo + QString::number(i))) << i;
}

TEST_F(SimulatorTest, LaysOutTheToolsFolder) {
    const QString tools = device.executableFolder() + QStringLiteral("/tools/");
    // Here the files themselves are looked up, so the names need the system's ending, which
    // programName adds.
    for (const char* name : {"libimobiledevice/idevice_id", "libimobiledevice/afcclient"})
        EXPECT_TRUE(QFileInfo(tools + programName(QLatin1String(name))).isExecutable()) << name;
    // The converter comes along whenever it is built.
    if (QFileInfo::exists(QStringLiteral(KELLORA_BINARY_DIR "/bin/tools/heic/") +
                          programName(QStringLiteral("kellora_heic")))) {
        EXPECT_TRUE(QFileInfo(tools + programName(QStringLiteral("heic/kellora_heic"))).isExecutable());
    }
    // Processes started by the test inherit this variable, so it has to name the folder of the
    // current fixture's device and not that of an earlier test.
    EXPECT_EQ(qgetenv("KELLORA_SIMULATOR_DIR"), QFile::encodeName(device.deviceFolder()));
}

TEST_F(SimulatorTest, AnswersUnderItsWindowsNamesToo) {
    device.plug();
    // The ending is used on each platform, so the simulator has to recognise the tool's name with
    // .exe even where programs normally have none. The copy also lies outside the tools folder and
    // still has to answer for the same device.
    const QString exe = dir.filePath(QStringLiteral("idevice_id.exe"));
    ASSERT_TRUE(QFile::copy(SimulatedDevice::simulatorProgram(), exe));
    QProcess process;
    process.start(exe, {QStringLiteral("-l")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(textOf(process.readAllStandardOutput()),
              QLatin1String(SimulatedDevice::defaultUdid) + QLatin1Char('\n'));
}

} // namespace

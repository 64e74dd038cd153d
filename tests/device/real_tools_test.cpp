// The real tools against the emulated iPhone, and the device simulator held to what they do: the
// simulator stands in for them in every other test, so where the two differ the simulator is wrong.

#include "device_tools_fixture.h"

#include <QFileInfo>
#include <QTest>
#include <functional>
#include <libimobiledevice/libimobiledevice.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

const QString photo = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");
const QString video = QStringLiteral("/DCIM/100APPLE/IMG_0002.MOV"); // over 5 MB
const QString missing = QStringLiteral("/DCIM/100APPLE/IMG_9999.JPG");

class RealTools : public DeviceToolsFixture {
protected:
    void SetUp() override {
        DeviceToolsFixture::SetUp();
        simulated->writeFile(photo, noise(300'000, 1));
        simulated->writeFile(video, noise(6 * 1024 * 1024 + 123, 2));
    }
};

// One situation, one command line; {local} stands for a local path of the run's own.
struct SameAnswerCase {
    const char* name;
    const char* tool;
    QStringList arguments;
    // Sets the situation up on both devices; the local paths are those of the two runs.
    std::function<void(RealTools&, const QString& realLocal, const QString& simulatedLocal)> situation;
    QString devicePathCopied; // the file that a get is to copy byte for byte
};

QStringList withLocal(QStringList arguments, const QString& local) {
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{local}"), local);
    return arguments;
}

ToolRun withoutLocal(ToolRun run, const QString& local) {
    run.standardOutput.replace(local.toUtf8(), "{local}");
    run.standardError.replace(local.toUtf8(), "{local}");
    return run;
}

void unplugBoth(RealTools& t, const QString&, const QString&) {
    t.iphone->unplug();
    t.simulated->unplug();
}

} // namespace

TEST_F(RealTools, SimulatorAnswersAsTheRealTools) {
    const QString info = QStringLiteral("info");
    const QString get = QStringLiteral("get");
    const QString list = QStringLiteral("-l");
    const QString local = QStringLiteral("{local}");
    const std::vector<SameAnswerCase> cases = {
        {"device list, one device", "idevice_id", {list}, {}, {}},
        {"device list, none", "idevice_id", {list}, unplugBoth, {}},
        {"info of a file", "afcclient", {info, photo}, {}, {}},
        {"info of a folder", "afcclient", {info, QStringLiteral("/DCIM")}, {}, {}},
        {"info of a missing file", "afcclient", {info, missing}, {}, {}},
        {"get a photo", "afcclient", {get, photo, local}, {}, photo},
        {"get a file over 5 MB", "afcclient", {get, video, local}, {}, video},
        {"get a missing file", "afcclient", {get, missing, local}, {}, {}},
        {"get onto a local file",
         "afcclient",
         {get, photo, local},
         [](RealTools&, const QString& realLocal, const QString& simulatedLocal) {
             for (const QString& path : {realLocal, simulatedLocal}) {
                 QFile file(path);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             }
         },
         {}},
        {"no device", "afcclient", {info, photo}, unplugBoth, {}},
        {"another device's identifier",
         "afcclient",
         {QStringLiteral("-u"), QStringLiteral("0000-OTHER"), info, photo},
         {},
         {}},
        // Last: the emulator does not come back.
        {"device list, service down",
         "idevice_id",
         {list},
         [](RealTools& t, const QString&, const QString&) {
             t.iphone->stop();
             t.simulated->setServiceDown(true);
         },
         {}},
    };
    int index = 0;
    for (const SameAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        const QString realLocal = root.filePath(QStringLiteral("real-%1").arg(index));
        const QString simulatedLocal = root.filePath(QStringLiteral("simulated-%1").arg(index));
        if (c.situation)
            c.situation(*this, realLocal, simulatedLocal);
        const QString tool = QString::fromLatin1(c.tool);
        const ToolRun realRun = withoutLocal(real(tool, withLocal(c.arguments, realLocal)), realLocal);
        const ToolRun simulatedRun =
            withoutLocal(simulator(tool, withLocal(c.arguments, simulatedLocal)), simulatedLocal);
        EXPECT_EQ(simulatedRun, realRun);
        if (!c.devicePathCopied.isEmpty()) {
            const QByteArray expected = readAll(simulated->mediaPath(c.devicePathCopied));
            EXPECT_EQ(readAll(realLocal), expected);
            EXPECT_EQ(readAll(simulatedLocal), expected);
        }
        if (index < static_cast<int>(cases.size())) {
            iphone->plug();
            simulated->plug();
        }
    }
}

// The faults of a cable and of a phone that has not trusted this computer: the real tools fail
// clearly and never leave a file that looks whole.
TEST_F(RealTools, DroppedConnectionFailsWithoutAFile) {
    iphone->dropConnectionAfter(video, 1'000'000);
    const QString target = root.filePath(QStringLiteral("video.mov"));
    const ToolRun run = real(QStringLiteral("afcclient"), {QStringLiteral("get"), video, target});
    EXPECT_NE(run.exitCode, 0) << run;
    EXPECT_TRUE(run.standardError.startsWith("ERROR: Lost the connection to the device")) << run;
    EXPECT_FALSE(QFileInfo::exists(target));

    // The next run has a connection of its own.
    const ToolRun again = real(QStringLiteral("afcclient"), {QStringLiteral("get"), video, target});
    EXPECT_EQ(again.exitCode, 0) << again;
    EXPECT_EQ(readAll(target), readAll(simulated->mediaPath(video)));
}

TEST_F(RealTools, UnplugMidCopyFailsWithoutAFile) {
    iphone->unplugAfter(video, 3'000'000);
    const QString target = root.filePath(QStringLiteral("video.mov"));
    const ToolRun run = real(QStringLiteral("afcclient"), {QStringLiteral("get"), video, target});
    EXPECT_NE(run.exitCode, 0) << run;
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(real(QStringLiteral("idevice_id"), {QStringLiteral("-l")}), (ToolRun{0, {}, {}}));
    const ToolRun gone = real(QStringLiteral("afcclient"), {QStringLiteral("get"), video, target});
    EXPECT_EQ(gone.exitCode, 1) << gone;
    EXPECT_TRUE(gone.standardError.startsWith("No device found.")) << gone;
}

TEST_F(RealTools, UntrustedDeviceIsAClearFailure) {
    iphone->setTrusted(false);
    // Listed (usbmuxd sees it), but its files stay closed until the user trusts this computer.
    EXPECT_EQ(real(QStringLiteral("idevice_id"), {QStringLiteral("-l")}).standardOutput,
              QByteArray(testing_support::EmulatedIphone::udid) + '\n');
    const ToolRun run = real(QStringLiteral("afcclient"), {QStringLiteral("info"), photo});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_TRUE(run.standardError.contains("Could not connect to lockdownd")) << run;
    EXPECT_TRUE(run.standardError.contains("Trust")) << run;
    EXPECT_TRUE(run.standardOutput.isEmpty()) << run;
}

TEST_F(RealTools, ListsAFolder) {
    EXPECT_EQ(real(QStringLiteral("afcclient"), {QStringLiteral("ls"), QStringLiteral("/DCIM/100APPLE")}),
              (ToolRun{0, "IMG_0001.JPG\nIMG_0002.MOV\n", {}}));
    const ToolRun missingFolder =
        real(QStringLiteral("afcclient"), {QStringLiteral("ls"), QStringLiteral("/Nada")});
    EXPECT_EQ(missingFolder.exitCode, 0);
    EXPECT_TRUE(missingFolder.standardOutput.startsWith("Error: Failed to read directory /Nada: "))
        << missingFolder;
}

TEST_F(RealTools, HelpAndCommandLineMistakes) {
    const ToolRun help = real(QStringLiteral("afcclient"), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.startsWith("Usage: afcclient")) << help;
    const ToolRun noCommand = real(QStringLiteral("afcclient"), {});
    EXPECT_NE(noCommand.exitCode, 0);
    EXPECT_TRUE(noCommand.standardOutput.isEmpty());
    const ToolRun unknown = real(QStringLiteral("afcclient"), {QStringLiteral("frobnicate")});
    EXPECT_EQ(unknown.exitCode, 0) << unknown;
    EXPECT_TRUE(unknown.standardOutput.startsWith("Error: ")) << unknown;
}

namespace {
// Device events as the device library hands them over, from its own thread.
struct EventLog {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> events;

    static void record(const idevice_event_t* event, void* log) {
        auto* self = static_cast<EventLog*>(log);
        const std::lock_guard<std::mutex> guard(self->lock);
        self->events.emplace_back(static_cast<int>(event->event), event->udid ? event->udid : "");
    }
    std::size_t size() {
        const std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
};
} // namespace

// Whoever listens for devices, as the library's event API does, hears the cable.
TEST_F(RealTools, ListenersHearUnplugAndPlug) {
    EventLog log;
    ASSERT_EQ(idevice_event_subscribe(&EventLog::record, &log), IDEVICE_E_SUCCESS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 1; }, 60'000)); // the device already there
    iphone->unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }, 60'000));
    iphone->plug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 3; }, 60'000));
    idevice_event_unsubscribe();

    const std::string udid = testing_support::EmulatedIphone::udid;
    const std::vector<std::pair<int, std::string>> expected = {
        {IDEVICE_DEVICE_ADD, udid}, {IDEVICE_DEVICE_REMOVE, udid}, {IDEVICE_DEVICE_ADD, udid}};
    EXPECT_EQ(log.events, expected);
}

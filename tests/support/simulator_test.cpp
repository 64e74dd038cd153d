// The device simulator answers as the libimobiledevice tools do, with its faults and run log.

#include "simulated_device.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::SimulatedDevice;

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class SimulatorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SimulatedDevice device{dir.path()};

    QString tool(const QString& name) const {
        return device.executableFolder() + QStringLiteral("/tools/libimobiledevice/") + name;
    }
    ToolRun run(const QString& name, const QStringList& args) const {
        QProcess process;
        process.start(tool(name), args);
        EXPECT_TRUE(process.waitForFinished(10000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
    QString local(const QString& name) const { return dir.filePath(name); }
};

TEST_F(SimulatorTest, ListsAttachedDevicesOnePerLine) {
    EXPECT_EQ(run("idevice_id", {"-l"}).out, QByteArray());
    device.plug({"AAA", "BBB"});
    const ToolRun r = run("idevice_id", {"-l"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("AAA\nBBB\n"));
    device.unplug();
    const ToolRun none = run("idevice_id", {"-l"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.isEmpty());
}

TEST_F(SimulatorTest, GetCopiesAFile) {
    device.plug();
    device.writeFile("/DCIM/100APPLE/IMG_0001.JPG", "jpeg bytes");
    const ToolRun r = run("afcclient", {"get", "/DCIM/100APPLE/IMG_0001.JPG", local("copy.jpg")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    QFile copy(local("copy.jpg"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("jpeg bytes"));
}

} // namespace

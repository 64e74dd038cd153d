#pragma once
// One media folder served two ways: by the device simulator (under the tools' names) and by the
// emulated iPhone to the real tools.

#include "emulated_iphone.h"
#include "simulated_device.h"
#include "tool_run.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Bytes that no two files share by chance: a file copied from the wrong place or cut short shows.
inline QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

class DeviceToolsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        simulated = std::make_unique<testing_support::SimulatedDevice>(root.filePath(QStringLiteral("sim")));
        simulated->plug();
        iphone = std::make_unique<testing_support::EmulatedIphone>(root.filePath(QStringLiteral("emu")),
                                                                   simulated->mediaFolder());
    }
    void TearDown() override {
        iphone.reset();
        simulated.reset();
    }

    ToolRun real(const QString& tool, const QStringList& arguments) const {
        return runTool(iphone->toolPath(tool), arguments);
    }
    ToolRun simulator(const QString& tool, const QStringList& arguments) const {
        return runTool(simulated->executableFolder() + QStringLiteral("/tools/libimobiledevice/") + tool,
                       arguments);
    }
    QString local(const QString& name) const { return root.filePath(name); }
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

public: // the situations of the table tests set up both devices
    QTemporaryDir root;
    std::unique_ptr<testing_support::SimulatedDevice> simulated;
    std::unique_ptr<testing_support::EmulatedIphone> iphone;
};

#pragma once
// What the photo library tests share: a simulated device with a generated library, a service with
// its cache inside the same temporary folder, and ways to change the device's database files.

#include "photo_library_service.h"
#include "simulated_device.h"
#include "sqlite_database.h"
#include "task_runner.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace library_tests {

using testing_support::GeneratedLibrary;
using testing_support::SimulatedDevice;

inline const QString udid = QString::fromLatin1(SimulatedDevice::defaultUdid);
inline const QString deviceDatabase = QStringLiteral("/PhotoData/Photos.sqlite");

// "afcclient get <device path> " with its trailing space, to count copies of one device file.
inline QString getOf(const QString& devicePath) {
    return QStringLiteral("afcclient get ") + devicePath + QLatin1Char(' ');
}
inline QString infoOf(const QString& devicePath) {
    return QStringLiteral("afcclient info ") + devicePath;
}

// Folds the device database's log into its main file and removes the log, as a device does now
// and then: afterwards the device has no -wal and no -shm file.
inline void checkpointDeviceDatabase(const SimulatedDevice& device) {
    auto database = SqliteDatabase::open(device.mediaPath(deviceDatabase), SqliteDatabase::Mode::ReadWrite);
    database->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    database->close(); // the last connection to close removes -wal and -shm
}

// Sets the modification time of the device's database file, to show a change of known values.
inline void setDatabaseTime(SimulatedDevice& device, qint64 secondsSinceEpoch) {
    device.setModificationTime(deviceDatabase, QDateTime::fromSecsSinceEpoch(secondsSinceEpoch));
}

class LibraryFixture {
public:
    LibraryFixture() : device(root.path()) { device.plug(); }

    QString cacheFolder() const { return root.filePath(QStringLiteral("cache")); }
    QString localDatabase() const {
        return cacheFolder() + QStringLiteral("/tessarin_photo_library/") + udid +
               QStringLiteral("/Photos.sqlite");
    }
    // A service that checks the device at every refresh asked for; rereadInterval: how long after
    // a re-read it asks nothing.
    std::unique_ptr<PhotoLibraryService>
    makeService(std::chrono::milliseconds rereadInterval = std::chrono::milliseconds(0)) const {
        auto service =
            std::make_unique<PhotoLibraryService>(IphoneService(device.executableFolder()), cacheFolder());
        service->setRereadInterval(rereadInterval);
        return service;
    }

    QTemporaryDir root;
    SimulatedDevice device;
};

// A test with a service on the fixture's device, closed after each test.
class LibraryServiceTest : public ::testing::Test, public LibraryFixture {
protected:
    std::unique_ptr<PhotoLibraryService> service = makeService();
    void TearDown() override { testing_support::runTask(service->close()); }
};

} // namespace library_tests

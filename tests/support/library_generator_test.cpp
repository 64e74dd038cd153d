// The fixture generator builds a real photo database and real media files.

#include "simulated_device.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::SimulatedDevice;

namespace {

TEST(LibraryGeneratorTest, BuildsTheStandardLibraryWithItsLogFiles) {
    QTemporaryDir dir;
    SimulatedDevice device(dir.path());
    const auto library = device.generateLibrary();
    EXPECT_FALSE(library.items.isEmpty());
    for (const char* name : {"Photos.sqlite", "Photos.sqlite-wal", "Photos.sqlite-shm"})
        EXPECT_TRUE(QFile::exists(device.mediaFolder() + "/PhotoData/" + name)) << name;
}

} // namespace

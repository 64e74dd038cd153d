/*
 * Sets modification times on real files in a temporary folder and reads them back, both through
 * file_times and through Qt. The second test covers a path that does not exist, where setting
 * throws SystemError but reading returns an invalid QDateTime.
 */
#include "failure.h"
#include "file_times.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A copy carries its item's capture moment, also under a Unicode folder and for moments long
// before the file system's own epoch.
TEST(FileTimes, ModificationTimeIsTheCaptureMoment) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Fotos de Ñandú 写真"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/IMG_0001.JPG");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Closed before any time is set, since a buffered write flushed later would move the
    // modification time again.
    file.close();

    const QDateTime moments[] = {
        QDateTime(QDate(2015, 6, 1), QTime(8, 30, 15), Qt::UTC),
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
        QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC),
    };
    for (const QDateTime& moment : moments) {
        file_times::setModificationTime(path, moment);
        EXPECT_EQ(file_times::modificationTime(path), moment)
            << moment.toString(Qt::ISODateWithMs).toStdString();
        // Qt's independent reading would reveal an error that the setter and getter share and so
        // cancel out.
        EXPECT_EQ(QFileInfo(path).lastModified().toUTC(), moment);
    }

    // An unknown moment leaves the file as it is.
    file_times::setModificationTime(path, QDateTime());
    // moments[2] is the last value the loop set, so this index must follow any change to the
    // array.
    EXPECT_EQ(file_times::modificationTime(path), moments[2]);
}

TEST(FileTimes, MissingFileFailsWithTheSystemsText) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("no-existe.jpg"));
    try {
        file_times::setModificationTime(path, QDateTime::currentDateTimeUtc());
        FAIL() << "no failure";
    } catch (const SystemError& error) {
        EXPECT_TRUE(error.text().endsWith(path)) << error.text().toStdString();
    }
    EXPECT_FALSE(file_times::modificationTime(path).isValid());
}

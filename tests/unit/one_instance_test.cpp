// The names of a user's one Kellora: the same for every start that would share the data and cache
// folders, another for any start that would not; short enough for a socket's path.

#include "one_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::Os;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

TEST(OneInstance, NamesFollowTheUserAndItsFolders) {
    struct Start {
        const char* data;
        const char* cache;
        const char* user;
    };
    const Start ana{"/home/ana/.local/share", "/home/ana/.cache", "1000"};
    const QList<Start> others{
        {"/home/ana/otra", "/home/ana/.cache", "1000"},
        {"/home/ana/.local/share", "/tmp/cache", "1000"},
        {"/home/ana/.local/share", "/home/ana/.cache", "1001"},
    };
    for (const Os os : {Os::Linux, Os::Windows}) {
        SCOPED_TRACE(os == Os::Linux ? "Linux" : "Windows");
        const QString runtime =
            os == Os::Linux ? u("/run/user/1000") : u("C:\\Users\\Ana\\AppData\\Local\\Temp");
        const auto namesOf = [&](const Start& start) {
            return instanceNames(u(start.data), u(start.cache), u(start.user), runtime, os);
        };
        const InstanceNames names = namesOf(ana);
        EXPECT_EQ(namesOf(ana).serverName, names.serverName);
        EXPECT_EQ(namesOf(ana).lockFile, names.lockFile);
        for (const Start& other : others) {
            EXPECT_NE(namesOf(other).serverName, names.serverName) << other.data << " " << other.cache;
            EXPECT_NE(namesOf(other).lockFile, names.lockFile);
        }
        const QString name = names.lockFile.section(os == Os::Linux ? u("/") : u("\\"), -1);
        EXPECT_TRUE(name.startsWith(u("kellora-")) && name.endsWith(u(".lock"))) << name.toStdString();
        EXPECT_LE(name.size(), 30);
        if (os == Os::Linux) {
            // The socket beside the lock, in the user's runtime folder.
            EXPECT_EQ(names.lockFile, names.serverName + u(".lock"));
            EXPECT_TRUE(names.serverName.startsWith(runtime + u("/kellora-")));
        } else {
            // A pipe's name, no path; the lock in the user's temp folder.
            EXPECT_EQ(runtime + u("\\") + names.serverName + u(".lock"), names.lockFile);
            EXPECT_FALSE(names.serverName.contains(QLatin1Char('\\')));
        }
    }
}

// A lock left by an instance that ended without freeing it, naming the process number this start
// now has (numbers come round again after a restart of the system), is taken over at once rather
// than taken for a running Kellora that never answers.
TEST(OneInstance, ALeftLockNamingThisProcessIsTakenOver) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = u("kellora-") + QFileInfo(folder.path()).fileName();
#ifdef Q_OS_WIN
    const InstanceNames names{folder.filePath(name + u(".lock")), name};
#else
    const InstanceNames names{folder.filePath(name + u(".lock")), folder.filePath(name)};
#endif
    // As Qt's lock file writes it: process number, program, host.
    QFile lock(names.lockFile);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
               QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() +
               '\n');
    lock.close();

    OneInstance instance(names);
    EXPECT_EQ(instance.start(), OneInstance::Start::First);
}

} // namespace

/*
 * Checks the platform helpers for tool suffixes, paths, messages and per-user folders. The target
 * system, and for the folder functions the environment too, are passed in as arguments, so Windows
 * and Linux rules are both exercised on whichever system runs the tests. The exception is the
 * cache folder without HOME, which depends on the machine and is left out of Windows builds.
 */
#include "platform.h"

#include <gtest/gtest.h>

using platform::Os;

namespace {
// Starts from an empty QProcessEnvironment, so the variables of the machine running the tests
// cannot leak into a case.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> variables) {
    QProcessEnvironment env;
    for (const auto& [name, value] : variables)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}
} // namespace

TEST(Platform, ToolSuffixAndSeparators) {
    EXPECT_EQ(platform::executableSuffix(Os::Windows), QStringLiteral(".exe"));
    EXPECT_EQ(platform::executableSuffix(Os::Linux), QString());
    EXPECT_EQ(platform::join(QStringLiteral("C:\\Fotos"), QStringLiteral("a.jpg"), Os::Windows),
              QStringLiteral("C:\\Fotos\\a.jpg"));
    EXPECT_EQ(platform::join(QStringLiteral("/home/ana"), QStringLiteral("a.jpg"), Os::Linux),
              QStringLiteral("/home/ana/a.jpg"));
    // Mixed separators are unified in both directions; on Linux even a backslash, which is legal
    // in a file name there, becomes a slash.
    EXPECT_EQ(platform::toNative(QStringLiteral("C:/a/b\\c"), Os::Windows), QStringLiteral("C:\\a\\b\\c"));
    EXPECT_EQ(platform::toNative(QStringLiteral("/a\\b/c"), Os::Linux), QStringLiteral("/a/b/c"));
}

TEST(Platform, CopyMissingNamesWindowsOnWindowsOnly) {
    EXPECT_EQ(platform::copyMissingText(QStringLiteral("IMG_0003.JPG"), Os::Windows),
              QStringLiteral("El archivo IMG_0003.JPG no apareció en Windows."));
    EXPECT_EQ(platform::copyMissingText(QStringLiteral("IMG_0003.JPG"), Os::Linux),
              QString::fromUtf8("El archivo IMG_0003.JPG no apareció en la carpeta de destino."));
}

TEST(Platform, PerUserDataFolder) {
    struct Case {
        Os os;
        QProcessEnvironment env;
        QString expected;
    };
    const QString cwd = QStringLiteral("CWD");
    // The rows follow the order of fallback. On Windows LOCALAPPDATA wins over USERPROFILE, and a
    // value of only spaces counts as unset: with no USERPROFILE either, the path is built on cwd,
    // giving CWD\AppData\Local. Linux goes from XDG_DATA_HOME to HOME to cwd in the same way.
    const Case cases[] = {
        {Os::Windows, environment({{"LOCALAPPDATA", "C:\\Users\\Ana\\AppData\\Local"}, {"USERPROFILE", "X"}}),
         QStringLiteral("C:\\Users\\Ana\\AppData\\Local")},
        {Os::Windows, environment({{"USERPROFILE", "C:\\Users\\Ana"}}),
         QStringLiteral("C:\\Users\\Ana\\AppData\\Local")},
        {Os::Windows, environment({{"LOCALAPPDATA", "  "}}), QStringLiteral("CWD\\AppData\\Local")},
        {Os::Linux, environment({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ana"}}),
         QStringLiteral("/data")},
        {Os::Linux, environment({{"HOME", "/home/ana"}}), QStringLiteral("/home/ana/.local/share")},
        {Os::Linux, environment({}), QStringLiteral("CWD/.local/share")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::perUserDataFolder(c.env, cwd, c.os), c.expected);
}

TEST(Platform, CacheFolderIsPerUserAndNeverTheSharedTemp) {
    EXPECT_EQ(
        platform::perUserCacheFolder(environment({{"HOME", "/home/ana"}}), QStringLiteral("/tmp"), Os::Linux),
        QStringLiteral("/home/ana/.cache"));
    EXPECT_EQ(platform::perUserCacheFolder(environment({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}),
                                           QStringLiteral("/tmp"), Os::Linux),
              QStringLiteral("/c"));
#ifndef Q_OS_WIN
    // Without HOME the user database's home is used, never the shared temp folder itself (the
    // user database is there to ask only on Linux).
    const QString homeless = platform::perUserCacheFolder(environment({}), QStringLiteral("/tmp"), Os::Linux);
    // Either form is accepted because the result depends on whether the running user has a home in
    // the user database.
    EXPECT_TRUE(homeless.endsWith(QStringLiteral("/.cache")) ||
                homeless.startsWith(QStringLiteral("/tmp/kellora-cache-")))
        << homeless.toStdString();
    EXPECT_NE(homeless, QStringLiteral("/tmp"));
#endif
    // On Windows the given temp folder is itself the answer when no variable is set, with its
    // slashes turned into backslashes.
    EXPECT_EQ(platform::perUserCacheFolder(environment({}), QStringLiteral("C:/Users/Ana/AppData/Local/Temp"),
                                           Os::Windows),
              QStringLiteral("C:\\Users\\Ana\\AppData\\Local\\Temp"));
}

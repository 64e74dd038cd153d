// A GoogleTest main for the window tests: they need a GUI application (offscreen or under Xvfb).

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Offscreen unless told otherwise (the screenshots ask for xcb under Xvfb); test discovery
    // starts the program without the tests' environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The manifests and the converter's work folders of this run's exports stay in a folder of its
    // own, never in the user's.
    QTemporaryDir userFolders;
    qputenv("XDG_DATA_HOME", userFolders.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", userFolders.filePath(QStringLiteral("cache")).toUtf8());
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

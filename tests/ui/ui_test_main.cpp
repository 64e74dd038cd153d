// A GoogleTest main for the window tests: they need a GUI application (offscreen, or under Xvfb
// when the screenshots ask for xcb).

#include "kellora_window.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir userFolders;
    prepareWindowProcess(userFolders);
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

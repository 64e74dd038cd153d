#pragma once
// The window tests of the export flows: the window with a destination folder chosen, ticks by
// album id, the HEIC question and the dialogs answered as a user does, and what landed on disk.

#include "detector_screen.h"
#include "files_below.h"
#include "user_interface.h"
#include "window_test.h"

#include <QHash>

class ExportWindow : public DetectorScreenWindow {
protected:
    // The destination's name needs Unicode beyond Latin-1 and outside the Basic Multilingual Plane,
    // so every export through the window also shows that paths keep such names on both systems.
    static QString destinationName() { return QStringLiteral("Destino Zoë фото 📷"); }

    // Starts the window, waits for the albums and chooses the destination folder.
    void startWithDestination() {
        albums = expectedAlbums();
        start();
        ASSERT_TRUE(waitForAlbums(albums));
        destination = folder(destinationName());
        ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
        ASSERT_TRUE(ui->chooseFolder(destination));
    }

    // The album's items as the library service lists them, read by a service of the test's own.
    QList<PhotoAsset> expectedAssets(qint64 albumId) {
        QTemporaryDir ownCache;
        PhotoLibraryService library(IphoneService(device->executableFolder()), ownCache.path());
        auto assets = testing_support::runTask(library.getAssetsForAlbum(
            QString::fromLatin1(testing_support::SimulatedDevice::defaultUdid), albumId));
        testing_support::runTask(library.close());
        return assets;
    }

    int indexOf(qint64 albumId) const {
        for (int i = 0; i < albums.size(); ++i)
            if (albums[i].id == albumId)
                return int(i);
        return -1;
    }
    bool tick(qint64 albumId) {
        const int index = indexOf(albumId);
        return index >= 0 && clickAlbumCheck(albums, index) &&
               KelloraWindow::waitFor([&] { return isTicked(albums, index); }, 3000);
    }

    // The HEIC question, once it shows: its text, after a click on one of its answers.
    QString answerHeicQuestion(bool convert) {
        if (!KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionText")); }))
            return QStringLiteral("<no question>");
        const QString text = ui->text(QStringLiteral("questionText"));
        ui->click(convert ? QStringLiteral("questionAcceptButton") : QStringLiteral("questionRejectButton"));
        KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("questionText")); }, 3000);
        return text;
    }

    struct Notice {
        QString title;
        QString text;
        QString button;
        bool offersFolder = false; // "Abrir carpeta"
        bool shown() const { return !title.isEmpty(); }
    };
    // Waits for a message dialog, reads it and closes it with its button.
    Notice closeNotice(int timeoutMs = 30000) {
        Notice notice;
        if (!KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, timeoutMs))
            return notice;
        notice.title = ui->text(QStringLiteral("noticeTitle"));
        notice.text = ui->text(QStringLiteral("noticeText"));
        notice.button = ui->text(QStringLiteral("noticeButton"));
        notice.offersFolder = ui->text(QStringLiteral("openFolderButton")) == QStringLiteral("Abrir carpeta");
        ui->click(QStringLiteral("noticeButton"));
        KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("noticeButton")); }, 3000);
        return notice;
    }

    // The keeping run's progress dialog, run to its end: its last message, after "Aceptar".
    QString finishKeepingRun(int timeoutMs = 60000) {
        if (!KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("keepAlbumsMessage")); }))
            return QStringLiteral("<no progress dialog>");
        KelloraWindow::waitFor(
            [&] { return ui->text(QStringLiteral("keepAlbumsButton")) == QStringLiteral("Aceptar"); },
            timeoutMs);
        const QString message = ui->text(QStringLiteral("keepAlbumsMessage"));
        ui->click(QStringLiteral("keepAlbumsButton"));
        KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("keepAlbumsMessage")); }, 3000);
        return message;
    }

    // Every file below the destination folder, as paths relative to it, sorted.
    QStringList filesOnDisk() const { return testing_support::filesBelow(destination); }
    // Export runs under way in the window, shown or not.
    int runningExports() const {
        auto* userInterface = ui->window()->findChild<UserInterface*>();
        return userInterface ? userInterface->runningExports()->count() : -1;
    }

    // A path below the destination as the window shows and records it: in the system's own form.
    QString at(const QString& relative) const {
        return QDir::toNativeSeparators(QDir(destination).filePath(relative));
    }

    QList<PhotoAlbum> albums;
    QString destination;
};

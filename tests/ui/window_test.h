#pragma once
// The ground of the window tests: a simulated iPhone with the standard generated library, plugged
// in, a cache folder and a folder for destinations, and the real Kellora window started on them.

#include "kellora_window.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Takes the addresses the window hands to the system's URL opener (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class DetectorScreenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(deviceRoot.isValid() && cache.isValid() && folders.isValid());
        device = std::make_unique<testing_support::SimulatedDevice>(deviceRoot.path());
        device->generateLibrary();
        device->plug();
    }
    void TearDown() override {
        ui.reset();
        // Let the tasks of the closed window end before the device folder goes.
        QTest::qWait(50);
    }

    void start() { ui = std::make_unique<KelloraWindow>(device->executableFolder(), cache.path()); }

    // The albums the library service lists for the device, read by a service of the test's own.
    QList<PhotoAlbum> expectedAlbums() {
        QTemporaryDir ownCache;
        PhotoLibraryService library(IphoneService(device->executableFolder()), ownCache.path());
        auto albums = testing_support::runTask(
            library.getAlbums(QString::fromLatin1(testing_support::SimulatedDevice::defaultUdid)));
        testing_support::runTask(library.close());
        return albums;
    }

    static QString row(const PhotoAlbum& album) { return QStringLiteral("albumRow_%1").arg(album.id); }
    static QString check(const PhotoAlbum& album) { return QStringLiteral("albumCheck_%1").arg(album.id); }

    // The album at index of the list, scrolled into view.
    QQuickItem* albumRow(const QList<PhotoAlbum>& albums, int index) {
        ui->scrollAlbumListTo(index);
        return ui->find(row(albums[index]));
    }
    bool clickAlbumRow(const QList<PhotoAlbum>& albums, int index) {
        ui->scrollAlbumListTo(index);
        return ui->click(row(albums[index]));
    }
    bool clickAlbumCheck(const QList<PhotoAlbum>& albums, int index) {
        ui->scrollAlbumListTo(index);
        return ui->click(check(albums[index]));
    }
    bool isTicked(const QList<PhotoAlbum>& albums, int index) {
        ui->scrollAlbumListTo(index);
        return ui->isChecked(check(albums[index]));
    }

    bool waitForAlbums(const QList<PhotoAlbum>& albums) {
        return KelloraWindow::waitFor([&] { return ui->shows(row(albums.constFirst())); });
    }
    bool waitForNoDeviceCard(int timeoutMs = 8000) {
        return KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noIphoneCard")); }, timeoutMs);
    }
    QString folder(const QString& name) {
        const QString path = folders.filePath(name);
        QDir().mkpath(path);
        return QDir::toNativeSeparators(path);
    }

    QTemporaryDir deviceRoot;
    QTemporaryDir cache;
    QTemporaryDir folders;
    std::unique_ptr<testing_support::SimulatedDevice> device;
    std::unique_ptr<KelloraWindow> ui;
};

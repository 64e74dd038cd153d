// The main screen as a user sees it: the real window and controllers, the simulated iPhone behind
// the device tools, clicks by object name and the texts that are shown.

#include "detector_screen.h"
#include "kellora_window.h"
#include "photo_library_service.h"
#include "simulated_device.h"
#include "task_runner.h"
#include "window_test.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using testing_support::SimulatedDevice;

namespace {

const QString defaultUdid = QString::fromLatin1(SimulatedDevice::defaultUdid);
const QString secondUdid = QStringLiteral("00008030-001122334455667E");

// Every status text the screen showed, in order, without repeats.
class StatusTrail {
public:
    explicit StatusTrail(DetectorScreen* screen) {
        QObject::connect(screen, &DetectorScreen::stateChanged, screen, [this, screen] {
            if (texts.isEmpty() || texts.constLast() != screen->status())
                texts << screen->status();
        });
    }
    QStringList texts;
};

TEST_F(DetectorScreenWindow, ShowsTheNoDeviceCardUntilTheFirstCheckAnswersThenTheAlbums) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    ASSERT_GE(albums.size(), 2);
    start();

    EXPECT_EQ(ui->window()->title(), QStringLiteral("Kellora"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("es_ES"));

    // The device is attached, but the first check has not answered yet.
    EXPECT_TRUE(ui->shows(QStringLiteral("noIphoneCard")));
    EXPECT_EQ(ui->text(QStringLiteral("noIphoneTitle")), QStringLiteral("iPhone no detectado"));

    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("udidText")), QStringLiteral("ID: ") + defaultUdid);
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("Ningún álbum seleccionado"));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")),
              QStringLiteral("Carpeta de destino: no seleccionada"));
    for (int index = 0; index < albums.size(); ++index) {
        const PhotoAlbum& album = albums[index];
        QQuickItem* shown = albumRow(albums, index);
        ASSERT_NE(shown, nullptr) << album.title.toStdString();
        EXPECT_EQ(shown->property("text").toString(), album.title);
        // One of a kind reads in the singular.
        const auto counted = [](int n, const char* one, const char* many) {
            return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
        };
        const QString subtitle = counted(album.photoCount, "foto", "fotos") + QStringLiteral(" · ") +
                                 counted(album.videoCount, "video", "videos") + QStringLiteral(" · ") +
                                 counted(album.count, "elemento", "elementos");
        bool found = false;
        // An album whose title another one shares names the folder it gets after its counts.
        for (QQuickItem* item : shown->findChildren<QQuickItem*>(QStringLiteral("albumSubtitle")))
            found = found || item->property("text").toString() == subtitle ||
                    item->property("text").toString().startsWith(subtitle + QStringLiteral(" · carpeta «"));
        EXPECT_TRUE(found) << subtitle.toStdString();
    }
}

// The stored counts of "Familia" (3) and "Borradas" (2) include items in the trash, which no export
// finds; the rows count what an export finds, in the order a Spanish reader looks for them.
// The header names the phone as it names itself, above its identifier, as plain text whatever the
// name holds; another phone in its place brings its own name.
TEST_F(DetectorScreenWindow, TheHeaderShowsThePhonesOwnNameAboveItsIdentifier) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    device->setDeviceName(QStringLiteral("<b>iPhone</b> de Ana ✨"));
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("deviceNameText")), QStringLiteral("<b>iPhone</b> de Ana ✨"));
    EXPECT_EQ(ui->find(QStringLiteral("deviceNameText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(ui->text(QStringLiteral("udidText")), QStringLiteral("ID: ") + defaultUdid);

    const QString other = QStringLiteral("00008030-001C195E0A88802E");
    device->setDeviceName(QStringLiteral("iPhone de Pablo"));
    device->plug({other});
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("udidText")) == QStringLiteral("ID: ") + other; }, 10000));
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("deviceNameText")) == QStringLiteral("iPhone de Pablo"); },
        5000));
}

TEST_F(DetectorScreenWindow, AlbumRowsCountWhatAnExportFindsInSpanishOrder) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    QStringList titles;
    QHash<QString, QString> subtitles;
    QStringList viajes;
    for (int index = 0; index < albums.size(); ++index) {
        QQuickItem* shown = albumRow(albums, index);
        ASSERT_NE(shown, nullptr);
        titles << shown->property("text").toString();
        for (QQuickItem* item : shown->findChildren<QQuickItem*>(QStringLiteral("albumSubtitle"))) {
            subtitles.insert(titles.last(), item->property("text").toString());
            if (titles.last() == QStringLiteral("Viajes"))
                viajes << item->property("text").toString();
        }
    }
    // Two albums of one title are told apart by the folder each gets; the older one, the plain name.
    EXPECT_EQ(viajes,
              (QStringList{QStringLiteral("3 fotos · 1 video · 4 elementos · carpeta «Viajes»"),
                           QStringLiteral("2 fotos · 0 videos · 2 elementos · carpeta «Viajes (2)»")}));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("amigos"), QStringLiteral("Árboles y ríos"),
                                   QStringLiteral("Borradas"), QStringLiteral("Familia"),
                                   QStringLiteral("Fotos: 2023?"), QStringLiteral("Vacío"),
                                   QStringLiteral("Viajes"), QStringLiteral("Viajes")}));
    EXPECT_EQ(subtitles.value(QStringLiteral("Familia")), QStringLiteral("1 foto · 0 videos · 1 elemento"));
    EXPECT_EQ(subtitles.value(QStringLiteral("Borradas")),
              QStringLiteral("0 fotos · 0 videos · 0 elementos"));
    EXPECT_EQ(subtitles.value(QStringLiteral("amigos")), QStringLiteral("4 fotos · 1 video · 5 elementos"));
}

TEST_F(DetectorScreenWindow, ShowsTheBusyCardWhileTheLibraryIsReadAndTheSideBarStillWorks) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    device->delayPerCopy(700);
    start();

    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("processingCard")); }));
    EXPECT_EQ(ui->text(QStringLiteral("processingStatus")), QStringLiteral("Leyendo biblioteca de Fotos..."));

    // The folder picker does not open while the screen is busy.
    ui->screen()->elegirCarpeta();
    QTest::qWait(100);
    EXPECT_FALSE(ui->isFolderPickerOpen());

    ASSERT_TRUE(ui->openPage(QStringLiteral("navTransfers")));
    EXPECT_TRUE(ui->shows(QStringLiteral("transfersPage")));
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAlbums")));
    EXPECT_TRUE(ui->shows(QStringLiteral("processingCard")));
    EXPECT_EQ(ui->text(QStringLiteral("pageTitle")), QStringLiteral("Álbumes"));
    EXPECT_EQ(ui->text(QStringLiteral("connectedIndicator")), QStringLiteral("iPhone conectado"));

    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("statusText")), QStringLiteral("iPhone conectado"));
}

TEST_F(DetectorScreenWindow, ATickOnTheAlbumsPageShowsOnHomeWithTheSelectionLine) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));

    ASSERT_TRUE(ui->openPage(QStringLiteral("navAlbums")));
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    EXPECT_TRUE(isTicked(albums, 0));

    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_TRUE(isTicked(albums, 0));
    EXPECT_FALSE(isTicked(albums, 1));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("1 álbum seleccionado"));

    // A tap on the row ticks too; a second tap on the box unticks.
    ASSERT_TRUE(clickAlbumRow(albums, 1));
    EXPECT_TRUE(isTicked(albums, 1));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("2 álbumes seleccionados"));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    EXPECT_FALSE(isTicked(albums, 0));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("1 álbum seleccionado"));
}

TEST_F(DetectorScreenWindow, ButtonsFollowTheFolderAndTheSelection) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));

    struct Expected {
        const char* page;
        const char* button;
        bool noFolder, folderOnly, folderAndTick;
    };
    const Expected table[] = {
        {"navHome", "conservarButton", false, false, true},
        {"navHome", "todaColeccionButton", false, true, true},
        {"navHome", "continuarButton", false, false, true},
        {"navHome", "comprobarButton", true, true, true},
        {"navHome", "elegirButton", true, true, true},
        {"navAlbums", "conservarButton", false, true, true},
        {"navAlbums", "continuarButton", false, true, true},
        {"navAlbums", "headerComprobarButton", true, true, true},
        {"navAlbums", "elegirButton", true, true, true},
        {"navCollection", "exportarColeccionButton", false, true, true},
        {"navCollection", "headerComprobarButton", true, true, true},
        {"navCollection", "elegirButton", true, true, true},
    };
    const auto expectAll = [&](bool Expected::*column, const char* stage) {
        for (const Expected& entry : table) {
            ASSERT_TRUE(ui->openPage(QString::fromLatin1(entry.page)));
            const QString button = QString::fromLatin1(entry.button);
            ASSERT_TRUE(ui->shows(button)) << stage << ": " << entry.page << " " << entry.button;
            EXPECT_EQ(ui->isEnabled(button), entry.*column)
                << stage << ": " << entry.page << " " << entry.button;
        }
    };

    expectAll(&Expected::noFolder, "no folder");
    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(ui->chooseFolder(folder(QStringLiteral("destino"))));
    expectAll(&Expected::folderOnly, "folder, no tick");
    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    expectAll(&Expected::folderAndTick, "folder and tick");
}

TEST_F(DetectorScreenWindow, TheFolderPickerHasNoTitleAndACancelKeepsTheFolder) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("elegirButton")), QStringLiteral("Elegir"));

    // Cancelled with no folder yet: still none.
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }));
    EXPECT_EQ(ui->folderPickerTitle(), QString());
    ASSERT_TRUE(ui->cancelFolderPicker());
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")),
              QStringLiteral("Carpeta de destino: no seleccionada"));

    const QString first = folder(QStringLiteral("Fotos 2024"));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(ui->chooseFolder(first));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->text(QStringLiteral("destinationText")) == QStringLiteral("Guardar en:\n") + first;
    }));
    EXPECT_EQ(ui->text(QStringLiteral("elegirButton")), QStringLiteral("Cambiar"));

    folder(QStringLiteral("Otra"));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(ui->cancelFolderPicker());
    QTest::qWait(100);
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")), QStringLiteral("Guardar en:\n") + first);
}

// No desktop here offers a folder dialog, so the window's own picker shows: it chooses the folder it
// shows, empty or not, takes a typed path, goes up, and makes a new folder.
TEST_F(DetectorScreenWindow, TheFolderPickerChoosesTheFolderItShowsAndMakesNewOnes) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QString parent = folder(QStringLiteral("Fotos"));
    folder(QStringLiteral("Fotos/2023"));
    folder(QStringLiteral("Fotos/2024"));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }));
    EXPECT_EQ(ui->folderPickerFolder(), QDir::toNativeSeparators(QDir::homePath()));
    EXPECT_EQ(ui->text(QStringLiteral("folderPickerChoose")), QStringLiteral("Elegir esta carpeta"));
    EXPECT_EQ(ui->text(QStringLiteral("folderPickerCancel")), QStringLiteral("Cancelar"));
    EXPECT_EQ(ui->text(QStringLiteral("newFolderButton")), QStringLiteral("Nueva carpeta"));

    // A typed path is shown with its subfolders; one that does not exist is refused in Spanish.
    ASSERT_TRUE(ui->typeInto(QStringLiteral("folderPickerPath"), parent));
    EXPECT_EQ(ui->folderPickerFolder(), parent);
    EXPECT_TRUE(ui->shows(QStringLiteral("folderPickerEntry_2023")));
    EXPECT_TRUE(ui->shows(QStringLiteral("folderPickerEntry_2024")));
    const QString missing = QDir(parent).filePath(QStringLiteral("no existe"));
    ASSERT_TRUE(ui->typeInto(QStringLiteral("folderPickerPath"), missing));
    EXPECT_EQ(ui->text(QStringLiteral("folderPickerError")),
              QStringLiteral("La carpeta “") + missing + QStringLiteral("” no existe."));
    EXPECT_EQ(ui->folderPickerFolder(), parent);

    // Into an empty folder and up again: the folder shown is the one "Elegir esta carpeta" takes.
    ASSERT_TRUE(ui->click(QStringLiteral("folderPickerEntry_2023")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("folderPickerEmpty")); }));
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("folderPickerChoose")));
    ASSERT_TRUE(ui->click(QStringLiteral("folderPickerUp")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->folderPickerFolder() == parent; }));

    // A new folder, named with accents, is made inside the one shown and then shown itself.
    ASSERT_TRUE(ui->click(QStringLiteral("newFolderButton")));
    ASSERT_TRUE(ui->typeInto(QStringLiteral("newFolderName"), QStringLiteral("Fotos de Ñandú")));
    const QString made = QDir::toNativeSeparators(QDir(parent).filePath(QStringLiteral("Fotos de Ñandú")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->folderPickerFolder() == made; }));
    EXPECT_TRUE(QFileInfo(made).isDir());
    // A name that is a path is refused.
    ASSERT_TRUE(ui->click(QStringLiteral("newFolderButton")));
    ASSERT_TRUE(ui->typeInto(QStringLiteral("newFolderName"), QStringLiteral("../fuera")));
    EXPECT_FALSE(ui->text(QStringLiteral("folderPickerError")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(parent).filePath(QStringLiteral("fuera"))));

    ASSERT_TRUE(ui->click(QStringLiteral("folderPickerChoose")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->isFolderPickerOpen(); }));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->text(QStringLiteral("destinationText")) == QStringLiteral("Guardar en:\n") + made;
    }));
}

// A path typed and not confirmed with Enter is the one "Elegir esta carpeta" takes; one that is no
// folder keeps the picker open with its reason, and the reason goes once a good path is chosen.
TEST_F(DetectorScreenWindow, TheFolderPickerTakesATypedPathWithoutEnter) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QString typed = folder(QStringLiteral("Escrita"));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }));

    const QString missing = QDir(typed).filePath(QStringLiteral("no existe"));
    ASSERT_TRUE(ui->typeInto(QStringLiteral("folderPickerPath"), missing, false));
    ASSERT_TRUE(ui->click(QStringLiteral("folderPickerChoose")));
    ui->settle();
    EXPECT_TRUE(ui->isFolderPickerOpen());
    EXPECT_EQ(ui->text(QStringLiteral("folderPickerError")),
              QStringLiteral("La carpeta “") + missing + QStringLiteral("” no existe."));
    EXPECT_FALSE(ui->screen()->hasDestinationFolder());
    ui->saveScreenshot(
        QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/folder_picker_typed_missing.png"));

    ASSERT_TRUE(ui->typeInto(QStringLiteral("folderPickerPath"), typed, false));
    EXPECT_NE(ui->folderPickerFolder(), typed); // the list still shows the folder before
    ASSERT_TRUE(ui->click(QStringLiteral("folderPickerChoose")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->isFolderPickerOpen(); }));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->destinationFolder() == typed; }));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")), QStringLiteral("Guardar en:\n") + typed);

    // Opened again, the picker shows the chosen folder and no reason from before.
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }));
    EXPECT_FALSE(ui->shows(QStringLiteral("folderPickerError")));
    ASSERT_TRUE(ui->cancelFolderPicker());
}

// The folders used last are offered again in the next run, so pressing again does not depend on
// finding the same folder by hand; one that is gone is not offered.
TEST_F(DetectorScreenWindow, TheDestinationsUsedLastAreOfferedInTheNextRun) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QString first = folder(QStringLiteral("Primera"));
    const QString second = folder(QStringLiteral("Segunda"));
    const QString gone = folder(QStringLiteral("Borrada"));
    for (const QString& chosen : {gone, first, second}) {
        ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
        ASSERT_TRUE(ui->chooseFolder(chosen));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->destinationFolder() == chosen; }));
    }
    // The current folder is not offered; the others are, newest first.
    EXPECT_EQ(ui->screen()->recentDestinations(), (QStringList{first, gone}));
    ui.reset();
    QDir(gone).removeRecursively();

    // The folder of the last run is chosen at start; the others are offered.
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")), QStringLiteral("Guardar en:\n") + second);
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("todaColeccionButton")));
    EXPECT_EQ(ui->screen()->recentDestinations(), (QStringList{first}));
    EXPECT_EQ(ui->text(QStringLiteral("recentDestination_0")), QStringLiteral("Primera"));
    ASSERT_TRUE(ui->click(QStringLiteral("recentDestination_0")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->text(QStringLiteral("destinationText")) == QStringLiteral("Guardar en:\n") + first;
    }));
    EXPECT_EQ(ui->screen()->recentDestinations(), (QStringList{second}));

    // The last folder gone: none is chosen, and the one before is offered.
    ui.reset();
    QDir(first).removeRecursively();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")),
              QStringLiteral("Carpeta de destino: no seleccionada"));
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("todaColeccionButton")));
    EXPECT_EQ(ui->screen()->recentDestinations(), (QStringList{second}));
}

TEST_F(DetectorScreenWindow, ALongFolderPathLosesItsMiddleAndKeepsTheFolderName) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QString deep = folder(QString(QStringLiteral("carpeta_muy_larga_")).repeated(12));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(ui->chooseFolder(deep));
    ASSERT_TRUE(
        KelloraWindow::waitFor([&] { return ui->text(QStringLiteral("elegirButton")) == "Cambiar"; }));
    ui->settle();
    QQuickItem* path = ui->find(QStringLiteral("destinationPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->property("truncated").toBool());
    EXPECT_EQ(path->property("lineCount").toInt(), 1);
    // Cut in the middle (Qt::ElideMiddle): the start of the path and the folder's own name stay.
    EXPECT_EQ(path->property("elide").toInt(), int(Qt::ElideMiddle));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")), QStringLiteral("Guardar en:\n") + deep);
}

// "Comprobar" reads the albums again and keeps what was ticked, as a pulled cable does.
TEST_F(DetectorScreenWindow, ComprobarKeepsTheTicksAndReadsTheAlbumsAgain) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    ASSERT_TRUE(clickAlbumCheck(albums, 2));
    ASSERT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("2 álbumes seleccionados"));

    StatusTrail trail(ui->screen());
    ASSERT_TRUE(ui->click(QStringLiteral("comprobarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return trail.texts.size() >= 4; }));
    EXPECT_EQ(trail.texts, (QStringList() << "Comprobando iPhone..."
                                          << "iPhone conectado"
                                          << "Leyendo biblioteca de Fotos..."
                                          << "iPhone conectado"));
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_TRUE(isTicked(albums, 0));
    EXPECT_FALSE(isTicked(albums, 1));
    EXPECT_TRUE(isTicked(albums, 2));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("2 álbumes seleccionados"));
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("continuarButton")) == ui->screen()->hasDestinationFolder());

    // One tick reads in the singular.
    ASSERT_TRUE(clickAlbumCheck(albums, 2));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("1 álbum seleccionado"));
}

TEST_F(DetectorScreenWindow, AfterComprobarTheConnectionHeaderReadsComprobando) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(ui->openPage(QStringLiteral("navCollection")));
    ASSERT_TRUE(ui->click(QStringLiteral("headerComprobarButton")));
    // Drawn before the check answers; the button itself shows that it is checking.
    EXPECT_EQ(ui->text(QStringLiteral("statusText")), QStringLiteral("Comprobando iPhone..."));
    EXPECT_EQ(ui->text(QStringLiteral("headerComprobarButton")), QStringLiteral("Comprobando..."));
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("headerComprobarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("statusText")) == QStringLiteral("iPhone conectado"); }));
}

// The albums go while the cable is out; the ticks, the list position and the folder come back with
// the same device.
TEST_F(DetectorScreenWindow, PullingTheCableClearsTheAlbumsAndKeepsTicksPositionAndFolder) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ui->window()->resize(1280, 560); // a list shorter than its rows
    ASSERT_TRUE(waitForAlbums(albums));
    const QString destination = folder(QStringLiteral("destino"));
    ASSERT_TRUE(ui->click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(ui->chooseFolder(destination));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    const int last = int(albums.size()) - 1;
    ASSERT_TRUE(clickAlbumCheck(albums, last));
    const double position = ui->find(QStringLiteral("albumListView"))->property("contentY").toDouble();
    ASSERT_GT(position, 0);

    device->unplug();
    ASSERT_TRUE(waitForNoDeviceCard(2500));
    EXPECT_EQ(ui->screen()->albums()->count(), 0);
    EXPECT_EQ(ui->screen()->selectedCount(), 0);
    for (const char* page : {"navAlbums", "navCollection"}) {
        ASSERT_TRUE(ui->openPage(QString::fromLatin1(page)));
        EXPECT_TRUE(ui->shows(QStringLiteral("noIphoneCard"))) << page;
        EXPECT_FALSE(ui->shows(QStringLiteral("connectedIndicator"))) << page;
    }

    device->plug();
    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("albumListView")); }));
    ui->settle();
    EXPECT_EQ(ui->find(QStringLiteral("albumListView"))->property("contentY").toDouble(), position);
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("2 álbumes seleccionados"));
    EXPECT_TRUE(isTicked(albums, 0));
    EXPECT_TRUE(isTicked(albums, last));
    EXPECT_EQ(ui->text(QStringLiteral("destinationText")), QStringLiteral("Guardar en:\n") + destination);
}

TEST_F(DetectorScreenWindow, PullingTheCableWhileTheLibraryIsReadClearsTheBusyFlags) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    const QString databaseCopy = QStringLiteral("afcclient get /PhotoData/Photos.sqlite ");
    const QString lastCompanionCopy = QStringLiteral("afcclient get /PhotoData/Photos.sqlite-wal ");
    device->delayPerCopy(2000);
    start();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("processingCard")); }));
    ASSERT_TRUE(ui->screen()->loadingAlbums());
    // Pull the cable only once the database copy is under way, so the read is really cut short.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return device->countRuns(databaseCopy) >= 1; }));

    device->unplug();
    ASSERT_TRUE(waitForNoDeviceCard(2500));
    EXPECT_FALSE(ui->screen()->busy());
    EXPECT_EQ(ui->text(QStringLiteral("noIphoneTitle")), QStringLiteral("iPhone no detectado"));

    // The pending read ends on its own, out of sight: its late answer brings nothing back on screen.
    device->delayPerCopy(0);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return device->countRuns(lastCompanionCopy) >= 1; }, 10000));
    KelloraWindow::waitFor([] { return false; }, 500);
    EXPECT_TRUE(ui->shows(QStringLiteral("noIphoneCard")));
    EXPECT_EQ(ui->screen()->albums()->count(), 0);

    // Plugging in again shows the albums: the snapshot cut short by the unplug had no signature
    // recorded, so the quiet checks replace it with a whole copy.
    device->plug();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(row(albums.constFirst())); }, 15000));
    EXPECT_EQ(ui->text(QStringLiteral("udidText")), QStringLiteral("ID: ") + defaultUdid);
}

TEST_F(DetectorScreenWindow, ASecondDeviceReplacingTheFirstLoadsItsAlbums) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(clickAlbumCheck(albums, 0));

    StatusTrail trail(ui->screen());
    device->plug(QStringList() << secondUdid);
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("udidText")) == QStringLiteral("ID: ") + secondUdid; }, 4000));
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_EQ(trail.texts.mid(0, 3), (QStringList() << "iPhone conectado"
                                                    << "Leyendo biblioteca de Fotos..."
                                                    << "iPhone conectado"));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("Ningún álbum seleccionado"));
}

// Renames an album in the device's photo database, the way the phone itself writes it.
void renameAlbumOnDevice(const QString& mediaFolder, qint64 albumId, const QString& title) {
    const QByteArray path = QDir(mediaFolder).filePath(QStringLiteral("PhotoData/Photos.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    int persist = 1; // keep the -wal file, as the phone does
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE ZGENERICALBUM SET ZTITLE = ?1 WHERE Z_PK = ?2", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    const QByteArray text = title.toUtf8();
    sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, albumId);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(DetectorScreenWindow, AChangedDeviceDatabaseIsPickedUpOnTheSecondQuietTick) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    // Let one quiet tick record where the snapshot came from.
    QTest::qWait(2500);

    const QString renamed = QStringLiteral("Renombrado en el iPhone");
    renameAlbumOnDevice(device->mediaFolder(), albums[0].id, renamed);
    const auto shownTitle = [&] {
        QQuickItem* shown = albumRow(albums, 0);
        return shown ? shown->property("text").toString() : QString();
    };
    // The first tick sees the change, the second takes it over: within two ticks and the reload.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return shownTitle() == renamed; }, 7000));
}

// A busy iPhone on the main screen: its shared-memory index changes and its log grows while the
// list is shown. Neither brings a copy of the whole database; the index brings no copy at all.
// The list stays as it is (no reset, ticks and position kept) and a count that changed is
// updated in its row.
TEST_F(DetectorScreenWindow, ABusyIphoneLeavesTheListAsItIsAndUpdatesCountsInPlace) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ui->window()->resize(1280, 560); // a list shorter than its rows
    ASSERT_TRUE(waitForAlbums(albums));
    const int last = int(albums.size()) - 1;
    ASSERT_TRUE(clickAlbumCheck(albums, 0));
    ASSERT_TRUE(clickAlbumCheck(albums, last));
    const double position = ui->find(QStringLiteral("albumListView"))->property("contentY").toDouble();
    ASSERT_GT(position, 0);
    AlbumListModel* model = ui->screen()->albums();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    const QString databaseCopy = QStringLiteral("afcclient get /PhotoData/Photos.sqlite ");
    const int databaseCopies = device->countRuns(databaseCopy);

    device->clearLog();
    device->setModificationTime(QStringLiteral("/PhotoData/Photos.sqlite-shm"),
                                QDateTime::currentDateTimeUtc());
    QTest::qWait(4500); // two quiet ticks
    EXPECT_EQ(device->countRuns(QStringLiteral("afcclient get")), 0)
        << device->log().join('\n').toStdString();

    // One item of the first album goes to the trash: a transaction in the log only.
    device->executeSql(
        QStringLiteral("UPDATE ZASSET SET ZTRASHEDSTATE = 1 WHERE Z_PK = (SELECT MIN(Z_3ASSETS) "
                       "FROM Z_33ASSETS WHERE Z_33ALBUMS = ") +
        QString::number(albums[0].id) + QLatin1Char(')'));
    const auto countOfFirst = [&] {
        for (const PhotoAlbum& album : model->albums())
            if (album.id == albums[0].id)
                return album.count;
        return -1;
    };
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return countOfFirst() == albums[0].count - 1; }, 7000));
    ui->settle();
    EXPECT_EQ(device->countRuns(databaseCopy), 0);
    EXPECT_GE(device->countRuns(QStringLiteral("afcclient get /PhotoData/Photos.sqlite-wal ")), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(isTicked(albums, 0));
    EXPECT_TRUE(isTicked(albums, last));
    EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("2 álbumes seleccionados"));
    EXPECT_EQ(ui->find(QStringLiteral("albumListView"))->property("contentY").toDouble(), position);
    EXPECT_GE(databaseCopies, 1);
}

TEST_F(DetectorScreenWindow, ATickDuringACheckStartsNoSecondToolRun) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    QTimer* watch = ui->window()->findChild<UserInterface*>()->deviceWatch()->findChild<QTimer*>();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->interval(), 2000);

    // Right after a tick of the watch, so that the next one is 2 seconds away.
    const int runsBefore = device->countRuns(QStringLiteral("idevice_id"));
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return device->countRuns(QStringLiteral("idevice_id")) > runsBefore; }, 3000));
    QTest::qWait(300);
    device->clearLog();

    // A check is in flight (its tool has not answered: the event loop has not run since); the
    // ticks that come now are dropped.
    ASSERT_TRUE(ui->click(QStringLiteral("comprobarButton")));
    for (int tick = 0; tick < 3; ++tick)
        QMetaObject::invokeMethod(watch, "timeout");
    ASSERT_TRUE(waitForAlbums(albums));
    QTest::qWait(300);
    EXPECT_EQ(device->countRuns(QStringLiteral("idevice_id")), 1) << device->log().join('\n').toStdString();
}

TEST_F(DetectorScreenWindow, ALibraryReadFailureShowsItsSnackBarAndStatus) {
    device->failPath(QStringLiteral("/PhotoData/Photos.sqlite"), 1,
                     QStringLiteral("ERROR: Failed to open file (AFC_E_OBJECT_NOT_FOUND)"));
    start();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("snackBar")); }));
    EXPECT_TRUE(ui->snackBarText().startsWith(QStringLiteral("No se pudo leer la biblioteca: ")))
        << ui->snackBarText().toStdString();
    EXPECT_EQ(ui->snackBarDurationMs(), 8000);
    EXPECT_TRUE(ui->shows(QStringLiteral("noAlbumsText")));
    EXPECT_EQ(ui->text(QStringLiteral("noAlbumsText")),
              QStringLiteral("No se encontraron álbumes de usuario."));
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAlbums")));
    EXPECT_EQ(ui->text(QStringLiteral("statusText")), QStringLiteral("Error leyendo la biblioteca"));
    // Without albums the albums page has no button row.
    EXPECT_FALSE(ui->shows(QStringLiteral("conservarButton")));
    EXPECT_FALSE(ui->shows(QStringLiteral("continuarButton")));
}

// An iPhone that has not answered "Confiar" yet is listed by idevice_id, but refuses the tools:
// the device pages show the trust card with what to do, never an error, and the albums come by
// themselves within a watch interval of the answer.
TEST_F(DetectorScreenWindow, AnUntrustedIphoneShowsTheTrustCardUntilItTrustsThisComputer) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    device->setTrust(SimulatedDevice::Trust::Untrusted);
    start();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("trustCard")); }));
    EXPECT_EQ(ui->text(QStringLiteral("trustTitle")), QStringLiteral("Confía en esta computadora"));
    EXPECT_TRUE(ui->text(QStringLiteral("trustSteps"))
                    .contains(QStringLiteral("pregunte si confías en esta computadora, toca «Confiar»")));
    EXPECT_TRUE(ui->shows(QStringLiteral("trustDeniedHint")));
    EXPECT_EQ(ui->text(QStringLiteral("trustStatus")), QStringLiteral("Esperando confianza del iPhone"));
    EXPECT_FALSE(ui->shows(QStringLiteral("snackBar")));
    EXPECT_FALSE(ui->shows(QStringLiteral("noIphoneCard")));
    // Every device page shows it.
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAlbums")));
    EXPECT_TRUE(ui->shows(QStringLiteral("trustCard")));
    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));

    // Locked with its passcode: the card says to unlock it.
    device->setTrust(SimulatedDevice::Trust::Locked);
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->text(QStringLiteral("trustTitle")) == QStringLiteral("Desbloquea tu iPhone"); }));
    EXPECT_EQ(ui->text(QStringLiteral("trustStatus")), QStringLiteral("iPhone bloqueado"));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/locked_card.png"));
    // It trusts this computer already: the card does not tell the trust steps again.
    EXPECT_FALSE(ui->text(QStringLiteral("trustSteps")).contains(QStringLiteral("Confiar")));
    EXPECT_FALSE(ui->shows(QStringLiteral("trustDeniedHint")));

    device->setTrust(SimulatedDevice::Trust::Trusted);
    QElapsedTimer sinceTheAnswer;
    sinceTheAnswer.start();
    ASSERT_TRUE(waitForAlbums(albums));
    // One watch interval, plus the library read.
    EXPECT_LT(sinceTheAnswer.elapsed(), 3500);
    EXPECT_FALSE(ui->shows(QStringLiteral("trustCard")));
    EXPECT_FALSE(ui->shows(QStringLiteral("snackBar")));
    EXPECT_EQ(ui->screen()->status(), QStringLiteral("iPhone conectado"));
}

// The library already read once (its copy in the cache) and the iPhone then refusing the tools,
// as after it was restarted: the quiet watch shows the card, and the albums once it trusts again.
TEST_F(DetectorScreenWindow, AKnownIphoneThatStopsTrustingShowsTheCardOnTheNextTick) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    device->setTrust(SimulatedDevice::Trust::Untrusted);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("trustCard")); }));
    EXPECT_FALSE(ui->shows(QStringLiteral("snackBar")));
    device->setTrust(SimulatedDevice::Trust::Trusted);
    ASSERT_TRUE(waitForAlbums(albums));
    EXPECT_FALSE(ui->shows(QStringLiteral("trustCard")));
}

TEST_F(DetectorScreenWindow, WithoutADeviceTheDevicePagesShowTheNoDeviceCard) {
    device->unplug();
    start();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->status() == "iPhone no detectado"; }));
    for (const char* page : {"navHome", "navAlbums", "navCollection"}) {
        ASSERT_TRUE(ui->openPage(QString::fromLatin1(page)));
        EXPECT_TRUE(ui->shows(QStringLiteral("noIphoneCard"))) << page;
        EXPECT_TRUE(ui->isEnabled(QStringLiteral("comprobarNuevamenteButton"))) << page;
    }
    ASSERT_TRUE(ui->openPage(QStringLiteral("navTransfers")));
    EXPECT_TRUE(ui->shows(QStringLiteral("transfersPage")));
    EXPECT_EQ(ui->text(QStringLiteral("pageTitle")), QStringLiteral("Transferencias"));
    EXPECT_FALSE(ui->shows(QStringLiteral("connectedIndicator")));
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAbout")));
    EXPECT_TRUE(ui->shows(QStringLiteral("aboutPage")));
    EXPECT_EQ(ui->text(QStringLiteral("pageTitle")), QStringLiteral("Acerca de"));
    EXPECT_FALSE(ui->shows(QStringLiteral("noIphoneCard")));

    // "Comprobar nuevamente" finds the device once it is there.
    device->plug();
    ASSERT_TRUE(ui->openPage(QStringLiteral("navHome")));
    ASSERT_TRUE(ui->click(QStringLiteral("comprobarNuevamenteButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("homePage")); }, 1500));
}

TEST_F(DetectorScreenWindow, APageNumberThatNamesNoPageShowsTheHomePage) {
    start();
    ASSERT_TRUE(waitForAlbums(expectedAlbums()));
    for (const int page : {int(DetectorScreen::AboutPage) + 1, -1}) {
        ui->screen()->setPageIndex(DetectorScreen::AboutPage);
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("homePage")); }));
        ui->screen()->setPageIndex(page);
        EXPECT_EQ(ui->screen()->pageIndex(), DetectorScreen::HomePage);
        EXPECT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("homePage")); }));
    }
}

#ifdef Q_OS_WIN
// Windows without Apple's device service (under wine nothing listens): the real device tools find
// no service, and the card offers Apple's device app; its button opens the store page.
TEST_F(DetectorScreenWindow, OnWindowsWithoutTheDeviceServiceTheCardOffersAppleDevices) {
    ui = std::make_unique<KelloraWindow>(QStringLiteral(KELLORA_BUILT_PROGRAM_FOLDER), cache.path());
    ASSERT_TRUE(waitForNoDeviceCard(60000));
    EXPECT_TRUE(ui->shows(QStringLiteral("obtenerDispositivosButton")));
    EXPECT_EQ(ui->text(QStringLiteral("obtenerDispositivosButton")),
              QStringLiteral("Obtener Dispositivos Apple"));
    EXPECT_FALSE(ui->shows(QStringLiteral("linuxDeviceHelp")));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    EXPECT_TRUE(ui->click(QStringLiteral("obtenerDispositivosButton")));
    KelloraWindow::waitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>()
                                << QUrl(QStringLiteral("https://apps.microsoft.com/detail/9np83lwlpz9k")));
}
#else
// On Linux the no-device card says what an iPhone needs here and links no store; the store page
// stays the Windows card's button.
TEST_F(DetectorScreenWindow, OnLinuxTheCardSaysWhatIsNeededInsteadOfAStoreLink) {
    device->unplug();
    start();
    ASSERT_TRUE(waitForNoDeviceCard());
    EXPECT_FALSE(ui->shows(QStringLiteral("obtenerDispositivosButton")));
    const QString help = ui->text(QStringLiteral("linuxDeviceHelp"));
    EXPECT_TRUE(help.contains(QStringLiteral("usbmuxd"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("«Confiar»"))) << help.toStdString();

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    ui->screen()->obtenerDispositivosApple();
    KelloraWindow::waitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>()
                                << QUrl(QStringLiteral("https://apps.microsoft.com/detail/9np83lwlpz9k")));
}
#endif

TEST_F(DetectorScreenWindow, AboutShowsTheVersionTheLicenceAndTheNoticesOfWhatKelloraShips) {
    device->unplug();
    start();
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAbout")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("thirdPartyNotices")); }));
    EXPECT_TRUE(ui->text(QStringLiteral("licenceText")).startsWith(QStringLiteral("Licencia: ")));
    const QString notices = ui->text(QStringLiteral("thirdPartyNotices"));
    for (const char* component : {"Qt 6", "QCoro", "libheif", "libde265", "libjpeg-turbo", "SQLite",
                                  "nlohmann/json", "libimobiledevice", "Material Design Icons"})
        EXPECT_TRUE(notices.contains(QString::fromLatin1(component))) << component;
}

TEST_F(DetectorScreenWindow, ButtonsTickBoxesAndTextsExposeTheirTextToScreenReaders) {
    const QList<PhotoAlbum> albums = expectedAlbums();
    start();
    const auto checkAll = [&](const char* where) {
        int checked = 0;
        for (QQuickItem* item : ui->visibleItems()) {
            const bool button = item->inherits("QQuickAbstractButton");
            const bool text = item->inherits("QQuickLabel") || item->inherits("QQuickTextEdit");
            if (!button && !text)
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            ASSERT_NE(accessible, nullptr);
            const QString name = accessible->text(QAccessible::Name);
            const QString shown = item->property("text").toString();
            if (item->inherits("QQuickCheckBox"))
                EXPECT_FALSE(name.isEmpty()) << where << ": " << item->objectName().toStdString();
            else
                EXPECT_EQ(name, shown) << where << ": " << item->objectName().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 5) << where;
    };
    checkAll("no-device card");
    ASSERT_TRUE(waitForAlbums(albums));
    checkAll("home page");
    ui->scrollAlbumListTo(0);
    QQuickItem* box = ui->find(check(albums[0]));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), albums[0].title);
    ASSERT_TRUE(ui->openPage(QStringLiteral("navAlbums")));
    checkAll("albums page");
}

} // namespace

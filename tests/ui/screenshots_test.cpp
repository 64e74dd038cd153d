// Pictures of the main screen for a person to look at, drawn under a real X server (Xvfb) with
// Mesa's GL: the home page with albums and the no-device card, the folder picker in Spanish, the
// transfer history. They are saved as PNG files in
// the test output folder tests/screenshots of the build.

#include "detector_screen.h"
#include "kellora_window.h"
#include "simulated_device.h"
#include "transfer_history.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QString screenshotFolder = QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots");

// The picture is not blank: a real frame was drawn.
int distinctColours(const QString& path) {
    const QImage image(path);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// What the pictures are taken of: a generated library on a simulated iPhone, and a folder to choose.
class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
        device.generateLibrary();
        QDir().mkpath(folder);
    }
    // Chooses the folder through "Elegir", once the albums show.
    void chooseTheFolder(KelloraWindow& ui) {
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("albumListView")); }));
        ASSERT_TRUE(ui.click(QStringLiteral("elegirButton")));
        ASSERT_TRUE(ui.chooseFolder(folder));
    }

    QTemporaryDir deviceRoot;
    QTemporaryDir cache;
    QTemporaryDir destination;
    testing_support::SimulatedDevice device{deviceRoot.path()};
    const QString folder = destination.filePath(QStringLiteral("Fotos del iPhone"));
};

TEST_F(Screenshots, HomePageWithAlbumsAndTheNoDeviceCard) {
    KelloraWindow ui(device.executableFolder(), cache.path());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("noIphoneCard")); }));
    QTest::qWait(500);
    const QString noDevice = screenshotFolder + QStringLiteral("/no_device_card.png");
    ASSERT_TRUE(ui.saveScreenshot(noDevice));
    EXPECT_GT(distinctColours(noDevice), 20);

    device.plug();
    // The watch may have found the device already.
    if (ui.shows(QStringLiteral("comprobarNuevamenteButton"))) {
        ASSERT_TRUE(ui.click(QStringLiteral("comprobarNuevamenteButton")));
    }
    chooseTheFolder(ui);
    // Tick the first album shown.
    for (QQuickItem* item : ui.visibleItems()) {
        if (item->objectName().startsWith(QStringLiteral("albumCheck_"))) {
            ASSERT_TRUE(ui.clickItem(item));
            break;
        }
    }
    QTest::qWait(500);
    const QString home = screenshotFolder + QStringLiteral("/home_with_albums.png");
    ASSERT_TRUE(ui.saveScreenshot(home));
    EXPECT_GT(distinctColours(home), 20);
    // The other pages, for a look at their layout.
    for (const char* page : {"navAlbums", "navCollection", "navTransfers", "navAbout"}) {
        ASSERT_TRUE(ui.openPage(QString::fromLatin1(page)));
        QTest::qWait(300);
        ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QLatin1Char('/') +
                                      QString::fromLatin1(page + 3).toLower() + QStringLiteral("_page.png")));
    }
    std::cout << "screenshots in " << screenshotFolder.toStdString() << std::endl;
}

// Waits for an item to show, lets the window draw it, and saves the picture under name.
void picture(KelloraWindow& ui, const char* shownItem, const char* name) {
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QString::fromLatin1(shownItem)); }, 30000))
        << name;
    // Past the dialogs' opening transition.
    QTest::qWait(900);
    const QString path =
        screenshotFolder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(ui.saveScreenshot(path));
    EXPECT_GT(distinctColours(path), 20) << name;
}

TEST_F(Screenshots, TheAlbumScreenTheHeicQuestionAndTheKeepingDialogs) {
    device.plug();
    KelloraWindow ui(device.executableFolder(), cache.path());
    chooseTheFolder(ui);
    // The album "Viajes" that holds four items, and the one of "amigos".
    ui.screen()->toggleAlbum(3);
    ui.screen()->toggleAlbum(11);

    ASSERT_TRUE(ui.click(QStringLiteral("continuarButton")));
    picture(ui, "assetsScreen", "album_screen_idle");
    device.delayPerCopy(1500);
    ASSERT_TRUE(ui.click(QStringLiteral("exportButton")));
    picture(ui, "questionText", "heic_question");
    ASSERT_TRUE(ui.click(QStringLiteral("questionAcceptButton")));
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui.text(QStringLiteral("readyText")).startsWith(QStringLiteral("Listos 1 de")); },
        30000));
    picture(ui, "progressBlock", "album_screen_exporting");
    device.delayPerCopy(0);
    picture(ui, "noticeButton", "album_screen_finished");
    ASSERT_TRUE(ui.click(QStringLiteral("noticeButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui.shows(QStringLiteral("noticeButton")); }));
    QTest::qWait(500);
    ASSERT_TRUE(ui.click(QStringLiteral("backButton")));

    device.delayPerCopy(1500);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("conservarButton")); }));
    ASSERT_TRUE(ui.click(QStringLiteral("conservarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("questionAcceptButton")); }));
    ASSERT_TRUE(ui.click(QStringLiteral("questionAcceptButton")));
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui.text(QStringLiteral("keepAlbumsMessage")).contains(QStringLiteral("Archivo 1")); },
        30000));
    picture(ui, "keepAlbumsMessage", "keep_albums_progress");
    device.delayPerCopy(0);
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui.text(QStringLiteral("keepAlbumsButton")) == QStringLiteral("Aceptar"); }, 30000));
    picture(ui, "keepAlbumsMessage", "keep_albums_finished");
    ASSERT_TRUE(ui.click(QStringLiteral("keepAlbumsButton")));
    picture(ui, "noticeButton", "keep_albums_summary");
}

// A library with Live Photos and items kept only in iCloud, on an iPhone that first has to trust
// this computer: the trust card, the marked item list and the end of its export.
TEST_F(Screenshots, TheTrustCardLivePhotosAndItemsOnlyInIcloud) {
    testing_support::LibraryOptions options;
    options.liveAndCloud = true;
    device.generateLibrary(options);
    device.setTrust(testing_support::SimulatedDevice::Trust::Untrusted);
    device.plug();
    KelloraWindow ui(device.executableFolder(), cache.path());
    picture(ui, "trustCard", "trust_card");
    device.setTrust(testing_support::SimulatedDevice::Trust::Trusted);
    chooseTheFolder(ui);
    ui.screen()->toggleAlbum(15); // "Momentos"
    ASSERT_TRUE(ui.click(QStringLiteral("continuarButton")));
    picture(ui, "assetsScreen", "live_and_icloud_items");
    ASSERT_TRUE(ui.click(QStringLiteral("exportButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("questionAcceptButton")); }));
    ASSERT_TRUE(ui.click(QStringLiteral("questionAcceptButton")));
    picture(ui, "noticeButton", "live_and_icloud_finished");
}

// The ring drawn around a control while the keyboard is on it.
bool showsFocusRing(QQuickItem* control) {
    for (QQuickItem* ring : control->findChildren<QQuickItem*>(QStringLiteral("focusRing")))
        if (ring->isVisible() && ring->width() > 0)
            return true;
    return false;
}

// Every control a person tabs to shows where the keyboard is; one picture per control, and the
// window's own folder picker.
TEST_F(Screenshots, FocusRingsAndTheFolderPicker) {
    device.plug();
    KelloraWindow ui(device.executableFolder(), cache.path());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("albumListView")); }));
    QDir().mkpath(destination.filePath(QStringLiteral("Fotos del iPhone/2023")));
    ASSERT_TRUE(ui.click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.isFolderPickerOpen(); }));
    ASSERT_TRUE(ui.typeInto(QStringLiteral("folderPickerPath"), folder));
    picture(ui, "folderPickerList", "folder_picker_typed_path");
    ASSERT_TRUE(ui.click(QStringLiteral("folderPickerChoose")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui.isFolderPickerOpen(); }));

    QString firstCheck;
    for (QQuickItem* item : ui.visibleItems())
        if (firstCheck.isEmpty() && item->objectName().startsWith(QStringLiteral("albumCheck_")))
            firstCheck = item->objectName();
    ui.screen()->toggleAlbum(11);
    for (const QString& name : {QStringLiteral("elegirButton"), firstCheck, QStringLiteral("conservarButton"),
                                QStringLiteral("todaColeccionButton"), QStringLiteral("continuarButton"),
                                QStringLiteral("comprobarButton"), QStringLiteral("navAlbums")}) {
        QQuickItem* control = ui.find(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        // From another control, as Tab comes: a control that has the focus already keeps its reason.
        ui.find(QStringLiteral("navHome"))->forceActiveFocus(Qt::OtherFocusReason);
        control->forceActiveFocus(Qt::TabFocusReason);
        ui.settle();
        EXPECT_TRUE(name == QStringLiteral("navAlbums") || showsFocusRing(control)) << name.toStdString();
        const QString path = screenshotFolder + QStringLiteral("/focus_") + name + QStringLiteral(".png");
        ASSERT_TRUE(ui.saveScreenshot(path));
    }

    ASSERT_TRUE(ui.click(QStringLiteral("continuarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("exportButton")); }));
    QQuickItem* exportButton = ui.find(QStringLiteral("exportButton"));
    exportButton->forceActiveFocus(Qt::TabFocusReason);
    ui.settle();
    EXPECT_TRUE(showsFocusRing(exportButton));
    ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QStringLiteral("/focus_exportButton.png")));
    // The HEIC question, its "Convertir a JPG" reached by the keyboard.
    QTest::keyClick(ui.window(), Qt::Key_Space);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("questionAcceptButton")); }));
    QTest::qWait(900);
    QQuickItem* convert = ui.find(QStringLiteral("questionAcceptButton"));
    ui.settle();
    EXPECT_TRUE(showsFocusRing(convert));
    ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QStringLiteral("/focus_questionAcceptButton.png")));
    // Escape closes it without an answer; the keyboard is back on the export button.
    QTest::keyClick(ui.window(), Qt::Key_Escape);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui.shows(QStringLiteral("questionAcceptButton")); }));
    EXPECT_TRUE(KelloraWindow::waitFor([&] { return exportButton->hasActiveFocus(); }, 3000));
}

// A 1400 x 900 screen at 150 %: the window the start-up opens there (its size cut to the screen)
// keeps every control reachable, the page scrolling under it. Run with QT_SCALE_FACTOR=1.5.
TEST_F(Screenshots, SmallScreenAtScaleOneAndAHalf) {
    device.plug();
    KelloraWindow ui(device.executableFolder(), cache.path());
    const QRect free = ui.window()->screen()->availableGeometry();
    ASSERT_LE(free.width(), 1000) << "run with QT_SCALE_FACTOR=1.5 on a 1400x900 screen";
    ui.window()->setGeometry(10, 10, free.width() - 20, free.height() - 20);
    chooseTheFolder(ui);
    QTest::qWait(500);
    ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QStringLiteral("/small_screen_home.png")));
    // Tabbing to the last buttons brings them into view.
    for (const QString& name : {QStringLiteral("conservarButton"), QStringLiteral("comprobarButton")}) {
        QQuickItem* control = ui.find(name);
        ASSERT_NE(control, nullptr);
        control->forceActiveFocus(Qt::TabFocusReason);
        ui.settle();
        const QRectF shown = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_TRUE(QRectF(0, 0, ui.window()->width(), ui.window()->height()).contains(shown))
            << name.toStdString();
    }
    ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QStringLiteral("/small_screen_scrolled.png")));
    ASSERT_TRUE(ui.openPage(QStringLiteral("navAbout")));
    QTest::qWait(300);
    ASSERT_TRUE(ui.saveScreenshot(screenshotFolder + QStringLiteral("/small_screen_about.png")));
}

TEST_F(Screenshots, TheSpanishFolderPickerAndTheTransferHistory) {
    // A history of a few runs, as earlier exports left it.
    const QString historyFile = TransferHistory::fileIn(
        platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));
    QFile::remove(historyFile);
    TransferHistory history(historyFile);
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-3);
    ExportResult result;
    const struct {
        const char* id;
        TransferKind kind;
        QStringList albums;
        TransferEnd end;
        int exported, skipped, converted, failed;
        const char* reason;
    } runs[]{
        // The oldest: its folder was deleted since.
        {"0", TransferKind::AlbumScreen, {QStringLiteral("Borrado")}, TransferEnd::Finished, 3, 0, 0, 0, ""},
        {"1",
         TransferKind::KeepAlbums,
         {QStringLiteral("Viajes"), QStringLiteral("amigos")},
         TransferEnd::Finished,
         48,
         0,
         12,
         0,
         ""},
        // An iPhone locked in the middle of the run: every item after it failed.
        {"2", TransferKind::Collection, {}, TransferEnd::FinishedWithErrors, 310, 48, 95, 137, ""},
        {"3",
         TransferKind::AlbumScreen,
         {QStringLiteral("Cumpleaños")},
         TransferEnd::Stopped,
         7,
         0,
         0,
         0,
         "El iPhone se desconectó durante la transferencia."},
        {"4", TransferKind::AlbumScreen, {QStringLiteral("Viajes")}, TransferEnd::Cancelled, 0, 20, 0, 0, ""},
    };
    int hours = 0;
    for (const auto& run : runs) {
        result.exported = run.exported;
        result.skipped = run.skipped;
        result.converted = run.converted;
        result.failed = run.failed;
        result.errors.clear();
        for (int i = 0; i < run.failed; ++i)
            result.errors << QStringLiteral("IMG_%1.HEIC: El archivo está vacío").arg(4000 + i);
        const QDateTime at = first.addSecs(3600 * (hours += 7));
        const QString destination =
            run.id == QByteArrayView("0") ? folder + QStringLiteral("/Borrado") : folder;
        history.recordStart(
            {QString::fromLatin1(run.id), at, run.kind, run.albums, destination, QStringLiteral("00008030")});
        history.recordEnd(QString::fromLatin1(run.id),
                          {at.addSecs(900), run.end, QString::fromUtf8(run.reason),
                           transfer_record::countsOf(result), result.errors});
    }

    device.plug();
    KelloraWindow ui(device.executableFolder(), cache.path());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.shows(QStringLiteral("albumListView")); }));
    ASSERT_TRUE(ui.click(QStringLiteral("elegirButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui.isFolderPickerOpen(); }));
    QTest::qWait(900);
    const QString picker = screenshotFolder + QStringLiteral("/folder_picker.png");
    ASSERT_TRUE(ui.saveScreenshot(picker));
    EXPECT_GT(distinctColours(picker), 20);
    // Qt's own buttons speak Spanish.
    ASSERT_TRUE(ui.cancelFolderPicker());

    ASSERT_TRUE(ui.openPage(QStringLiteral("navTransfers")));
    picture(ui, "transferRow_3", "transfers_page");
    ASSERT_TRUE(ui.click(QStringLiteral("transferRow_2")));
    picture(ui, "noticeButton", "transfer_details");
    // The end of its errors: the first ones kept, the others counted.
    QQuickItem* scroll = ui.find(QStringLiteral("noticeScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* text = qvariant_cast<QQuickItem*>(scroll->property("contentItem"));
    ASSERT_NE(text, nullptr);
    text->setProperty("contentY", text->property("contentHeight").toReal() - text->height());
    picture(ui, "noticeButton", "transfer_details_more_errors");
    ASSERT_TRUE(ui.click(QStringLiteral("noticeButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui.shows(QStringLiteral("noticeButton")); }));

    ASSERT_TRUE(ui.click(QStringLiteral("openFolderButton_4")));
    picture(ui, "noticeButton", "transfer_folder_gone");
}

} // namespace

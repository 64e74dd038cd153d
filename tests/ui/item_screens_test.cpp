// The item screens from the window: "Continuar" and the album screen, "Toda mi colección" and the
// collection screen, the HEIC question, their exports, device watch and end dialogs.

#include "export_window_test.h"

#include "export_choices.h"
#include "file_times.h"
#include "settings.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

constexpr qint64 viajes = 3;    // IMG_0001.HEIC, IMG_0002.HEIC, IMG_0003.JPG, IMG_0005.MOV
constexpr qint64 fotos2023 = 5; // "Fotos: 2023?": IMG_0004.PNG, IMG_0009.HEIC
constexpr qint64 vacio = 9;     // no items
constexpr qint64 amigos = 11;   // five items, one HEIC, one video
constexpr qint64 arboles = 13;  // IMG_0002.HEIC
constexpr qint64 momentos = 15; // with Live Photos and items kept only in iCloud

class ItemScreens : public ExportWindow {
protected:
    // Ticks the albums and presses "Continuar" on the home page; true once the album screen shows.
    bool openAlbumScreen(std::initializer_list<qint64> ids) {
        for (qint64 id : ids)
            if (!tick(id))
                return false;
        return ui->click(QStringLiteral("continuarButton")) &&
               KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); });
    }
    bool back() {
        return ui->click(QStringLiteral("backButton")) &&
               KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("homePage")); });
    }
    bool pressExport() { return ui->click(QStringLiteral("exportButton")); }
    // Exports "amigos" from its screen, each copy taking copyMs, and closes the screen mid-run;
    // true once the main screen shows again.
    bool closeTheScreenOfARun(int copyMs) {
        if (!openAlbumScreen({amigos}))
            return false;
        device->delayPerCopy(copyMs);
        if (!pressExport())
            return false;
        answerHeicQuestion(false);
        return KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("progressBlock")); }) && back();
    }
    // "Continuar" on the ticked album, then its export; true once the export was pressed.
    bool exportTheAlbumAgain() {
        if (!ui->click(QStringLiteral("continuarButton")) ||
            !KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }) ||
            !pressExport())
            return false;
        answerHeicQuestion(false);
        return true;
    }
    QString status() const { return ui->text(QStringLiteral("statusText")); }
    int listedRows() const {
        const QQuickItem* list = ui->find(QStringLiteral("assetListView"));
        return list ? list->property("count").toInt() : -1;
    }
};

TEST_F(ItemScreens, ContinuarOpensOnlyTheFirstTickedAlbumAndBackLeavesTheMainScreenAsItWas) {
    startWithDestination();
    // Ticked out of list order: the first of the list opens.
    ASSERT_TRUE(openAlbumScreen({amigos, viajes, fotos2023}));
    const PhotoAlbum first = albums.at(std::min({indexOf(amigos), indexOf(viajes), indexOf(fotos2023)}));
    EXPECT_EQ(ui->text(QStringLiteral("topBarTitle")), first.title);
    EXPECT_EQ(ui->text(QStringLiteral("heading")), first.title);
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Exportar álbum completo"));
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("exportButton")));
    EXPECT_FALSE(ui->shows(QStringLiteral("progressBlock")));
    EXPECT_FALSE(ui->shows(QStringLiteral("statusText")));
    EXPECT_FALSE(ui->shows(QStringLiteral("homePage")));
    // The others are not forgotten: the user is told which one opened and how to export them all.
    EXPECT_EQ(ui->snackBarText(),
              QStringLiteral("Se abre «") + first.title +
                  QStringLiteral("», el primero de los 3 álbumes seleccionados. Para exportarlos todos, cada "
                                 "uno en su carpeta, vuelve y pulsa «Conservar álbumes»."));

    ASSERT_TRUE(back());
    EXPECT_FALSE(ui->shows(QStringLiteral("assetsScreen")));
    EXPECT_EQ(ui->screen()->selectedCount(), 3);
    EXPECT_EQ(ui->screen()->status(), QStringLiteral("iPhone conectado"));
    EXPECT_TRUE(ui->screen()->hasDestinationFolder());
}

TEST_F(ItemScreens, TheAlbumScreenCountsItsItemsByKindAndListsEveryOne) {
    // One item of another kind counts among the items, in neither kind.
    device->executeSql("UPDATE ZASSET SET ZKIND = 2 WHERE ZFILENAME = 'IMG_0010.PNG'");
    startWithDestination();
    struct Case {
        qint64 album;
        const char* found;
        const char* kinds;
        int rows;
    };
    const Case cases[] = {
        {viajes, "4 elementos encontrados", "3 fotos · 1 video", 4},
        {amigos, "5 elementos encontrados", "3 fotos · 1 video", 5},
        {arboles, "1 elemento encontrado", "1 foto · 0 videos", 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(openAlbumScreen({c.album})) << c.album;
        EXPECT_EQ(ui->text(QStringLiteral("itemCountText")), QString::fromUtf8(c.found)) << c.album;
        EXPECT_EQ(ui->text(QStringLiteral("kindCountText")), QString::fromUtf8(c.kinds)) << c.album;
        EXPECT_EQ(listedRows(), c.rows) << c.album;
        ASSERT_TRUE(back());
        ui->screen()->toggleAlbum(c.album); // unticked for the next case
    }
}

// Live Photos are marked "LIVE" beside "FOTO", and the items the library keeps only in iCloud
// "SOLO EN ICLOUD", on screen and for a screen reader; the counts stay counts of items.
TEST_F(ItemScreens, LivePhotosAndItemsOnlyInIcloudAreMarkedInTheList) {
    testing_support::LibraryOptions options;
    options.liveAndCloud = true;
    device->generateLibrary(options);
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({momentos}));
    EXPECT_EQ(ui->text(QStringLiteral("itemCountText")), QStringLiteral("9 elementos encontrados"));
    EXPECT_EQ(ui->text(QStringLiteral("kindCountText")), QStringLiteral("8 fotos · 1 video"));
    EXPECT_EQ(ui->text(QStringLiteral("libraryMarksText")),
              QStringLiteral("5 Live Photos · Solo en iCloud: 3"));

    QHash<QString, QString> spoken; // device path -> what a screen reader reads
    QHash<QString, bool> liveShown;
    const auto readRows = [&] {
        spoken.clear();
        liveShown.clear();
        for (QQuickItem* row : ui->visibleItems()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
            if (!row->property("isLive").isValid() || !accessible)
                continue;
            const QString path = row->property("remotePath").toString();
            spoken.insert(path, accessible->text(QAccessible::Name));
            const QQuickItem* mark = nullptr;
            for (QQuickItem* child : row->findChildren<QQuickItem*>(QStringLiteral("liveMark")))
                mark = child;
            liveShown.insert(path, mark && mark->isVisible());
        }
        return spoken.size() == 9;
    };
    // The list makes its rows once it is laid out.
    ASSERT_TRUE(KelloraWindow::waitFor(readRows)) << spoken.size();
    EXPECT_EQ(spoken.value(QStringLiteral("/DCIM/100APPLE/IMG_0020.HEIC")),
              QStringLiteral("IMG_0020.HEIC, foto, Live"));
    EXPECT_EQ(spoken.value(QStringLiteral("/DCIM/102APPLE/IMG_0032.HEIC")),
              QStringLiteral("IMG_0032.HEIC, foto, Live, solo en iCloud"));
    EXPECT_EQ(spoken.value(QStringLiteral("/DCIM/102APPLE/IMG_0031.MOV")),
              QStringLiteral("IMG_0031.MOV, video, solo en iCloud"));
    EXPECT_EQ(spoken.value(QStringLiteral("/DCIM/102APPLE/IMG_0034.JPG")),
              QStringLiteral("IMG_0034.JPG, foto"));
    EXPECT_TRUE(liveShown.value(QStringLiteral("/DCIM/100APPLE/IMG_0021.JPG")));
    EXPECT_FALSE(liveShown.value(QStringLiteral("/DCIM/102APPLE/IMG_0034.JPG")));

    // The export: the three items the library keeps only in iCloud are no failures, and the
    // dialog says how to bring them to the iPhone; the one the library says is on the iPhone but
    // the iPhone does not hold was not copied, and the run says so.
    ASSERT_TRUE(pressExport());
    EXPECT_FALSE(answerHeicQuestion(false).isEmpty());
    const Notice end = closeNotice();
    EXPECT_EQ(end.title, QStringLiteral("Exportación terminada con errores"));
    EXPECT_TRUE(end.text.contains(QStringLiteral("\nVideos de Live Photos copiados: 3\n")))
        << end.text.toStdString();
    EXPECT_TRUE(end.text.contains(QStringLiteral("\nSolo en iCloud: 3\n"))) << end.text.toStdString();
    EXPECT_TRUE(end.text.contains(QStringLiteral("Ajustes > Fotos > «Descargar y conservar originales»")));
    EXPECT_TRUE(end.text.endsWith(QStringLiteral("\nEl iPhone no encontró IMG_0033.JPG.")))
        << end.text.toStdString();
    EXPECT_EQ(status(),
              QStringLiteral("Exportación finalizada: 5 de 9 listos · 1 con error · Solo en iCloud: 3"));
    // The screen gives the count the run found, as the end dialog does.
    EXPECT_EQ(ui->text(QStringLiteral("libraryMarksText")),
              QStringLiteral("5 Live Photos · Solo en iCloud: 3"));
}

TEST_F(ItemScreens, ContinuarWithoutAnItemOrWithoutATickShowsNoScreen) {
    startWithDestination();
    // Nothing ticked: the button is disabled, and the action itself only says so.
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("continuarButton")));
    ui->screen()->continuar();
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return ui->snackBarText() == QStringLiteral("Selecciona al menos un álbum."); }));
    EXPECT_EQ(ui->snackBarDurationMs(), 4000);

    ASSERT_TRUE(tick(vacio));
    ASSERT_TRUE(ui->click(QStringLiteral("continuarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->snackBarText() == QStringLiteral("El álbum “Vacío” no tiene elementos para exportar.");
    }));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->screen()->busy(); }));
    QTest::qWait(300);
    EXPECT_FALSE(ui->shows(QStringLiteral("assetsScreen")));
    EXPECT_EQ(ui->screen()->status(), QStringLiteral("iPhone conectado"));
}

// Who the HEIC question says may not open the format: Windows only where Kellora runs on it.
#ifdef Q_OS_WIN
const QString whoCannotOpenHeic = QStringLiteral("Algunas computadoras Windows pueden");
#else
const QString whoCannotOpenHeic = QStringLiteral("Algunos programas pueden");
#endif

TEST_F(ItemScreens, AnAlbumExportsIntoItsFolderWithJpgCopiesAndAgainFindsEverythingThere) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({viajes}));
    ASSERT_TRUE(pressExport());
    EXPECT_EQ(answerHeicQuestion(true),
              QStringLiteral("Hay 2 fotos HEIC/HEIF en esta exportación.\n\n") + whoCannotOpenHeic +
                  QStringLiteral(
                      " no abrir este formato directamente.\n\n¿Quieres crear una copia JPG "
                      "compatible?\n\nEl archivo HEIC original del iPhone no se modifica ni se elimina."));
    const Notice finished = closeNotice();
    const QString albumFolder = QDir::toNativeSeparators(at(QStringLiteral("Viajes")));
    EXPECT_EQ(finished.title, QStringLiteral("Exportación terminada"));
    EXPECT_EQ(finished.text,
              QStringLiteral("Quedaron listos 4 de 4 elementos.\nNuevos: 4\nConvertidos a JPG: 2\nYa "
                             "existentes: 0\nJPG ya existentes: 0\n\nDestino:\n") +
                  albumFolder);
    EXPECT_EQ(finished.button, QStringLiteral("Aceptar"));
    EXPECT_EQ(filesOnDisk(),
              QStringList({QStringLiteral("Viajes/IMG_0001.JPG"), QStringLiteral("Viajes/IMG_0002.JPG"),
                           QStringLiteral("Viajes/IMG_0003.JPG"), QStringLiteral("Viajes/IMG_0005.MOV")}));
    EXPECT_EQ(status(), QStringLiteral("Exportación finalizada: 4 de 4 listos · 0 con error"));
    EXPECT_FALSE(ui->shows(QStringLiteral("progressBlock")));
    // Each copy, converted or not, carries its item's capture moment.
    const QList<PhotoAsset> assets = expectedAssets(viajes);
    ASSERT_EQ(assets.size(), 4);
    for (const PhotoAsset& asset : assets) {
        const QString jpgOrSame = asset.filename.endsWith(QStringLiteral(".HEIC"))
                                      ? QFileInfo(asset.filename).completeBaseName() + QStringLiteral(".JPG")
                                      : asset.filename;
        ASSERT_TRUE(asset.capturedAt.isValid()) << asset.filename.toStdString();
        EXPECT_EQ(file_times::modificationTime(at(QStringLiteral("Viajes/") + jpgOrSame)), asset.capturedAt)
            << jpgOrSame.toStdString();
    }

    // Again: everything is there already; the JPG copies count as such.
    const int copies = device->countRuns(QStringLiteral("afcclient get"));
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(true);
    const Notice again = closeNotice();
    EXPECT_EQ(again.text,
              QStringLiteral("Quedaron listos 4 de 4 elementos.\nNuevos: 0\nConvertidos a JPG: 0\nYa "
                             "existentes: 4\nJPG ya existentes: 2\n\nDestino:\n") +
                  albumFolder);
    EXPECT_EQ(device->countRuns(QStringLiteral("afcclient get")), copies);
}

TEST_F(ItemScreens, KeepingHeicCopiesTheDeviceFilesAsTheyAre) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({arboles}));
    ASSERT_TRUE(pressExport());
    EXPECT_TRUE(
        answerHeicQuestion(false).startsWith(QStringLiteral("Hay 1 foto HEIC/HEIF en esta exportación.")));
    EXPECT_EQ(closeNotice().title, QStringLiteral("Exportación terminada"));
    const QString copy = at(QStringLiteral("Árboles y ríos/IMG_0002.HEIC"));
    ASSERT_TRUE(QFileInfo::exists(copy)) << filesOnDisk().join(QLatin1Char(' ')).toStdString();
    QFile original(device->mediaPath(QStringLiteral("/DCIM/100APPLE/IMG_0002.HEIC")));
    QFile copied(copy);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), copied.readAll());
}

TEST_F(ItemScreens, ClosingTheHeicQuestionWithoutAnAnswerStartsNothing) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({viajes}));
    const int copiesBefore = device->countRuns(QStringLiteral("afcclient get"));
    ASSERT_TRUE(pressExport());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionText")); }));
    // A tap outside does not close it; Escape does, without an answer.
    QTest::mouseClick(ui->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::qWait(200);
    EXPECT_TRUE(ui->shows(QStringLiteral("questionText")));
    QTest::keyClick(ui->window(), Qt::Key_Escape);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("questionText")); }));
    QTest::qWait(300);
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Exportar álbum completo"));
    EXPECT_EQ(device->countRuns(QStringLiteral("afcclient get")), copiesBefore);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Viajes"))));
}

TEST_F(ItemScreens, CancelFinishesTheCurrentFileAndTheNextRunContinues) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({amigos}));
    device->delayPerCopy(1500);
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("progressBlock")); }));
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Cancelar transferencia"));
    EXPECT_EQ(ui->text(QStringLiteral("readyText")), QStringLiteral("Listos 0 de 5"));
    // A press right after the start is the start's own double click; the cancel comes after a pause.
    QTest::qWait(settings::cancelGuardMs + 100);
    ASSERT_TRUE(pressExport());
    EXPECT_EQ(status(), QStringLiteral("Terminando el archivo actual..."));
    const Notice cancelled = closeNotice();
    EXPECT_EQ(cancelled.title, QStringLiteral("Transferencia cancelada"));
    EXPECT_TRUE(cancelled.offersFolder);
    EXPECT_EQ(cancelled.text,
              QStringLiteral("Nuevos transferidos: 1\nConvertidos a JPG: 0\nYa existentes: 0\nJPG ya "
                             "existentes: 0\nTotal listos: 1 de 5.\n\nPuedes volver a pulsar "
                             "“Exportar álbum completo” para continuar."));
    EXPECT_EQ(status(), QStringLiteral("Transferencia cancelada. 1 de 5 elementos listos."));

    device->delayPerCopy(0);
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    const Notice finished = closeNotice();
    EXPECT_TRUE(
        finished.text.startsWith(QStringLiteral("Quedaron listos 5 de 5 elementos.\nNuevos: 4\nConvertidos a "
                                                "JPG: 0\nYa existentes: 1\n")))
        << finished.text.toStdString();
    EXPECT_EQ(filesOnDisk().size(), 5);
}

TEST_F(ItemScreens, TheScreensOwnWatchDisablesTheButtonWhileTheDeviceIsAway) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({viajes}));
    device->unplug();
    ASSERT_TRUE(
        KelloraWindow::waitFor([&] { return status() == QStringLiteral("iPhone desconectado."); }, 6000));
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("exportButton")));
    device->plug();
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] { return status() == QStringLiteral("iPhone conectado nuevamente."); }, 6000));
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("exportButton")));
}

// A pulled cable ends the run with how far it got and what to do; plugged back, the screen offers
// to continue, and continuing copies only what is missing.
TEST_F(ItemScreens, UnpluggingDuringAnExportSaysHowToContinueAndThePluggedScreenOffersIt) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({amigos}));
    device->unplugAfterCopies(2);
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    // Either the engine's own check or the screen's watch notices first; the end is the same.
    const Notice stopped = closeNotice();
    static const QRegularExpression resume(
        QStringLiteral("^Se copiaron [0-5] de 5\\. Conecta el iPhone y pulsa de nuevo para continuar\\.$"));
    EXPECT_EQ(stopped.title, QStringLiteral("Transferencia detenida"));
    EXPECT_TRUE(
        stopped.text.startsWith(QStringLiteral("El iPhone se desconectó durante la transferencia.\n\n")))
        << stopped.text.toStdString();
    const QString resumeLine = stopped.text.section(QLatin1Char('\n'), 2, 2);
    EXPECT_TRUE(resume.match(resumeLine).hasMatch()) << resumeLine.toStdString();
    EXPECT_FALSE(stopped.text.contains(QStringLiteral("Exception")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->isEnabled(QStringLiteral("exportButton")); }, 6000));
    EXPECT_TRUE(resume.match(status()).hasMatch() || status() == QStringLiteral("iPhone desconectado."))
        << status().toStdString();

    device->plug();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isEnabled(QStringLiteral("exportButton")); }, 6000));
    EXPECT_EQ(status(),
              QStringLiteral("iPhone conectado nuevamente. Pulsa «Continuar exportación» para copiar "
                             "lo que falta."));
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Continuar exportación"));
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    const Notice finished = closeNotice();
    EXPECT_EQ(finished.title, QStringLiteral("Exportación terminada"));
    EXPECT_TRUE(finished.text.startsWith(QStringLiteral("Quedaron listos 5 de 5 elementos.\n")))
        << finished.text.toStdString();
    EXPECT_EQ(filesOnDisk().size(), 5) << filesOnDisk().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Exportar álbum completo"));
}

// A failed item reads as its file name and a Spanish reason; the tool's own words wait under
// "Detalles", and the word "Exception" shows nowhere.
TEST_F(ItemScreens, AFailedItemReadsAsItsFileAndASpanishReasonWithTheToolsWordsInTheDetails) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({amigos}));
    device->failPath(QStringLiteral("/DCIM/102APPLE/IMG_0010.PNG"), 1,
                     QStringLiteral("AFC error: read failed (error 19)\n"));
    device->failPath(QStringLiteral("/DCIM/102APPLE/IMG_0011.JPG"), 1,
                     QStringLiteral("ERROR: Could not read file: Not found (8)\n"));
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, 30000));
    EXPECT_EQ(ui->text(QStringLiteral("noticeTitle")), QStringLiteral("Exportación terminada con errores"));
    const QString text = ui->text(QStringLiteral("noticeText"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nFallidos: 2\n\nErrores:\n"
                                             "IMG_0010.PNG: se perdió la conexión con el iPhone\n"
                                             "IMG_0011.JPG: el iPhone no encontró el archivo")))
        << text.toStdString();
    for (const char* word : {"Exception", "AFC error", "Error descargando", "ERROR"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word;
    EXPECT_FALSE(ui->shows(QStringLiteral("noticeDetails")));
    EXPECT_EQ(ui->text(QStringLiteral("noticeDetailsButton")), QStringLiteral("Detalles"));
    ASSERT_TRUE(ui->click(QStringLiteral("noticeDetailsButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeDetails")); }, 3000));
    EXPECT_EQ(ui->text(QStringLiteral("noticeDetails")),
              QStringLiteral("IMG_0010.PNG: AFC error: read failed (error 19)\n"
                             "IMG_0011.JPG: ERROR: Could not read file: Not found (8)"));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/failed_items_details.png"));
    ASSERT_TRUE(ui->click(QStringLiteral("noticeButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("noticeButton")); }, 3000));
    EXPECT_EQ(status(), QStringLiteral("Exportación finalizada: 3 de 5 listos · 2 con error"));
}

TEST_F(ItemScreens, AHostileAlbumTitleStaysInsideTheDestinationFolder) {
    device->executeSql("UPDATE ZGENERICALBUM SET ZTITLE = '../../Fuera' WHERE Z_PK = 13");
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({arboles}));
    EXPECT_EQ(ui->text(QStringLiteral("heading")), QStringLiteral("../../Fuera"));
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    const Notice finished = closeNotice();
    EXPECT_EQ(finished.title, QStringLiteral("Exportación terminada"));
    EXPECT_TRUE(finished.text.endsWith(QDir::toNativeSeparators(at(QStringLiteral(".._.._Fuera")))))
        << finished.text.toStdString();
    EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral(".._.._Fuera/IMG_0002.HEIC")});
    const QStringList outside = QDir(folders.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(outside, QStringList{destinationName()});
}

TEST_F(ItemScreens, AClosedScreensRunGoesOnUnseenAndHoldsItsFolder) {
    startWithDestination();
    ASSERT_TRUE(closeTheScreenOfARun(300));

    // The same album again, while the first run still writes into its folder.
    ASSERT_TRUE(exportTheAlbumAgain());
    const Notice refused = closeNotice();
    EXPECT_EQ(refused.title, QStringLiteral("Error de exportación"));
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("Ya hay una exportación en curso hacia la carpeta ")))
        << refused.text.toStdString();
    // The unseen run ends with every file, and shows nothing.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return runningExports() == 0; }, 20000));
    EXPECT_EQ(filesOnDisk().size(), 5) << filesOnDisk().join(QLatin1Char(' ')).toStdString();
    QTest::qWait(500);
    EXPECT_FALSE(ui->shows(QStringLiteral("noticeButton")));
}

// A run whose screen was closed shows on the main screen: what it exports where, how far it got,
// then its end with the folder to open, until the user closes it. A run whose end was seen on its
// own screen does not show there.
TEST_F(ItemScreens, AClosedScreensRunShowsOnTheMainScreenUntilItsEndIsClosed) {
    startWithDestination();
    ASSERT_TRUE(closeTheScreenOfARun(300));

    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("unseenRunsCard")); }));
    const QString albumFolder = destination + QStringLiteral("/amigos");
    EXPECT_EQ(ui->text(QStringLiteral("unseenRunWhat_0")),
              QStringLiteral("Álbum “amigos” → ") + QDir::toNativeSeparators(albumFolder));
    EXPECT_TRUE(ui->text(QStringLiteral("unseenRunState_0")).startsWith(QStringLiteral("En curso: ")))
        << ui->text(QStringLiteral("unseenRunState_0")).toStdString();
    EXPECT_TRUE(ui->shows(QStringLiteral("unseenRunStop_0")));
    EXPECT_FALSE(ui->shows(QStringLiteral("unseenRunClose_0")));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/unseen_run_running.png"));

    device->delayPerCopy(0);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return runningExports() == 0; }, 20000));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("unseenRunOpenFolder_0")); }));
    EXPECT_EQ(ui->text(QStringLiteral("unseenRunState_0")),
              QStringLiteral("Transferencia terminada: 5 de 5 listos"));
    EXPECT_FALSE(ui->shows(QStringLiteral("unseenRunStop_0")));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/unseen_run_ended.png"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    ASSERT_TRUE(ui->click(QStringLiteral("unseenRunOpenFolder_0")));
    KelloraWindow::waitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(albumFolder)});
    ASSERT_TRUE(ui->click(QStringLiteral("unseenRunClose_0")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("unseenRunsCard")); }));

    // Again with the screen open until the end: its own screen showed it.
    ASSERT_TRUE(exportTheAlbumAgain());
    closeNotice();
    ASSERT_TRUE(back());
    QTest::qWait(300);
    EXPECT_FALSE(ui->shows(QStringLiteral("unseenRunsCard")));
}

// "Detener" on the main screen stops a closed screen's run after its current file: every file on
// disk is whole, and the next run copies the rest.
TEST_F(ItemScreens, StoppingAClosedScreensRunFromTheMainScreenEndsItAsCancelled) {
    startWithDestination();
    ASSERT_TRUE(closeTheScreenOfARun(400));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("unseenRunStop_0")); }));
    ASSERT_TRUE(ui->click(QStringLiteral("unseenRunStop_0")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return runningExports() == 0; }, 20000));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->text(QStringLiteral("unseenRunState_0"))
            .startsWith(QStringLiteral("Transferencia cancelada: "));
    })) << ui->text(QStringLiteral("unseenRunState_0")).toStdString();
    EXPECT_LT(filesOnDisk().size(), 5) << filesOnDisk().join(QLatin1Char(' ')).toStdString();

    device->delayPerCopy(0);
    ASSERT_TRUE(exportTheAlbumAgain());
    const Notice finished = closeNotice();
    EXPECT_TRUE(finished.text.startsWith(QStringLiteral("Quedaron listos 5 de 5 elementos.")))
        << finished.text.toStdString();
    EXPECT_EQ(filesOnDisk().size(), 5);
}

// "Exportar toda la colección" turns into "Cancelar transferencia" where it stands: a double click
// on it starts the run and leaves it running.
TEST_F(ItemScreens, ADoubleClickOnTheExportButtonLeavesTheRunRunning) {
    startWithDestination();
    ASSERT_TRUE(ui->click(QStringLiteral("todaColeccionButton")));
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }));
    device->delayPerCopy(300);
    QQuickItem* button = ui->find(QStringLiteral("exportButton"));
    ASSERT_NE(button, nullptr);
    const QPoint middle = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseDClick(ui->window(), Qt::LeftButton, Qt::NoModifier, middle);
    QTest::qWait(settings::cancelGuardMs + 200);
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Cancelar transferencia"));
    EXPECT_NE(status(), QStringLiteral("Terminando el archivo actual..."));
    device->delayPerCopy(0);
    const Notice finished = closeNotice();
    EXPECT_EQ(finished.title, QStringLiteral("Exportación terminada"));
    EXPECT_EQ(filesOnDisk().size(), 12);
}

TEST_F(ItemScreens, TheWholeCollectionAsksOnceAndExportsIntoTheDestination) {
    startWithDestination();
    ASSERT_TRUE(ui->click(QStringLiteral("todaColeccionButton")));
    EXPECT_TRUE(
        answerHeicQuestion(true).startsWith(QStringLiteral("Hay 5 fotos HEIC/HEIF en esta exportación.")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }));
    EXPECT_EQ(ui->text(QStringLiteral("topBarTitle")), QStringLiteral("Toda mi colección"));
    EXPECT_EQ(ui->text(QStringLiteral("itemCountText")), QStringLiteral("12 elementos encontrados"));
    EXPECT_EQ(ui->text(QStringLiteral("exportButton")), QStringLiteral("Exportar toda la colección"));
    EXPECT_EQ(listedRows(), 12);
    // Nothing is copied yet: the screen says what its button will do, and the button has the
    // keyboard, so Enter starts it.
    EXPECT_EQ(ui->text(QStringLiteral("startHintText")),
              QStringLiteral("Pulsa «Exportar toda la colección» para copiar 12 elementos en ") +
                  destination + QLatin1Char('.'));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        const QQuickItem* focused = ui->window()->activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("exportButton");
    }));
    ui->saveScreenshot(
        QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/collection_ready_to_export.png"));
    EXPECT_TRUE(filesOnDisk().isEmpty());
    QTest::keyClick(ui->window(), Qt::Key_Return);
    // No second question: the collection screen takes the flow's answer. The end offers the folder.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, 30000));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    EXPECT_EQ(ui->text(QStringLiteral("openFolderButton")), QStringLiteral("Abrir carpeta"));
    ASSERT_TRUE(ui->click(QStringLiteral("openFolderButton")));
    KelloraWindow::waitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(destination)});
    const Notice finished = closeNotice();
    // The screen keeps offering it after the dialog.
    catcher.urls.clear();
    ASSERT_TRUE(ui->click(QStringLiteral("screenOpenFolderButton")));
    KelloraWindow::waitFor([&] { return !catcher.urls.isEmpty(); }, 2000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(destination)});
    EXPECT_EQ(finished.title, QStringLiteral("Exportación terminada"));
    EXPECT_EQ(finished.text,
              QStringLiteral("Quedaron listos 12 de 12 elementos.\nNuevos: 12\nConvertidos a JPG: 5\nYa "
                             "existentes: 0\nJPG ya existentes: 0\n\nDestino:\n") +
                  destination);
    const QStringList files = filesOnDisk();
    EXPECT_EQ(files.size(), 12);
    EXPECT_EQ(files.filter(QStringLiteral(".HEIC")).size(), 0);
    EXPECT_TRUE(files.contains(QStringLiteral("IMG_0001 (2).JPG")))
        << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(ui->shows(QStringLiteral("startHintText")));

    // Where nothing answers for folders, "Abrir carpeta" says so and shows the path to copy. (A
    // handler without its method is how the system's opener answers "not opened".)
    QObject nobody;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &nobody, "open");
    ASSERT_TRUE(ui->click(QStringLiteral("screenOpenFolderButton")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const Notice notOpened = closeNotice(5000);
    EXPECT_EQ(notOpened.title, QStringLiteral("No se pudo abrir la carpeta"));
    EXPECT_TRUE(notOpened.text.contains(QStringLiteral("\n\n") + destination + QStringLiteral("\n\n")))
        << notOpened.text.toStdString();
}

} // namespace

// "Incluir ediciones" and "Carpetas por fecha" start off, are remembered once switched on, and
// shape the whole collection's export: each item in the folder of its month, an edit made on the
// iPhone beside its original, and the summary counts the edits.
// The destination gone since the last run (a disk unplugged, a folder deleted): pressing again
// never makes it anew in silence. The main screen asks; "Elegir otra" opens the picker (cancelled,
// nothing happens), "Crear de nuevo" makes the folder and goes on.
TEST_F(ItemScreens, ADestinationThatVanishedIsNotMadeAgainWithoutAsking) {
    startWithDestination();
    ASSERT_TRUE(openAlbumScreen({amigos}));
    ASSERT_TRUE(pressExport());
    answerHeicQuestion(false);
    EXPECT_EQ(closeNotice().title, QStringLiteral("Exportación terminada"));
    ASSERT_TRUE(back());
    ASSERT_TRUE(QDir(destination).removeRecursively());

    for (const bool chooseAnother : {true, false}) {
        SCOPED_TRACE(chooseAnother ? "Elegir otra" : "Crear de nuevo");
        ASSERT_TRUE(ui->click(QStringLiteral("todaColeccionButton")));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionText")); }));
        EXPECT_EQ(ui->text(QStringLiteral("questionText")),
                  QStringLiteral("La carpeta de destino ya no existe. ¿Está conectado el disco?\n\n") +
                      QDir::toNativeSeparators(destination));
        EXPECT_EQ(ui->text(QStringLiteral("questionAcceptButton")), QStringLiteral("Elegir otra"));
        EXPECT_EQ(ui->text(QStringLiteral("questionRejectButton")), QStringLiteral("Crear de nuevo"));
        if (chooseAnother) {
            ASSERT_TRUE(ui->click(QStringLiteral("questionAcceptButton")));
            ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }, 3000));
            ASSERT_TRUE(ui->cancelFolderPicker());
            QTest::qWait(300);
            EXPECT_FALSE(ui->shows(QStringLiteral("assetsScreen")));
            EXPECT_FALSE(QFileInfo::exists(destination));
        } else {
            ASSERT_TRUE(ui->click(QStringLiteral("questionRejectButton")));
            ASSERT_TRUE(
                KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("questionText")); }, 3000));
            answerHeicQuestion(false);
            ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }));
            EXPECT_TRUE(QFileInfo(destination).isDir());
        }
    }
}

TEST_F(ItemScreens, TheExportChoicesShapeTheWholeCollection) {
    // The choices stay in this process's data folder: the later tests start without them.
    const auto forget = qScopeGuard([] { QFile::remove(export_choices::defaultFile()); });
    device->writeFile(
        QStringLiteral("/PhotoData/Mutations/DCIM/100APPLE/IMG_0005/Adjustments/FullSizeRender.MOV"),
        "edited video");
    startWithDestination();
    for (const char* name : {"includeEditsSwitch", "dateFoldersSwitch"}) {
        QQuickItem* toggle = ui->find(QString::fromLatin1(name));
        ASSERT_NE(toggle, nullptr) << name;
        EXPECT_FALSE(toggle->property("checked").toBool()) << name;
        ASSERT_TRUE(ui->clickItem(toggle)) << name;
        EXPECT_TRUE(toggle->property("checked").toBool()) << name;
    }
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/export_choices_on.png"));
    EXPECT_EQ(export_choices::load(export_choices::defaultFile()), (ExportChoices{true, true}));

    ASSERT_TRUE(ui->click(QStringLiteral("todaColeccionButton")));
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }));
    ASSERT_TRUE(pressExport());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, 30000));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/export_choices_finished.png"));
    const Notice finished = closeNotice();
    EXPECT_TRUE(finished.text.contains(QStringLiteral("Ediciones copiadas: 1")))
        << finished.text.toStdString();
    const QStringList files = filesOnDisk();
    EXPECT_EQ(files.size(), 13);
    const QRegularExpression byDate(QStringLiteral("^(\\d{4}/\\d{2}|Sin fecha)/[^/]+$"));
    for (const QString& file : files)
        EXPECT_TRUE(byDate.match(file).hasMatch()) << file.toStdString();
    const QStringList edits = files.filter(QStringLiteral("IMG_E0005.MOV"));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(QFileInfo(destination + QLatin1Char('/') + edits.first()).size(), 12);
}

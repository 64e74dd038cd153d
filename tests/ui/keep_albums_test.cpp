// "Conservar álbumes" from the window: each ticked album into a folder of its own, the HEIC question
// once for all, the progress dialog and the summary; cancel, unplug, the same folders every time,
// and closing the window mid-run.

#include "export_manifest.h"
#include "export_window_test.h"
#include "photo_export_service.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

namespace {

// These are the ids that tick() and toggleAlbum() take, not item counts: viajes is album 3 and
// holds four items. The expected totals in the tests are sums of the item counts noted beside each
// id.
constexpr qint64 viajes = 3;     // IMG_0001.HEIC, IMG_0002.HEIC, IMG_0003.JPG, IMG_0005.MOV
constexpr qint64 viajesOtro = 4; // 101APPLE/IMG_0001.HEIC, IMG_0007.JPG
constexpr qint64 fotos2023 = 5;  // "Fotos: 2023?": IMG_0004.PNG, IMG_0009.HEIC
constexpr qint64 familia = 10;   // 100APPLE/IMG_0001.HEIC, also in Viajes
constexpr qint64 vacio = 9;      // no items
constexpr qint64 amigos = 11;    // five items
constexpr qint64 borradas = 12;  // only items in the trash
constexpr qint64 arboles = 13;   // IMG_0002.HEIC

// Adds to the window fixture what the album runs need: ticking and starting in one step, and two
// ways to look past the dialogs at the result, namely the manifest's record and the orientation
// stored in a picture.
class KeepAlbums : public ExportWindow {
protected:
    // Stops at the first album that cannot be ticked, before the button is pressed, so a false
    // result means no run was started by this call. Albums ticked earlier stay ticked and join the
    // run.
    bool keep(std::initializer_list<qint64> ids) {
        for (qint64 id : ids)
            if (!tick(id))
                return false;
        return ui->click(QStringLiteral("conservarButton"));
    }
    // The exported names the album's manifest records, sorted.
    QStringList manifestNames(const QString& albumFolder) const {
        // The service itself is asked for the manifest's path, built on the same tools folder as
        // the window under test, so the test does not repeat the rule that places the file.
        const PhotoExportService service(device->executableFolder());
        QFile file(service.manifestFileFor(at(albumFolder)));
        // The placeholder can equal no exported name, so a missing manifest fails the caller's
        // comparison with a readable word instead of passing for an empty record.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no manifest>")};
        QStringList names;
        // The folder is put in front so the names have the form of filesOnDisk(), such as
        // "Viajes/IMG_0003.JPG", and the two lists can be compared directly.
        for (const auto& [remote, name] : ExportManifest::fromJson(file.readAll()).entries())
            names << albumFolder + QLatin1Char('/') + name;
        // The entries are keyed by the remote side, whose order need not be that of the exported
        // names; sorting makes the comparison independent of it.
        names.sort();
        return names;
    }
    // Gives 1 for an upright picture and -1 for one that cannot be read. Outside Windows a missing
    // tag also gives -1, so expecting 1 there demands that the tag is really present.
    static int orientationOf(const QString& file) {
#ifdef Q_OS_WIN
        // No exiftool on Windows: Qt's JPEG reader says whether the picture still needs turning,
        // 1 (upright) when it does not, though it cannot tell a tag of 1 from no tag.
        QImageReader reader(file);
        reader.setAutoTransform(false);
        if (!reader.canRead())
            return -1;
        return reader.transformation() == QImageIOHandler::TransformationNone ? 1 : 0;
#else
        QProcess exiftool;
        // With -n the tag comes as its number rather than as a phrase, and -j wraps it in a JSON
        // array with one object per file. Naming IFD0 reads the main picture's tag, not that of an
        // embedded thumbnail.
        exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"),
                                                    QStringLiteral("-IFD0:Orientation"), file});
        exiftool.waitForFinished(30000);
        // If exiftool does not start or prints nothing, parsing yields an empty array and the next
        // line returns -1, so the caller's check fails instead of passing unnoticed.
        const QJsonArray tags = QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array();
        return tags.isEmpty() ? -1 : tags.first().toObject().value(QStringLiteral("Orientation")).toInt(-1);
#endif
    }
};

TEST_F(KeepAlbums, TwoAlbumsOfOneTitleGoIntoTwoFoldersWithUprightJpgsAndTheNextRunFindsThemThere) {
    startWithDestination();
    // The album that ends up in "Viajes (2)" is ticked first, so the folder names checked below
    // cannot come from the order of ticking.
    ASSERT_TRUE(keep({viajesOtro, viajes}));
    // Two HEIC items in one album and one in the other make 3. The same number returns as
    // "Convertidos a JPG", because the answer true asks for conversion.
    EXPECT_TRUE(
        answerHeicQuestion(true).startsWith(QStringLiteral("Hay 3 fotos HEIC/HEIF en esta exportación.")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("keepAlbumsTitle")); }));
    EXPECT_EQ(ui->text(QStringLiteral("keepAlbumsTitle")), QStringLiteral("Conservando álbumes"));
    // Four items plus two make the 6 new files; the converted ones are counted among them, not
    // added to them.
    EXPECT_EQ(finishKeepingRun(),
              QStringLiteral("Exportación terminada\nNuevos: 6 · Ya existentes: 0\nConvertidos a "
                             "JPG: 3\nJPG ya existentes: 0\nListos: 6 de 6"));
    const Notice summary = closeNotice();
    EXPECT_EQ(summary.title, QStringLiteral("Álbumes conservados"));
    EXPECT_EQ(summary.text,
              QStringLiteral("Álbumes seleccionados: 2\nÁlbumes correctos: 2\nÁlbumes con error: "
                             "0\nNuevos transferidos: 6\nYa existentes: 0\nConvertidos a JPG: 3\nJPG ya "
                             "existentes: 0\nTotal listos: 6 de 6\n\nDestino:\n") +
                  destination);
    EXPECT_EQ(summary.button, QStringLiteral("Aceptar"));
    EXPECT_FALSE(ui->screen()->busy());
    EXPECT_EQ(ui->screen()->status(), QStringLiteral("iPhone conectado"));

    // The older album keeps the plain name.
    const QStringList expected{
        QStringLiteral("Viajes (2)/IMG_0001.JPG"), QStringLiteral("Viajes (2)/IMG_0007.JPG"),
        QStringLiteral("Viajes/IMG_0001.JPG"),     QStringLiteral("Viajes/IMG_0002.JPG"),
        QStringLiteral("Viajes/IMG_0003.JPG"),     QStringLiteral("Viajes/IMG_0005.MOV")};
    EXPECT_EQ(filesOnDisk(), expected);
    // In the sorted list "Viajes (2)/" precedes "Viajes/", because a space sorts before a slash.
    // The manifests are read with the plain folder first, so the last four names are moved ahead
    // of the first two to match.
    EXPECT_EQ(manifestNames(QStringLiteral("Viajes")) + manifestNames(QStringLiteral("Viajes (2)")),
              expected.mid(2) + expected.mid(0, 2));
    // These three were HEIC on the device. A name ending in JPG proves nothing about the content,
    // so each is decoded and its orientation read.
    for (const char* converted : {"Viajes/IMG_0001.JPG", "Viajes/IMG_0002.JPG", "Viajes (2)/IMG_0001.JPG"}) {
        const QString file = at(QString::fromUtf8(converted));
        EXPECT_FALSE(QImage(file).isNull()) << converted;
        EXPECT_EQ(orientationOf(file), 1) << converted;
    }

    // Only the second album ticked now: it still goes into its own folder.
    ui->screen()->toggleAlbum(viajes);
    // The button is pressed directly, since viajesOtro is still ticked from the first run and
    // needs no keep().
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(true);
    // Both items are found in "Viajes (2)": IMG_0001.JPG, converted before, and IMG_0007.JPG, a
    // JPG from the start. That makes 2 existing files but just 1 existing conversion.
    EXPECT_EQ(finishKeepingRun(),
              QStringLiteral("Exportación terminada\nNuevos: 0 · Ya existentes: 2\nConvertidos a "
                             "JPG: 0\nJPG ya existentes: 1\nListos: 2 de 2"));
    closeNotice();
    EXPECT_EQ(filesOnDisk(), expected);
}

TEST_F(KeepAlbums, UnpluggingStopsTheRunAndTheSummarySaysSoThenPressingAgainCompletesIt) {
    startWithDestination();
    // Three copies are fewer than either album holds (4 and 5), so neither can be complete
    // whichever goes first. That is why the summary expects 0 correct albums, and 0 with errors
    // too: a stopped album is not a failed one.
    device->unplugAfterCopies(3);
    ASSERT_TRUE(keep({viajes, amigos}));
    answerHeicQuestion(false);
    // The end says how many were copied and what to do.
    EXPECT_EQ(finishKeepingRun(),
              QStringLiteral("Transferencia detenida: El iPhone se desconectó durante la transferencia.\n"
                             "Se copiaron 3 de 9. Conecta el iPhone y pulsa de nuevo para continuar."));
    const Notice summary = closeNotice();
    EXPECT_EQ(summary.title, QStringLiteral("Transferencia detenida"));
    EXPECT_EQ(summary.text,
              QStringLiteral("Álbumes seleccionados: 2\nÁlbumes correctos: 0\nÁlbumes con error: "
                             "0\nNuevos transferidos: 3\nYa existentes: 0\nConvertidos a JPG: 0\nJPG ya "
                             "existentes: 0\nTotal listos: 3 de 9\nEstado: detenida: El iPhone se "
                             "desconectó durante la transferencia.\n\nSe copiaron 3 de 9. Conecta el iPhone "
                             "y pulsa de nuevo para continuar.\n\nDestino:\n") +
                  destination);

    // The window notices the device gone; plugged back, the albums show again, still ticked, and
    // the home page offers to continue.
    ASSERT_TRUE(waitForNoDeviceCard());
    // With no device connected there is nothing to continue from, so the offer must stay hidden
    // until the phone is back.
    EXPECT_FALSE(ui->shows(QStringLiteral("resumeCard")));
    device->plug();
    // The albums come back some time after plugging in, so the selection is waited for. Nothing is
    // ticked again here: a count of 2 shows that the window restored both.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->selectedCount() == 2; }));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("resumeCard")); }));
    EXPECT_EQ(ui->text(QStringLiteral("resumeText")),
              QStringLiteral("La transferencia anterior se detuvo al desconectar el iPhone: se copiaron 3 de "
                             "9. Pulsa «Continuar transferencia» para copiar lo que falta; lo ya copiado no "
                             "se repite."));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/resume_after_unplug.png"));
    ASSERT_TRUE(ui->click(QStringLiteral("resumeButton")));
    answerHeicQuestion(false);
    // The 3 files copied before the stop are recognised and the other 6 are new, which gives 9 of
    // 9 without copying anything twice.
    EXPECT_EQ(finishKeepingRun(),
              QStringLiteral("Exportación terminada\nNuevos: 6 · Ya existentes: 3\nConvertidos a "
                             "JPG: 0\nJPG ya existentes: 0\nListos: 9 de 9"));
    EXPECT_EQ(closeNotice().title, QStringLiteral("Álbumes conservados"));
    EXPECT_FALSE(ui->shows(QStringLiteral("resumeCard")));
    // Every file once.
    const QStringList files = filesOnDisk();
    // Nine files alone could still hide a wrong name, so the next check also rules out the " (2)"
    // that a second copy or a second folder would carry.
    EXPECT_EQ(files.size(), 9) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral(" (2)")).isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
}

TEST_F(KeepAlbums, CancellingDuringTheSecondOfThreeAlbumsLeavesTheThirdUnstarted) {
    startWithDestination();
    // Three albums whose second, in list order, has several items, so the cancel lands inside it.
    const QHash<qint64, int> sizes{{viajes, 4}, {amigos, 5}, {fotos2023, 2}, {familia, 1}, {viajesOtro, 2}};
    // A QHash returns its keys in no defined order, so they are sorted by their place in the
    // window's list; "second album" means something only in that order.
    QList<qint64> ids = sizes.keys();
    std::sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) { return indexOf(a) < indexOf(b); });
    QList<qint64> chosen;
    // Looks for the first album that has a neighbour on both sides and at least 3 items. With
    // these sizes that can be viajes (4) or amigos (5), and the loop ends as soon as one is taken.
    for (int middle = 1; middle + 1 < ids.size() && chosen.isEmpty(); ++middle)
        if (sizes.value(ids[middle]) >= 3)
            chosen = {ids[middle - 1], ids[middle], ids[middle + 1]};
    // If no large album stood between two others, chosen would be empty and the indexing below out
    // of range, so the test ends here.
    ASSERT_EQ(chosen.size(), 3);
    // The total depends on the list order, so it is computed: sizes of 4, 5 and 2, for example,
    // would make 11.
    const int total = sizes.value(chosen[0]) + sizes.value(chosen[1]) + sizes.value(chosen[2]);
    for (qint64 id : chosen)
        ASSERT_TRUE(tick(id));
    // The delay keeps each file under way long enough for the polling below to see the second
    // album's first file before it has passed.
    device->delayPerCopy(300);
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(false);
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] {
            // The space after the 1 belongs to the match: without it "Archivo 10" would be
            // accepted as well.
            return ui->text(QStringLiteral("keepAlbumsMessage"))
                .startsWith(QStringLiteral("Álbum 2 de 3 · Archivo 1 "));
        },
        30000));
    ASSERT_TRUE(ui->click(QStringLiteral("keepAlbumsButton")));
    // Disabled after one press, the button cannot ask for the same cancellation again while the
    // run winds down.
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("keepAlbumsButton")));
    const QString last = finishKeepingRun();
    EXPECT_TRUE(last.startsWith(QStringLiteral("Transferencia cancelada.\nNuevos: "))) << last.toStdString();
    const Notice summary = closeNotice();
    EXPECT_EQ(summary.title, QStringLiteral("Transferencia cancelada"));
    // The first album was finished before the cancel, so exactly 1 is correct. The interrupted
    // second counts neither as correct nor as an error.
    EXPECT_TRUE(
        summary.text.startsWith(QStringLiteral("Álbumes seleccionados: 3\nÁlbumes correctos: 1\nÁlbumes con "
                                               "error: 0\n")))
        << summary.text.toStdString();
    // How many files were ready when the run stopped depends on timing, so just the fixed part of
    // the line is compared, from " de " and the total onwards.
    EXPECT_TRUE(summary.text.contains(QStringLiteral(" de ") + QString::number(total) +
                                      QStringLiteral("\nEstado: cancelada\n\nDestino:\n")))
        << summary.text.toStdString();
    // Folder names can differ from titles: the colon and question mark of "Fotos: 2023?" each
    // become an underscore, and the second "Viajes" gets a number.
    const QHash<qint64, QString> folderOf{{viajes, QStringLiteral("Viajes")},
                                          {amigos, QStringLiteral("amigos")},
                                          {fotos2023, QStringLiteral("Fotos_ 2023_")},
                                          {familia, QStringLiteral("Familia")},
                                          {viajesOtro, QStringLiteral("Viajes (2)")}};
    // Not even an empty folder may exist for the third album, which shows that folders are not
    // made ahead for the whole selection.
    EXPECT_FALSE(QFileInfo::exists(at(folderOf.value(chosen[2]))))
        << filesOnDisk().join(QLatin1Char(' ')).toStdString();
}

TEST_F(KeepAlbums, AnItemInTwoTickedAlbumsIsCopiedIntoBothAndCountedTwice) {
    startWithDestination();
    ASSERT_TRUE(keep({viajes, familia}));
    // Viajes has two HEIC items and Familia one. IMG_0001.HEIC is in both and is counted once per
    // album, so the question says 3 rather than 2.
    EXPECT_TRUE(answerHeicQuestion(false).startsWith(QStringLiteral("Hay 3 fotos HEIC/HEIF")));
    // Four items and one make 5, though they are just four different pictures on the device.
    EXPECT_TRUE(finishKeepingRun().endsWith(QStringLiteral("\nListos: 5 de 5")));
    closeNotice();
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("Viajes/IMG_0001.HEIC"))));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("Familia/IMG_0001.HEIC"))));
}

TEST_F(KeepAlbums, ClosingTheWindowMidRunWaitsForTheCurrentFileAndLosesNoRecord) {
    startWithDestination();
    ASSERT_TRUE(keep({amigos}));
    // Slow enough that the run is still under way after the close question was answered twice.
    device->delayPerCopy(1200);
    answerHeicQuestion(false);
    // Once the message reaches file 2, file 1 is complete; the lower bound on the number of files
    // at the end rests on this.
    ASSERT_TRUE(KelloraWindow::waitFor(
        [&] {
            return ui->text(QStringLiteral("keepAlbumsMessage")).contains(QStringLiteral("Archivo 2 de 5"));
        },
        30000));
    // Closing asks first; copying on is the default: the focused button, and what Enter gives.
    ui->window()->close();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionText")); }));
    EXPECT_EQ(ui->text(QStringLiteral("questionTitle")), QStringLiteral("Hay una transferencia en curso"));
    EXPECT_EQ(ui->text(QStringLiteral("questionRejectButton")), QStringLiteral("Seguir copiando"));
    // Focus can arrive after the question is already visible, so it is waited for; Enter sent too
    // early would go to some other item.
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        const QQuickItem* focused = ui->window()->activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("questionRejectButton");
    }));
    ui->saveScreenshot(QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/close_question.png"));
    QTest::keyClick(ui->window(), Qt::Key_Return);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("questionText")); }));
    EXPECT_TRUE(ui->window()->isVisible());
    // After "Seguir copiando" the same run must still be going: the close request neither ended it
    // nor started another.
    EXPECT_EQ(runningExports(), 1);
    EXPECT_FALSE(ui->shows(QStringLiteral("closingNoticeText")));

    // Stopping closes once the album under way has finished its file.
    ui->window()->close();
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionAcceptButton")); }));
    EXPECT_EQ(ui->text(QStringLiteral("questionAcceptButton")), QStringLiteral("Detener y cerrar"));
    ASSERT_TRUE(ui->click(QStringLiteral("questionAcceptButton")));
    // The notice has to appear while the window is still open, since the file under way takes over
    // a second and the window would otherwise seem to ignore the click.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("closingNoticeText")); }, 3000));
    EXPECT_TRUE(ui->window()->isVisible());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->window()->isVisible(); }, 20000));
    EXPECT_EQ(runningExports(), 0);
    const QStringList files = filesOnDisk();
    // File 1 was complete and file 2 at least under way when the window was asked to close, hence
    // 2 or more. Fewer than 5 shows that the run really stopped early.
    EXPECT_GE(files.size(), 2);
    EXPECT_LT(files.size(), 5);
    EXPECT_TRUE(files.filter(QStringLiteral(".tessarin.part")).isEmpty())
        << files.join(QLatin1Char(' ')).toStdString();
    // amigos is the sole ticked album, so its manifest must name exactly the files on disk. A file
    // copied but not recorded would make the lists differ.
    EXPECT_EQ(manifestNames(QStringLiteral("amigos")), files);
}

TEST_F(KeepAlbums, WithoutADestinationTheFlowsAskForOneFirst) {
    // The start is done step by step here because startWithDestination() would set the folder
    // whose absence is being tested.
    albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(tick(arboles));
    // The buttons want a folder; the flows themselves ask for one, and a cancelled picker ends them.
    ui->screen()->conservarMisAlbumes();
    ASSERT_TRUE(ui->cancelFolderPicker());
    // An absence can be checked only after giving the question time to appear; testing at once
    // would pass even if it opened a moment later.
    QTest::qWait(300);
    EXPECT_FALSE(ui->shows(QStringLiteral("questionText")));
    EXPECT_FALSE(ui->screen()->busy());

    destination = folder(QStringLiteral("Elegida"));
    ui->screen()->exportarTodaLaColeccion();
    ASSERT_TRUE(ui->chooseFolder(destination));
    // Árboles, the one ticked album, has a single item, so 5 HEIC pictures show that this flow
    // takes the collection and ignores the ticks.
    EXPECT_TRUE(answerHeicQuestion(false).startsWith(QStringLiteral("Hay 5 fotos HEIC/HEIF")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }));
    // The folder picked in the middle of the flow must also become the window's destination, not
    // just serve this one export.
    EXPECT_EQ(ui->screen()->destinationFolder(), destination);
}

// Failed items: the progress box already says the run ended with errors, with why the others are
// not ready; the summary reads each failure as album, file and a Spanish reason, the tool's words
// folded under "Detalles".
TEST_F(KeepAlbums, AFailedItemEndsTheRunWithErrorsInTheProgressBoxAndReadsInSpanish) {
    startWithDestination();
    // One of the five items in amigos is made to fail with the tool's English message, so that the
    // test can follow where those words end up.
    device->failPath(QStringLiteral("/DCIM/102APPLE/IMG_0010.PNG"), 1,
                     QStringLiteral("AFC error: read failed (error 19)\n"));
    ASSERT_TRUE(keep({amigos}));
    answerHeicQuestion(false);
    const QString message = finishKeepingRun();
    // One failure does not stop the album: the other four items are still copied, giving 4 of 5.
    EXPECT_EQ(message,
              QStringLiteral("Exportación terminada con errores\nNuevos: 4 · Ya existentes: 0\n"
                             "Convertidos a JPG: 0\nJPG ya existentes: 0\nListos: 4 de 5 (1 con error)"));
    // The notice is read in place rather than through closeNotice(), because its details have to
    // be unfolded while it is still open.
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }));
    EXPECT_EQ(ui->text(QStringLiteral("noticeTitle")), QStringLiteral("Exportación terminada con errores"));
    const QString text = ui->text(QStringLiteral("noticeText"));
    EXPECT_TRUE(text.contains(QStringLiteral("\nTotal listos: 4 de 5 (1 con error)\n")))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("\n\nErrores:\namigos: IMG_0010.PNG: se perdió la conexión con el "
                                     "iPhone")))
        << text.toStdString();
    // The tool's wording must stay out of the main text; the same message is then expected word
    // for word in the details.
    EXPECT_FALSE(text.contains(QStringLiteral("Exception")));
    EXPECT_FALSE(text.contains(QStringLiteral("AFC error")));
    ASSERT_TRUE(ui->click(QStringLiteral("noticeDetailsButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeDetails")); }, 3000));
    EXPECT_EQ(ui->text(QStringLiteral("noticeDetails")),
              QStringLiteral("amigos: IMG_0010.PNG: AFC error: read failed (error 19)"));
    closeNotice();
}

// 1280×720 at scale 1.5 leaves 853×480 for the page: it scrolls. Closing the summary brings the
// page back where the reader left it, so a click aimed at "Comprobar" lands on "Comprobar"; and the
// page's scroll bar runs beside the page, never over a card or a button.
TEST_F(KeepAlbums, ThePageKeepsItsPlaceOverTheRunsDialogsAndItsScrollBarCoversNothing) {
    startWithDestination();
    ui->window()->resize(853, 480);
    ui->settle();
    QQuickItem* area = ui->find(QStringLiteral("pageArea"));
    ASSERT_NE(area, nullptr);
    // Both edges are mapped to scene coordinates, since the bar and the page may have different
    // parents. The bar passes when its left edge is at or beyond the page's right edge; a missing
    // item counts as a failure.
    const auto scrollBarBesideThePage = [&] {
        QQuickItem* bar = ui->find(QStringLiteral("pageScrollBar"));
        QQuickItem* page = ui->find(QStringLiteral("pageLoader"));
        if (!bar || !page)
            return false;
        return bar->mapToScene(QPointF(0, 0)).x() >= page->mapToScene(QPointF(page->width(), 0)).x();
    };
    // navHome comes last on purpose: the rest of the test works on the home page that this loop
    // leaves open.
    for (const char* page : {"navAlbums", "navCollection", "navHome"}) {
        ASSERT_TRUE(ui->openPage(QString::fromLatin1(page)));
        ui->settle();
        // The page must be taller than its area, or there would be nothing to scroll and the check
        // of the bar would prove little.
        EXPECT_GT(area->property("contentHeight").toDouble(), area->height()) << page;
        EXPECT_TRUE(scrollBarBesideThePage()) << page;
    }

    ASSERT_TRUE(tick(arboles));
    // The furthest scroll position is the content's height less the visible height: content 900
    // high in an area of 480 would give 420.
    const double bottom = area->property("contentHeight").toDouble() - area->height();
    area->setProperty("contentY", bottom);
    ui->settle();
    // The position is kept in scene coordinates, which change when the page scrolls, so comparing
    // it later reveals any jump.
    const QPointF comprobar = ui->find(QStringLiteral("comprobarButton"))->mapToScene(QPointF(0, 0));
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(false);
    finishKeepingRun();
    const Notice summary = closeNotice();
    EXPECT_EQ(summary.title, QStringLiteral("Álbumes conservados"));
    ui->settle();
    EXPECT_EQ(area->property("contentY").toDouble(), bottom);
    // The button is looked up again because the run's dialogs came between, and the earlier item
    // need not be the one shown now.
    QQuickItem* button = ui->find(QStringLiteral("comprobarButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->mapToScene(QPointF(0, 0)), comprobar);
    ui->saveScreenshot(
        QStringLiteral(KELLORA_BINARY_DIR "/tests/screenshots/home_after_summary_853x480.png"));

    // A click where "Comprobar" was presses "Comprobar".
    QSignalSpy pressed(button, SIGNAL(clicked()));
    // The click aims at the position saved before the run, not at the button's present one, as a
    // reader's pointer would.
    QTest::mouseClick(ui->window(), Qt::LeftButton, Qt::NoModifier,
                      (comprobar + QPointF(button->width() / 2, button->height() / 2)).toPoint());
    EXPECT_EQ(pressed.count(), 1);
    QTest::qWait(200);
    EXPECT_FALSE(ui->shows(QStringLiteral("questionText")));
}

TEST_F(KeepAlbums, AlbumsWithoutItemsShowNothingOrCountAsCorrectWithoutAFolder) {
    startWithDestination();
    // Nothing ticked: only the snack bar.
    ui->screen()->conservarMisAlbumes();
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->snackBarText() == QStringLiteral("Selecciona al menos un álbum para conservar.");
    }));
    // The snack bar reports its duration in milliseconds, so this message stays for 4 seconds.
    EXPECT_EQ(ui->snackBarDurationMs(), 4000);

    // Only albums without items to export: the snack bar says so, the screen is ready again.
    ASSERT_TRUE(tick(vacio));
    ASSERT_TRUE(tick(borradas));
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        return ui->snackBarText() ==
               QStringLiteral("Los álbumes seleccionados no tienen elementos para exportar.");
    }));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->screen()->busy(); }));
    // Time is left for a late HEIC question or progress dialog, so that their absence below means
    // something.
    QTest::qWait(300);
    EXPECT_FALSE(ui->shows(QStringLiteral("questionText")));
    EXPECT_FALSE(ui->shows(QStringLiteral("keepAlbumsMessage")));
    EXPECT_EQ(ui->screen()->status(), QStringLiteral("iPhone conectado"));

    // With an album that has items, the empty one counts as correct and gets no empty folder.
    ASSERT_TRUE(tick(arboles));
    ASSERT_TRUE(ui->click(QStringLiteral("conservarButton")));
    answerHeicQuestion(false);
    finishKeepingRun();
    const Notice summary = closeNotice();
    EXPECT_TRUE(summary.offersFolder);
    EXPECT_TRUE(summary.text.startsWith(QStringLiteral("Álbumes seleccionados: 3\nÁlbumes correctos: 3\n")))
        << summary.text.toStdString();
    // Checked separately from the files below, because an empty folder contains no file that would
    // give it away.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Vacío"))));
    EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral("Árboles y ríos/IMG_0002.HEIC")});
}

} // namespace

// The "Transferencias" page in the real window: the history newest first as a screen reader reads
// it, with or without an iPhone; an entry opened with its errors; "Abrir carpeta" handing the
// entry's folder to the system.

#include "export_files.h"
#include "transfer_history.h"
#include "transfer_list_model.h"
#include "transfers_screen.h"
#include "user_interface.h"
#include "window_test.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Takes the URLs the system would be asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TransfersPage : public DetectorScreenWindow {
protected:
    void SetUp() override {
        DetectorScreenWindow::SetUp();
        historyFile = TransferHistory::fileIn(
            platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));
        QFile::remove(historyFile);
        TransferHistory history(historyFile);
        ExportResult result;
        result.exported = 12;
        result.skipped = 30;
        history.recordStart({u("keep"),
                             at(1),
                             TransferKind::KeepAlbums,
                             {u("Viaje"), u("Familia")},
                             folder(u("Fotos de Ana")),
                             u("00008030")});
        history.recordEnd(u("keep"),
                          {at(9), TransferEnd::Finished, {}, transfer_record::countsOf(result), {}});
        result.failed = 1;
        result.errors = QStringList{u("IMG_0007.HEIC: El archivo está vacío")};
        history.recordStart(
            {u("collection"), at(20), TransferKind::Collection, {}, folder(u("Colección ñ")), u("00008030")});
        history.recordEnd(
            u("collection"),
            {at(25), TransferEnd::FinishedWithErrors, {}, transfer_record::countsOf(result), result.errors});
        // A run whose process ended before it did.
        TransferHistory(historyFile)
            .recordStart({u("killed"),
                          at(40),
                          TransferKind::AlbumScreen,
                          {u("Playa")},
                          folder(u("Playa")),
                          u("00008030")});
    }

    static QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 2), QTime(17, minute), Qt::UTC); }

    void openTransfers() {
        ASSERT_TRUE(ui->openPage(u("navTransfers")));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("transferRow_2")); }));
    }

    // More runs than the page lists before it has read the whole file, all older than the three
    // of the fixture; before them in the file, one run started last by a clock set back after it.
    // The ids of every run, newest first.
    QStringList writeLongHistory() {
        const auto lineOf = [](const QJsonObject& object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        };
        const TransferOutcome finished{at(0), TransferEnd::Finished, {}, {}, {}};
        const TransferStart early{u("reloj"), at(0).addDays(1),   TransferKind::Collection,
                                  {},         folder(u("Reloj")), u("00008030")};
        QByteArray lines = lineOf(transfer_record::startToJson(early)) +
                           lineOf(transfer_record::outcomeToJson(early.id, finished));
        constexpr int runs = 2 * TransfersScreen::firstEntries;
        QStringList expected{early.id, u("killed"), u("collection"), u("keep")};
        for (int run = 0; run < runs; ++run) {
            const TransferStart start{u("run-%1").arg(run),      at(0).addDays(-1).addSecs(run * 60),
                                      TransferKind::AlbumScreen, {u("Álbum %1").arg(run)},
                                      folder(u("Álbumes")),      u("00008030")};
            lines += lineOf(transfer_record::startToJson(start)) +
                     lineOf(transfer_record::outcomeToJson(start.id, finished));
            expected.insert(4, start.id);
        }
        export_files::appendFileFlushed(historyFile, lines);
        return expected;
    }

    QString historyFile;
};

TEST_F(TransfersPage, ListsEveryRunNewestFirstAsAScreenReaderReadsItWithOrWithoutAnIphone) {
    for (const bool plugged : {false, true}) {
        SCOPED_TRACE(plugged ? "plugged" : "unplugged");
        if (plugged)
            device->plug();
        else
            device->unplug();
        start();
        openTransfers();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ui->find(u("transferList")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        QStringList rows;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->role() == QAccessible::ListItem)
                rows << list->child(i)->text(QAccessible::Name);
        const QStringList expected{
            u("2 mar 2026, 17:40, Playa, interrumpida. Destino: ") + folder(u("Playa")),
            // The state said once: by the failed count.
            u("2 mar 2026, 17:20, Toda mi colección. Destino: ") + folder(u("Colección ñ")) +
                u(". 12 nuevos · 30 ya estaban · 1 fallido"),
            u("2 mar 2026, 17:01, Viaje, Familia, terminada. Destino: ") + folder(u("Fotos de Ana")) +
                u(". 12 nuevos · 30 ya estaban"),
        };
        EXPECT_EQ(rows, expected);
        ui.reset();
    }
}

TEST_F(TransfersPage, AnEntryOpensWithItsErrorsByClickAndByTheScreenReadersPress) {
    start();
    openTransfers();
    ASSERT_TRUE(ui->click(u("transferRow_1")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("noticeText")); }));
    EXPECT_EQ(ui->text(u("noticeTitle")), u("Toda mi colección"));
    const QString text = ui->text(u("noticeText"));
    EXPECT_TRUE(text.contains(u("Estado: con errores"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Errores:\nIMG_0007.HEIC: El archivo está vacío"))) << text.toStdString();
    ASSERT_TRUE(ui->click(u("noticeButton")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(u("noticeText")); }));

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(ui->find(u("transferRow_2")));
    ASSERT_TRUE(row && row->actionInterface());
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("noticeText")); }));
    EXPECT_EQ(ui->text(u("noticeTitle")), u("Viaje, Familia"));
    EXPECT_FALSE(ui->text(u("noticeText")).contains(u("Errores")));
}

TEST_F(TransfersPage, AbrirCarpetaHandsTheEntrysFolderToTheSystem) {
    UrlRecorder system;
    QDesktopServices::setUrlHandler(u("file"), &system, "open");
    start();
    openTransfers();
    ASSERT_TRUE(ui->click(u("openFolderButton_1")));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return system.opened.size() == 1; }));
    EXPECT_EQ(system.opened.first(), QUrl::fromLocalFile(folder(u("Colección ñ"))));
    QDesktopServices::unsetUrlHandler(u("file"));
}

// A folder deleted since the run, or a file in its place, is not handed to the system: a message
// says it no longer exists and names it.
TEST_F(TransfersPage, AbrirCarpetaOfAFolderNoLongerThereSaysSo) {
    for (const bool fileInItsPlace : {false, true}) {
        SCOPED_TRACE(fileInItsPlace ? "a file in its place" : "deleted");
        UrlRecorder system;
        QDesktopServices::setUrlHandler(u("file"), &system, "open");
        const QString gone = folder(u("Colección ñ"));
        ASSERT_TRUE(QDir(gone).removeRecursively());
        if (fileInItsPlace)
            export_files::writeFileFlushed(gone, "a file");
        start();
        openTransfers();
        ASSERT_TRUE(ui->click(u("openFolderButton_1")));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("noticeText")); }));
        EXPECT_EQ(ui->text(u("noticeTitle")), u("Carpeta no encontrada"));
        EXPECT_EQ(ui->text(u("noticeText")), u("La carpeta ya no existe:\n") + gone);
        ASSERT_TRUE(ui->click(u("noticeButton")));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(u("noticeText")); }));
        EXPECT_TRUE(system.opened.isEmpty());
        QDesktopServices::unsetUrlHandler(u("file"));
        QFile::remove(gone);
        ui.reset();
    }
}

TEST_F(TransfersPage, ARunThatEndsWhileThePageIsShownJoinsTheListAtTheTop) {
    start();
    openTransfers();
    UserInterface* userInterface = ui->window()->findChild<UserInterface*>();
    ASSERT_NE(userInterface, nullptr);
    TransferStart run{u("new"),
                      QDateTime::currentDateTimeUtc(),
                      TransferKind::AlbumScreen,
                      {u("Nuevo")},
                      folder(u("Nuevo")),
                      u("00008030")};
    userInterface->runFollowers().runStarted(run);
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        QQuickItem* top = ui->find(u("transferRow_0"));
        return top && top->property("exported").toString() == u("Nuevo");
    }));
    EXPECT_EQ(ui->find(u("transferRow_0"))->property("ending").toString(), u("en curso"));
    EXPECT_TRUE(ui->shows(u("transferRow_3")));
}

TEST_F(TransfersPage, ALongHistoryListsEveryRunNewestFirstOnceReadWhole) {
    const QStringList expected = writeLongHistory();
    start();
    openTransfers();
    QQuickItem* list = ui->find(u("transferList"));
    ASSERT_NE(list, nullptr);
    auto* model = list->property("model").value<TransferListModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return model->count() == expected.size(); }));
    QStringList listed;
    for (int row = 0; row < model->count(); ++row)
        listed << model->record(row)->start.id;
    EXPECT_EQ(listed, expected);
    ASSERT_TRUE(KelloraWindow::waitFor([&] {
        QQuickItem* top = ui->find(u("transferRow_0"));
        return top && top->property("exported").toString() == u("Toda mi colección") &&
               top->property("when").toString() == u("3 mar 2026, 17:00");
    }));
    EXPECT_EQ(model->data(model->index(1), TransferListModel::StateRole).toString(), u("interrumpida"));
    EXPECT_FALSE(ui->shows(u("noTransfersCard")));
}

// A long history waits for the page's first frame before it reads the whole file. A render thread
// that draws again before the UI thread has heard the first frame announces two: the wait ends
// once, and the second announcement finds nothing of it (the waiting task has moved on and may be
// gone). Here every frame the window swaps is announced twice.
TEST_F(TransfersPage, AFirstFrameAnnouncedTwiceEndsThePagesWaitOnce) {
    const QStringList expected = writeLongHistory();
    start();
    QQuickWindow* window = ui->window();
    int doubled = 0;
    bool announcing = false;
    const QMetaObject::Connection twice = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (announcing)
                return;
            announcing = true;
            ++doubled;
            emit window->frameSwapped();
            announcing = false;
        },
        Qt::DirectConnection);
    openTransfers();
    auto* model = ui->find(u("transferList"))->property("model").value<TransferListModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return model->count() == expected.size(); }));
    ui->settle();
    QObject::disconnect(twice);
    EXPECT_GT(doubled, 0);
    EXPECT_EQ(model->record(0)->start.id, expected.first());
}

// Shows a message through the window and counts its end.
QCoro::Task<> showMessageCounted(UserInterface* userInterface, QString title, int* ended) {
    QCoro::Task<> shown =
        userInterface->showMessage(title, QStringLiteral("Texto"), QStringLiteral("Cerrar"));
    co_await std::move(shown);
    ++*ended;
}

// Two dialogs answered in one turn of the event loop (a window closing with both open): each
// request's wait ends once with its own answer, and the second answer's call to the first wait,
// delivered after that wait has ended, finds nothing of it.
TEST_F(TransfersPage, TwoDialogsAnsweredInOneTurnEndTheirWaitsOnce) {
    start();
    auto* userInterface = ui->window()->findChild<UserInterface*>();
    ASSERT_NE(userInterface, nullptr);
    QList<int> requests;
    const QMetaObject::Connection listening =
        QObject::connect(userInterface, &UserInterface::messageRequested, userInterface,
                         [&requests](int request) { requests << request; });
    int ended = 0;
    QCoro::Task<> first = showMessageCounted(userInterface, u("Primero"), &ended);
    QCoro::Task<> second = showMessageCounted(userInterface, u("Segundo"), &ended);
    QObject::disconnect(listening);
    ASSERT_EQ(requests.size(), 2);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(u("noticeText")); }));
    userInterface->answer(requests[1], UserInterface::Accepted);
    userInterface->answer(requests[0], UserInterface::Accepted);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ended == 2; }));
    ui->settle();
    EXPECT_EQ(ended, 2);
}

} // namespace

#include "transfers_page_test.moc"

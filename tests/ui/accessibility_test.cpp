// Every control by keyboard and through the accessibility interface a screen reader uses: the
// actions run what a click runs, and Tab reaches the side bar, the buttons and the dialogs.

#include "export_window_test.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>

namespace {

constexpr qint64 viajes = 3;

class Accessibility : public ExportWindow {
protected:
    static bool doAction(QQuickItem* item, const QString& action) {
        QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(action))
            return false;
        actions->doAction(action);
        return true;
    }
    // Presses Tab until the item with this object name has the keyboard focus.
    bool tabTo(const QString& objectName, int mostPresses = 40) {
        for (int i = 0; i < mostPresses; ++i) {
            QQuickItem* focused = ui->window()->activeFocusItem();
            if (focused && focused->objectName() == objectName)
                return true;
            QTest::keyClick(ui->window(), Qt::Key_Tab);
        }
        return false;
    }
    QString focusedName() const {
        QQuickItem* focused = ui->window()->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }
    // With the keyboard alone: ticks "viajes" with Space, opens it with "Continuar" and Enter, and
    // presses its export button with Space; true once the HEIC question shows with its primary
    // answer focused.
    bool startViajesExportWithTheKeyboard() {
        if (!tabTo(check(albums.at(indexOf(viajes)))))
            return false;
        QTest::keyClick(ui->window(), Qt::Key_Space);
        if (!KelloraWindow::waitFor([&] { return ui->screen()->selectedCount() == 1; }, 3000) ||
            !tabTo(QStringLiteral("continuarButton")))
            return false;
        QTest::keyClick(ui->window(), Qt::Key_Return);
        if (!KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("assetsScreen")); }) ||
            !tabTo(QStringLiteral("exportButton")))
            return false;
        QTest::keyClick(ui->window(), Qt::Key_Space);
        return KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("questionText")); }) &&
               KelloraWindow::waitFor([&] { return focusedName() == QStringLiteral("questionAcceptButton"); },
                                      3000);
    }
};

TEST_F(Accessibility, ATickBoxsToggleActionChangesTheSelectionLikeAClick) {
    startWithDestination();
    ui->scrollAlbumListTo(indexOf(viajes));
    QQuickItem* box = ui->find(check(albums.at(indexOf(viajes))));
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        ASSERT_TRUE(doAction(box, action)) << action.toStdString();
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->selectedCount() == 1; }, 3000))
            << action.toStdString();
        EXPECT_TRUE(box->property("checked").toBool());
        EXPECT_EQ(ui->text(QStringLiteral("selectionLine")), QStringLiteral("1 álbum seleccionado"));
        EXPECT_TRUE(ui->isEnabled(QStringLiteral("conservarButton")));
        ASSERT_TRUE(doAction(box, action));
        ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->screen()->selectedCount() == 0; }, 3000));
        EXPECT_FALSE(box->property("checked").toBool());
    }
}

TEST_F(Accessibility, APushButtonsPressActionRunsItsClick) {
    albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(
        doAction(ui->find(QStringLiteral("elegirButton")), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->isFolderPickerOpen(); }, 3000));
    ASSERT_TRUE(ui->cancelFolderPicker());

    const int checks = device->countRuns(QStringLiteral("idevice_id"));
    ASSERT_TRUE(
        doAction(ui->find(QStringLiteral("comprobarButton")), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(
        KelloraWindow::waitFor([&] { return device->countRuns(QStringLiteral("idevice_id")) > checks; }));
    // A disabled button does nothing.
    QQuickItem* keep = ui->find(QStringLiteral("conservarButton"));
    ASSERT_FALSE(keep->isEnabled());
    doAction(keep, QAccessibleActionInterface::pressAction());
    QTest::qWait(200);
    EXPECT_FALSE(ui->shows(QStringLiteral("questionText")));
    EXPECT_TRUE(ui->snackBarText().isEmpty());
}

TEST_F(Accessibility, TheSideBarIsReachedByTabAndChangesPagesByKeyAndByAction) {
    albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    ASSERT_TRUE(tabTo(QStringLiteral("navAlbums")));
    QTest::keyClick(ui->window(), Qt::Key_Space);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("albumsPage")); }, 3000));
    ASSERT_TRUE(tabTo(QStringLiteral("navCollection")));
    QTest::keyClick(ui->window(), Qt::Key_Return);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("collectionPage")); }, 3000));
    ASSERT_TRUE(doAction(ui->find(QStringLiteral("navHome")), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("homePage")); }, 3000));
    // Tab also reaches every button of the page.
    for (const char* name : {"elegirButton", "comprobarButton"})
        EXPECT_TRUE(tabTo(QString::fromLatin1(name))) << name;
}

TEST_F(Accessibility, AnAlbumIsExportedWithTheKeyboardAlone) {
    startWithDestination();
    // The question opens with its primary answer focused; Tab reaches the other.
    ASSERT_TRUE(startViajesExportWithTheKeyboard());
    QTest::keyClick(ui->window(), Qt::Key_Return);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, 30000));
    ASSERT_TRUE(
        KelloraWindow::waitFor([&] { return focusedName() == QStringLiteral("noticeButton"); }, 3000));
    EXPECT_EQ(ui->text(QStringLiteral("noticeTitle")), QStringLiteral("Exportación terminada"));
    QTest::keyClick(ui->window(), Qt::Key_Return);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return !ui->shows(QStringLiteral("noticeButton")); }, 3000));
    // Back to the main screen from the keyboard too.
    ASSERT_TRUE(tabTo(QStringLiteral("backButton")));
    QTest::keyClick(ui->window(), Qt::Key_Return);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("homePage")); }, 3000));
}

// Space starts the run, and the button it pressed becomes the run's cancel: the focus goes on to
// the progress, so a second Space (a double press, a held key) never stops the run.
TEST_F(Accessibility, ASecondSpaceAfterTheStartDoesNotCancelTheRun) {
    startWithDestination();
    device->delayPerCopy(400);
    ASSERT_TRUE(startViajesExportWithTheKeyboard());
    QTest::keyClick(ui->window(), Qt::Key_Space);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("progressBlock")); }, 5000));
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return focusedName() == QStringLiteral("progressBar"); }, 3000));
    // Pressed again, then held: the key repeats.
    QTest::keyClick(ui->window(), Qt::Key_Space);
    QTest::keyPress(ui->window(), Qt::Key_Space);
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QCoreApplication::sendEvent(ui->window(), &held);
    }
    QTest::keyRelease(ui->window(), Qt::Key_Space);
    ASSERT_TRUE(KelloraWindow::waitFor([&] { return ui->shows(QStringLiteral("noticeButton")); }, 60000));
    EXPECT_EQ(ui->text(QStringLiteral("noticeTitle")), QStringLiteral("Exportación terminada"));
    QTest::keyClick(ui->window(), Qt::Key_Return);
}

TEST_F(Accessibility, TheIdLineTakesTheScreensTypeface) {
    albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QQuickItem* id = ui->find(QStringLiteral("udidText"));
    const QQuickItem* status = ui->find(QStringLiteral("selectionLine"));
    ASSERT_TRUE(id && status);
    EXPECT_EQ(id->property("font").value<QFont>().family(), status->property("font").value<QFont>().family());
}

TEST_F(Accessibility, AnAlbumListLongerThanItsCardShowsItsScrollBar) {
    albums = expectedAlbums();
    start();
    ASSERT_TRUE(waitForAlbums(albums));
    const QQuickItem* list = ui->find(QStringLiteral("albumListView"));
    ASSERT_NE(list, nullptr);
    // At the window's first size the home page's card holds fewer rows than the library has.
    ASSERT_GT(list->property("contentHeight").toReal(), list->height());
    EXPECT_TRUE(ui->shows(QStringLiteral("albumListScrollBar")));
    const QQuickItem* bar = ui->find(QStringLiteral("albumListScrollBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->opacity(), 0.5);
}

} // namespace

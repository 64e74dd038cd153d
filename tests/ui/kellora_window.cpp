/*
 * Starts the application inside the test process, then reads and operates its QML window by object
 * name. Lookups walk the visible items anew each time, so a hidden control counts as missing,
 * while the controller and the folder picker are found as QObject children whether shown or not.
 * Clicks first let a frame pass and then go to the window as synthetic events at scene positions.
 * prepareWindowProcess() has to run before the GUI application is made. If the window cannot be
 * created, _window stays null and the helpers answer with false, null or empty values.
 */
#include "kellora_window.h"

#include "application.h"
#include "detector_screen.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Adds a parent before its children and leaves out the whole branch below a hidden item. Visible
// here is what Qt Quick means by it: an item scrolled out of view or fully transparent is still
// collected.
void collectVisible(QQuickItem* item, QList<QQuickItem*>& items) {
    if (!item || !item->isVisible())
        return;
    items << item;
    for (QQuickItem* child : item->childItems())
        collectVisible(child, items);
}

// Compares by class name at run time, which also works for Qt Quick's private types, whose headers
// are not public.
bool inherits(const QObject* object, const char* className) {
    return object->inherits(className);
}

} // namespace

// A constructor cannot use the ASSERT macros, which return from the function, so failures are
// recorded with ADD_FAILURE and the test goes on.
KelloraWindow::KelloraWindow(const QString& executableFolder, const QString& cacheFolder) {
    ApplicationOptions options;
    options.executableFolder = executableFolder;
    options.cacheFolder = cacheFolder;
    if (!startApplication(_engine, {}, options)) {
        ADD_FAILURE() << "the window could not be created";
        return;
    }
    _window = qobject_cast<QQuickWindow*>(_engine.rootObjects().constFirst());
    if (!_window) {
        ADD_FAILURE() << "the root is not a window";
        return;
    }
    // Waits until the window is really on screen, because clicks and frames mean little before
    // that.
    if (!QTest::qWaitForWindowExposed(_window))
        ADD_FAILURE() << "the window was not shown";
}

// The folders are deleted together with userFolders, so that object must outlive the application
// that writes there.
void prepareWindowProcess(const QTemporaryDir& userFolders) {
    // Test discovery starts programs without the tests' environment, so the default is set here.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", userFolders.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", userFolders.filePath(QStringLiteral("cache")).toUtf8());
    // Windows keeps the same per-user data (the history, the recent destinations) under LOCALAPPDATA.
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(userFolders.filePath(QStringLiteral("data"))).toUtf8());
    // No sleep inhibit, launcher progress or notice of a test reaches the user's desktop; a test
    // that watches them points these at a bus of its own.
    const QByteArray noBus = "unix:path=" + userFolders.filePath(QStringLiteral("no-bus")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", noBus);
}

DetectorScreen* KelloraWindow::screen() const {
    return _window ? _window->findChild<DetectorScreen*>(QStringLiteral("detectorScreen")) : nullptr;
}

// The list is a snapshot: once the event loop runs, QML may delete or hide items, so the pointers
// should not be kept across a wait.
QList<QQuickItem*> KelloraWindow::visibleItems() const {
    QList<QQuickItem*> items;
    if (_window)
        collectVisible(_window->contentItem(), items);
    return items;
}

// When several visible items share a name, the first in tree order wins, parents before children.
QQuickItem* KelloraWindow::find(const QString& objectName) const {
    for (QQuickItem* item : visibleItems())
        if (item->objectName() == objectName)
            return item;
    return nullptr;
}

// An empty result can mean either a hidden item or an empty text; shows() tells them apart.
QString KelloraWindow::text(const QString& objectName) const {
    const QQuickItem* item = find(objectName);
    return item ? item->property("text").toString() : QString();
}

bool KelloraWindow::isEnabled(const QString& objectName) const {
    const QQuickItem* item = find(objectName);
    return item && item->isEnabled();
}

bool KelloraWindow::isChecked(const QString& objectName) const {
    const QQuickItem* item = find(objectName);
    return item && item->property("checked").toBool();
}

void KelloraWindow::settle() {
    if (!_window)
        return;
    // The spy is set up before the update is requested, so the frame cannot be missed. If none is
    // drawn within 500 ms the wait just ends, and callers go on.
    QSignalSpy frames(_window, &QQuickWindow::frameSwapped);
    _window->update();
    frames.wait(500);
}

bool KelloraWindow::clickItem(QQuickItem* item) {
    if (!item || !_window)
        return false;
    // settle() runs the event loop, during which QML may destroy the item; the QPointer then turns
    // null instead of dangling.
    const QPointer<QQuickItem> target(item);
    settle();
    if (!target) // redrawn away meanwhile
        return false;
    // Computed after settling, when the layout is final: an item of 100×40 at (20, 10) is clicked
    // at (70, 30). True means the click was sent, not that this item received it, since another
    // may lie on top.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// A ListView creates items just for rows near its view, so a distant row cannot be found or
// clicked until it is scrolled to. A row already in view is not moved, and nothing happens when
// the list is hidden.
void KelloraWindow::scrollAlbumListTo(int index) {
    if (QQuickItem* list = find(QStringLiteral("albumListView"))) {
        constexpr int contain = 4; // ListView.Contain
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, contain));
        settle();
    }
}

bool KelloraWindow::click(const QString& objectName) {
    return clickItem(find(objectName));
}

// Keeps processing events between checks, so the application goes on working while the test waits.
bool KelloraWindow::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QObject* KelloraWindow::folderDialog() const {
    // The window's own picker: no desktop here offers a folder dialog of its own.
    return _window ? _window->findChild<QObject*>(QStringLiteral("folderPicker")) : nullptr;
}

// The dialog object exists even while closed, so its "visible" property is what tells whether it
// is open.
bool KelloraWindow::isFolderPickerOpen() const {
    const QObject* dialog = folderDialog();
    return dialog && dialog->property("visible").toBool();
}

QString KelloraWindow::folderPickerTitle() const {
    const QObject* dialog = folderDialog();
    return dialog ? dialog->property("title").toString() : QString();
}

QString KelloraWindow::folderPickerFolder() const {
    const QObject* dialog = folderDialog();
    const QObject* browser = nullptr;
    // Without a dialog the loop runs over an empty list, and the result is an empty string.
    for (QObject* child : dialog ? dialog->findChildren<QObject*>() : QObjectList())
        if (inherits(child, "FolderBrowser"))
            browser = child;
    return browser ? browser->property("folder").toString() : QString();
}

bool KelloraWindow::typeInto(const QString& objectName, const QString& text, bool pressEnter) {
    QQuickItem* field = find(objectName);
    if (!field)
        return false;
    field->forceActiveFocus(Qt::TabFocusReason);
    // Select all and delete, so the typed text replaces what was there. The keys go to the window,
    // which is why the field must take focus first.
    QTest::keyClick(_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(_window, Qt::Key_Delete);
    // One key press per character, the character as its text (QTest has no keyClicks for windows);
    // a character outside the Basic Multilingual Plane comes whole, as a keyboard or input method
    // gives it, not as two halves of a surrogate pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair takes two positions and is sent as one: for a letter followed by such a
        // character, size is 3 but two key presses are made.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QChar upper = text[i].toUpper();
        // Qt's key codes for ASCII letters and digits equal their upper-case characters, so "b"
        // gives Qt::Key_B. Others, such as "/" or "é", go as an unknown key, and their text does
        // the typing.
        const auto key =
            upper.unicode() < 0x80 && upper.isLetterOrNumber() ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, _window, key, text.mid(i, length), Qt::NoModifier);
        i += length - 1;
    }
    if (pressEnter)
        QTest::keyClick(_window, Qt::Key_Return);
    settle();
    return true;
}

QQuickItem* KelloraWindow::findButtonWithText(const QString& text) const {
    for (QQuickItem* item : visibleItems())
        if (inherits(item, "QQuickAbstractButton") && item->property("text").toString() == text)
            return item;
    return nullptr;
}

bool KelloraWindow::chooseFolder(const QString& folder) {
    if (!folderDialog() || !waitFor([&] { return isFolderPickerOpen(); }, 3000))
        return false;
    // Like a user who types the folder's path and chooses the folder then shown.
    const QFileInfo info(folder);
    if (!typeInto(QStringLiteral("folderPickerPath"), info.absoluteFilePath())) {
        ADD_FAILURE() << "the folder picker has no path field";
        return false;
    }
    // The picker's folder is compared as plain text, so the wanted path gets the same form:
    // cleaned and with the platform's separators.
    const QString wanted = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    // The button chooses the folder shown at that moment, so pressing it before the typed path has
    // been taken up would choose the previous one.
    if (!waitFor([&] { return folderPickerFolder() == wanted; }, 3000)) {
        ADD_FAILURE() << "the folder picker shows " << folderPickerFolder().toStdString() << ", not "
                      << wanted.toStdString();
        return false;
    }
    if (!click(QStringLiteral("folderPickerChoose"))) {
        ADD_FAILURE() << "the folder picker has no button to choose the folder";
        return false;
    }
    return waitFor([&] { return !isFolderPickerOpen(); }, 3000);
}

// True means the picker was open, its cancel button was clicked and it has closed; a picker that
// never opens gives false after 3 seconds.
bool KelloraWindow::cancelFolderPicker() {
    if (!waitFor([&] { return isFolderPickerOpen(); }, 3000))
        return false;
    if (!click(QStringLiteral("folderPickerCancel")))
        return false;
    return waitFor([&] { return !isFolderPickerOpen(); }, 3000);
}

QString KelloraWindow::snackBarText() const {
    return text(QStringLiteral("snackBarText"));
}

// Gives 0 when no snack bar is shown.
int KelloraWindow::snackBarDurationMs() const {
    const QQuickItem* bar = find(QStringLiteral("snackBar"));
    return bar ? bar->property("duration").toInt() : 0;
}

bool KelloraWindow::saveScreenshot(const QString& path) {
    if (!_window)
        return false;
    settle();
    // Saving an image does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return _window->grabWindow().save(path);
}

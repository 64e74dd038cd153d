#pragma once
// Drives the real Kellora window in a test: starts the application with its real controllers
// against a laid-out tools folder, finds what is shown by object name, clicks it, and answers the
// folder picker the way a user does.

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>

class DetectorScreen;
class QTemporaryDir;

// Readies this process for a window outside a user's session, before the GUI application is
// made: the offscreen platform unless another is asked for, the exports' manifests, work folders
// and transfer history in userFolders, never in the user's own, and no D-Bus bus of the user's.
void prepareWindowProcess(const QTemporaryDir& userFolders);

class KelloraWindow {
public:
    KelloraWindow(const QString& executableFolder, const QString& cacheFolder);

    QQuickWindow* window() const { return _window; }
    // The main screen's controller, for the few checks the window cannot show.
    DetectorScreen* screen() const;

    // The visible item with this object name, or nullptr.
    QQuickItem* find(const QString& objectName) const;
    bool shows(const QString& objectName) const { return find(objectName) != nullptr; }
    // The "text" of a visible item; empty when it is not shown.
    QString text(const QString& objectName) const;
    bool isEnabled(const QString& objectName) const;
    bool isChecked(const QString& objectName) const;
    // Every visible item below the window's root.
    QList<QQuickItem*> visibleItems() const;

    // Clicks the middle of a visible item; false when it is not shown.
    bool click(const QString& objectName);
    bool clickItem(QQuickItem* item);
    // Focuses a text field, replaces its text by typing, and presses Enter unless told not to.
    bool typeInto(const QString& objectName, const QString& text, bool pressEnter = true);
    // Scrolls the album list until its row at index is in view, as a user would.
    void scrollAlbumListTo(int index);
    // Selects a page through the side bar.
    bool openPage(const QString& navObjectName) { return click(navObjectName); }

    // Runs the event loop until condition holds; false after timeoutMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 8000);
    // Lets the window lay out and draw what changed.
    void settle();

    // The folder picker: opened by "Elegir"/"Cambiar", answered like a user (type the folder's path,
    // choose the folder shown) or cancelled.
    bool isFolderPickerOpen() const;
    QString folderPickerTitle() const;
    // The folder the picker shows, which is the one it chooses.
    QString folderPickerFolder() const;
    bool chooseFolder(const QString& folder);
    bool cancelFolderPicker();

    QString snackBarText() const;
    int snackBarDurationMs() const;

    // Saves what the window shows as a PNG.
    bool saveScreenshot(const QString& path);

private:
    QQuickItem* findButtonWithText(const QString& text) const;
    QObject* folderDialog() const;

    QQmlApplicationEngine _engine;
    QQuickWindow* _window = nullptr;
};

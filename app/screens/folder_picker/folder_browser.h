#pragma once
// The state of the window's own folder picker, used where the desktop offers no folder dialog of
// its own: the folder being shown (which is the one chosen), its subfolders, going up and into
// folders, a typed path, and a new folder. The QML dialog draws it and forwards presses.

#include "app_export.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class KELLORA_APP_EXPORT FolderBrowser : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The folder shown, in the system's own form; choosing takes this folder.
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    // Its subfolders by name, in the order a Spanish reader expects; hidden ones left out.
    Q_PROPERTY(QStringList subfolders READ subfolders NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
    // Why the last request could not be done; empty after one that could.
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using QObject::QObject;

    QString folder() const { return _folder; }
    QStringList subfolders() const { return _subfolders; }
    bool canGoUp() const;
    QString error() const { return _error; }

    // Shows a folder given as typed: an absolute path, or one starting with "~" for the home
    // folder. False (with the error set) when it is no folder that can be read.
    Q_INVOKABLE bool open(const QString& path);
    // Shows the user's home folder.
    Q_INVOKABLE void openHome();
    Q_INVOKABLE bool openSubfolder(const QString& name);
    Q_INVOKABLE bool goUp();
    // Creates a subfolder of the shown folder and shows it. The name is one folder name, never a
    // path: a separator, "." or ".." is refused, as is a name already there.
    Q_INVOKABLE bool createFolder(const QString& name);
    // Lists the shown folder again (another program may have changed it).
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    bool _fail(const QString& message);

    QString _folder;
    QStringList _subfolders;
    QString _error;
};

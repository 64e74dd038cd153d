#pragma once
// One run of "Conservar álbumes": every ticked album copied into its own folder under the
// destination folder, one album after the other, with the state its progress dialog draws and the
// sums its summary dialog tells.

#include "app_export.h"
#include "photo_album.h"
#include "photo_asset.h"
#include "photo_export_service.h"
#include "run_tracker.h"
#include "user_interface.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KELLORA_APP_EXPORT KeepAlbumsRun : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main screen")

    // The progress dialog's state; every change of it is one redraw (stateChanged).
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool started READ started NOTIFY stateChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY stateChanged)
    Q_PROPERTY(int albumNumber READ albumNumber NOTIFY stateChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The run's tracker, whose current file the dialog reads from it.
    Q_PROPERTY(RunTracker* tracker READ tracker CONSTANT)

public:
    struct Album {
        PhotoAlbum album;
        QString folderName; // under the destination folder
        QList<PhotoAsset> items;
    };

    // udid: the device the albums' items were read from.
    KeepAlbumsRun(QList<Album> albums, bool convertHeic, QString udid, QString destinationFolder,
                  UserInterface* ui, QString executableFolder, QObject* parent = nullptr);

    bool running() const { return _running; }
    bool started() const { return _started; }
    bool cancelling() const { return _cancelling; }
    int albumNumber() const { return _albumNumber; }
    // The run's fraction, and a full bar once every album was done (also when some items failed
    // or stay only in iCloud).
    double fraction() const;
    QString message() const { return _message; }
    // The run's tracker, listed in the window's RunningExports while it runs.
    RunTracker* tracker() { return &_tracker; }

    // The dialog's first appearance: launches the run, once.
    Q_INVOKABLE void start();
    // "Cancelar": the album under way stops after its current file; later albums are not started.
    Q_INVOKABLE void cancel();

    // The summary dialog shown once the progress dialog is closed; its details are the words of
    // the tools behind the errors it lists.
    QString summaryTitle() const;
    QString summaryText() const;
    QString summaryDetails() const;
    // The iPhone went away during the run: pressing "Conservar álbumes" again continues it.
    bool stoppedByUnplug() const { return _stoppedByUnplug; }
    // "Se copiaron r de t. Conecta el iPhone y pulsa de nuevo para continuar."
    QString resumeText() const;

signals:
    void stateChanged();

private:
    QCoro::Task<> exportar();
    QCoro::Task<> _exportAlbums();
    void _showProgress();
    QString _counts() const;
    // The run ends as cancelled: no further album is started.
    void _endCancelled();

    template <typename Change> void _redraw(Change change) {
        change();
        emit stateChanged();
    }

    const QList<Album> _albums;
    const bool _convertHeic;
    const QString _destinationFolder;
    QPointer<UserInterface> _ui;
    const QString _executableFolder;
    // The run's sums over all albums, its stop request and its ending.
    RunTracker _tracker;

    int _albumsCorrect = 0;
    int _albumsWithError = 0;
    // A failed item of one album: the album's title and folder, and the engine's error entry.
    struct AlbumError {
        QString album;
        QString folder;
        QString entry;
    };
    QList<AlbumError> _errors;
    bool _stoppedByUnplug = false;

    // The progress dialog.
    bool _running = true;
    bool _started = false;
    bool _cancelling = false;
    int _albumNumber = 0;
    QString _message = QStringLiteral("Preparando...");
};

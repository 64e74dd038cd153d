#pragma once
// An item screen: a full page over the main screen that lists device items and exports them all
// into one folder, with its own export engine; it follows the window's device watch for the device
// its items come from. The album screen and the collection screen differ only in their texts,
// their target folder and where the HEIC answer comes from.

#include "app_export.h"
#include "asset_list_model.h"
#include "photo_asset.h"
#include "photo_export_service.h"
#include "run_tracker.h"
#include "user_interface.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class KELLORA_APP_EXPORT AssetsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the main screen")

    // Fixed for the life of the screen.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString exportLabel READ exportLabel CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount CONSTANT)
    Q_PROPERTY(int photoCount READ photoCount CONSTANT)
    Q_PROPERTY(int videoCount READ videoCount CONSTANT)
    // Of the photos, the Live Photos; of all items, those the library marks as kept only in iCloud.
    Q_PROPERTY(int livePhotoCount READ livePhotoCount CONSTANT)
    // After a run, the count the run found, which its end dialog gives too.
    Q_PROPERTY(int onlyInCloudCount READ onlyInCloudCount NOTIFY stateChanged)
    Q_PROPERTY(AssetListModel* items READ items CONSTANT)
    // What pressing the button will do, for a screen opened ready to export (its button then has
    // the keyboard); empty for a screen that is only looked through first.
    Q_PROPERTY(QString startHint READ startHint CONSTANT)

    // The screen's state; every change of it is one redraw (stateChanged).
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY stateChanged)
    // A run of this screen has ended (its folder can be opened).
    Q_PROPERTY(bool ended READ ended NOTIFY stateChanged)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    // The latest run, whose counts and current file the view reads from it; none before the first.
    Q_PROPERTY(RunTracker* run READ run NOTIFY stateChanged)
    // The last run stopped because the iPhone went away: the button continues it.
    Q_PROPERTY(bool resumable READ resumable NOTIFY stateChanged)

public:
    ~AssetsScreen() override;

    virtual QString title() const = 0;
    virtual QString exportLabel() const = 0;
    int itemCount() const { return int(_assets.size()); }
    int photoCount() const { return _photoCount; }
    int videoCount() const { return _videoCount; }
    int livePhotoCount() const { return _livePhotoCount; }
    int onlyInCloudCount() const;
    virtual QString startHint() const { return QString(); }
    AssetListModel* items() { return &_items; }

    bool connected() const { return _connected; }
    bool exporting() const { return _run && _run->running(); }
    bool ended() const { return _run && !_run->running(); }
    bool cancelRequested() const { return _cancelRequested; }
    QString status() const { return _status; }
    bool resumable() const { return _stoppedByUnplug && !exporting(); }
    // The latest run, under way or ended; none before the first.
    RunTracker* run() const { return _run.get(); }

    // The button: the full export while idle, the cancel request while an export runs (not in the
    // first moment of the run).
    Q_INVOKABLE void pressButton();
    // "Abrir carpeta": the folder the runs write into, in the system's file manager.
    Q_INVOKABLE void abrirCarpeta();

signals:
    void stateChanged();

protected:
    // udid: the device the items were read from; the screen counts as connected while the window's
    // device watch sees it.
    AssetsScreen(QList<PhotoAsset> assets, QString udid, QString destinationFolder, UserInterface* ui,
                 const QString& executableFolder, QObject* parent);

    // The full export: asks for the HEIC answer, runs the engine into the target folder with
    // progress and the cancel request, and shows how it ended.
    QCoro::Task<> _exportar();

    const QString& destinationFolder() const { return _destinationFolder; }
    UserInterface* ui() const { return _ui; }

private:
    // This run's convert-HEIC answer; none stops before anything is copied.
    virtual QCoro::Task<std::optional<bool>> _convertAnswer(QList<PhotoAsset> assets) = 0;
    virtual QString _targetFolder() const = 0;
    // What the "cancelled" dialog says after its counts.
    virtual QString _cancelledClosingText() const = 0;
    // Starts the full export and reports its failures itself.
    virtual void _startExport() = 0;
    virtual RunTracker::Kind _runKind() const = 0;

    // One answer of the device watch.
    void _vigilarConexion();
    void _cancelar();
    void _follow(RunTracker* run);
    void _showProgress();
    QCoro::Task<> _showEnd(ExportResult result, QString targetFolder);

    template <typename Change> void _redraw(Change change) {
        change();
        emit stateChanged();
    }

    const QList<PhotoAsset> _assets;
    const QString _udid;
    const QString _destinationFolder;
    QPointer<UserInterface> _ui;
    QPointer<DeviceWatch> _watch;
    int _photoCount = 0;
    int _videoCount = 0;
    int _livePhotoCount = 0;
    int _onlyInCloudCount = 0;
    AssetListModel _items;

    // Shared with the runs in flight, which keep them alive past the screen.
    std::shared_ptr<PhotoExportService> _exportService;
    std::shared_ptr<RunTracker> _run;

    bool _connected = true;
    // Since the run started: a cancel press sooner than the guard is the start's own double click.
    QElapsedTimer _exportStart;
    bool _cancelRequested = false;
    // The run under way, or the last one, was stopped by the iPhone going away.
    bool _stoppedByUnplug = false;
    QString _status;

    // "Se copiaron r de t. Conecta el iPhone y pulsa de nuevo para continuar."
    QString _resumeText() const;
};

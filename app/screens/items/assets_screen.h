#pragma once
// An item screen: a full page over the main screen that lists device items and exports them all
// into one folder, with its own export engine and its own device watch. The album screen and the
// collection screen differ only in their texts, their target folder and where the HEIC answer
// comes from.

#include "asset_list_model.h"
#include "photo_asset.h"
#include "photo_export_service.h"
#include "progress_redraws.h"
#include "user_interface.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class IPhoneDetector;

class AssetsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the main screen")

    // Fixed for the life of the screen.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString exportLabel READ exportLabel CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount CONSTANT)
    Q_PROPERTY(int photoCount READ photoCount CONSTANT)
    Q_PROPERTY(int videoCount READ videoCount CONSTANT)
    Q_PROPERTY(AssetListModel* items READ items CONSTANT)

    // The screen's state; every change of it is one redraw (stateChanged).
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY stateChanged)
    // A run of this screen has ended (its folder can be opened).
    Q_PROPERTY(bool ended READ ended NOTIFY stateChanged)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(int ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(int total READ total NOTIFY stateChanged)
    Q_PROPERTY(int converted READ converted NOTIFY stateChanged)
    Q_PROPERTY(int existingJpg READ existingJpg NOTIFY stateChanged)
    Q_PROPERTY(QString currentFile READ currentFile NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)

public:
    ~AssetsScreen() override;

    virtual QString title() const = 0;
    virtual QString exportLabel() const = 0;
    int itemCount() const { return int(_assets.size()); }
    int photoCount() const { return _photoCount; }
    int videoCount() const { return _videoCount; }
    AssetListModel* items() { return &_items; }

    bool connected() const { return _connected; }
    bool exporting() const { return _exporting; }
    bool ended() const { return _ended; }
    bool cancelRequested() const { return _cancelRequested; }
    QString status() const { return _status; }
    int ready() const { return _ready; }
    int total() const { return _total; }
    int converted() const { return _converted; }
    int existingJpg() const { return _existingJpg; }
    QString currentFile() const { return _currentFile; }
    double progress() const { return _progress; }

    // The button: the full export while idle, the cancel request while an export runs (not in the
    // first moment of the run).
    Q_INVOKABLE void pressButton();
    // "Abrir carpeta": the folder the runs write into, in the system's file manager.
    Q_INVOKABLE void abrirCarpeta();

signals:
    void stateChanged();

protected:
    AssetsScreen(QList<PhotoAsset> assets, QString destinationFolder, UserInterface* ui,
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

    QCoro::Task<> _vigilarConexion();
    void _cancelar();
    void _onProgress(const ExportProgress& progress);
    void _showProgress();
    QCoro::Task<> _showEnd(ExportResult result, QString targetFolder);

    template <typename Change> void _redraw(Change change) {
        change();
        emit stateChanged();
    }

    // What the engine reads before each item; shared with the run, which may outlive the screen.
    struct StopRequest {
        bool requested = false;
    };

    const QList<PhotoAsset> _assets;
    const QString _destinationFolder;
    QPointer<UserInterface> _ui;
    int _photoCount = 0;
    int _videoCount = 0;
    AssetListModel _items;

    // Shared with the runs in flight, which keep them alive past the screen.
    std::shared_ptr<PhotoExportService> _exportService;
    std::shared_ptr<IPhoneDetector> _detector;
    std::shared_ptr<StopRequest> _stop;
    QTimer _connectionTimer;
    bool _checking = false;

    bool _connected = true;
    bool _exporting = false;
    bool _ended = false;
    // Since the run started: a cancel press sooner than the guard is the start's own double click.
    QElapsedTimer _exportStart;
    bool _cancelRequested = false;
    QString _status;
    int _ready = 0;
    int _total = 0;
    int _converted = 0;
    int _existingJpg = 0;
    QString _currentFile;
    double _progress = 0;

    ExportProgress _lastProgress;
    ProgressRedraws _progressRedraws{[this] { _showProgress(); }};
};

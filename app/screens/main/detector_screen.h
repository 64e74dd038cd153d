#pragma once
// The main screen's controller: follows the window's device watch, keeps the album list, the album
// selection and the destination folder, and what the screen is doing (its phase), from which the
// status line and the busy flags that switch the device pages to a waiting card follow. The QML
// view draws its state and forwards presses; the rules of which buttons work live here too.

#include "album_list_model.h"
#include "app_export.h"
#include "device_access.h"
#include "export_choices.h"
#include "photo_album.h"
#include "platform.h"
#include "user_interface.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class PhotoLibraryService;

class KELLORA_APP_EXPORT DetectorScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Set once, before the screen starts.
    Q_PROPERTY(UserInterface* userInterface READ userInterface WRITE setUserInterface NOTIFY
                   userInterfaceChanged REQUIRED)
    // The folder that holds tools/ (the installed layout); the running executable's by default.
    Q_PROPERTY(QString executableFolder READ executableFolder WRITE setExecutableFolder NOTIFY
                   executableFolderChanged)
    // The folder that holds the library snapshot's cache; empty for the per-user cache folder.
    Q_PROPERTY(QString cacheFolder READ cacheFolder WRITE setCacheFolder NOTIFY cacheFolderChanged)

    // The screen's state; every change of it is one redraw (stateChanged).
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    // What the screen says of a connected iPhone, wherever it says it.
    Q_PROPERTY(QString connectedText READ connectedText CONSTANT)
    Q_PROPERTY(QString udid READ udid NOTIFY stateChanged)
    // The name the attached phone gives ("iPhone de Ana"); empty until it told it, or when it
    // cannot.
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    // The connected iPhone refuses the tools: it has not trusted this computer yet, or it is
    // locked (deviceLocked). The device pages show what to do; the watch tries again by itself.
    Q_PROPERTY(bool waitingForTrust READ waitingForTrust NOTIFY stateChanged)
    Q_PROPERTY(bool deviceLocked READ deviceLocked NOTIFY stateChanged)
    Q_PROPERTY(bool loadingAlbums READ loadingAlbums NOTIFY stateChanged)
    Q_PROPERTY(bool openingAlbum READ openingAlbum NOTIFY stateChanged)
    Q_PROPERTY(bool preparingExport READ preparingExport NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY stateChanged)
    // The albums with their ticks; a tick redraws its row only.
    Q_PROPERTY(AlbumListModel* albums READ albums CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(QString destinationFolder READ destinationFolder NOTIFY stateChanged)
    Q_PROPERTY(bool hasDestinationFolder READ hasDestinationFolder NOTIFY stateChanged)
    // The destination folders used last that still exist, newest first, the current one left out.
    Q_PROPERTY(QStringList recentDestinations READ recentDestinations NOTIFY stateChanged)
    // "Incluir ediciones": remembered from one start to the next.
    Q_PROPERTY(bool includeEdits READ includeEdits WRITE setIncludeEdits NOTIFY stateChanged)
    // "Carpetas por fecha": remembered the same way.
    Q_PROPERTY(bool dateFolders READ dateFolders WRITE setDateFolders NOTIFY stateChanged)
    // An interactive check ("Comprobar") is under way.
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    // How far the album list is scrolled; kept by the screen so that the list comes back where it
    // was when the device comes back after a pulled cable.
    Q_PROPERTY(double albumListPosition READ albumListPosition WRITE setAlbumListPosition NOTIFY
                   albumListPositionChanged)
    // "Continuar" and "Conservar álbumes": a destination folder and at least one tick.
    Q_PROPERTY(bool canExportAlbums READ canExportAlbums NOTIFY stateChanged)
    // "Toda mi colección" / "Exportar toda la colección": a destination folder.
    Q_PROPERTY(bool canExportCollection READ canExportCollection NOTIFY stateChanged)
    // An album-keeping run stopped because the iPhone went away; once the same iPhone is back, the
    // home page offers to continue it with what this says. Empty otherwise.
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY stateChanged)

public:
    enum Page { HomePage, AlbumsPage, CollectionPage, TransfersPage, AboutPage };
    Q_ENUM(Page)

    // What the screen is doing. Each phase has its status line; the last four are busy.
    enum Phase {
        Checking, // the first check, or one asked for by "Comprobar"
        NoDevice,
        Connected,
        LibraryError,      // the album list could not be read
        ReadingLibrary,    // the album list is being loaded
        OpeningAlbum,      // "Continuar" reads the album's items
        ReadingCollection, // the whole-collection flow reads every item
        PreparingAlbums,   // the album-keeping flow reads the ticked albums and runs
        WaitingForTrust,   // the iPhone has not trusted this computer yet
        DeviceLocked,      // the iPhone is locked with its passcode
    };
    Q_ENUM(Phase)

    explicit DetectorScreen(QObject* parent = nullptr);
    ~DetectorScreen() override;

    UserInterface* userInterface() const { return _ui; }
    void setUserInterface(UserInterface* ui);
    QString executableFolder() const { return _executableFolder; }
    void setExecutableFolder(const QString& folder);
    QString cacheFolder() const { return _cacheFolder; }
    void setCacheFolder(const QString& folder);

    Phase phase() const { return _phase; }
    QString status() const;
    static QString connectedText() { return QStringLiteral("iPhone conectado"); }
    QString udid() const { return _udid.value_or(QString()); }
    QString deviceName() const { return _udid ? _deviceName : QString(); }
    bool connected() const { return _udid.has_value(); }
    bool waitingForTrust() const { return _deviceAccess != DeviceAccess::Open; }
    bool deviceLocked() const { return _deviceAccess == DeviceAccess::Locked; }
    bool loadingAlbums() const { return _phase == ReadingLibrary; }
    bool openingAlbum() const { return _phase == OpeningAlbum; }
    bool preparingExport() const { return _phase == ReadingCollection || _phase == PreparingAlbums; }
    bool busy() const { return loadingAlbums() || openingAlbum() || preparingExport(); }
    int pageIndex() const { return _pageIndex; }
    // A page that does not exist shows the home page.
    void setPageIndex(int page);
    AlbumListModel* albums() { return &_albums; }
    int selectedCount() const { return _albums.selectedCount(); }
    QString destinationFolder() const { return _destinationFolder.value_or(QString()); }
    bool hasDestinationFolder() const { return _destinationFolder.has_value(); }
    QStringList recentDestinations() const;
    bool includeEdits() const { return _choices.includeEdits; }
    void setIncludeEdits(bool include);
    bool dateFolders() const { return _choices.dateFolders; }
    void setDateFolders(bool byDate);
    bool checking() const { return _interactiveCheck; }
    double albumListPosition() const { return _albumListPosition; }
    void setAlbumListPosition(double position);
    bool canExportAlbums() const { return hasDestinationFolder() && _albums.selectedCount() > 0; }
    bool canExportCollection() const { return hasDestinationFolder(); }
    QString resumeText() const;

    // "Comprobar" and "Comprobar nuevamente": an interactive device check.
    Q_INVOKABLE void comprobar();
    // A tap on an album row or its tick box.
    Q_INVOKABLE void toggleAlbum(qint64 albumId);
    // "Elegir" / "Cambiar".
    Q_INVOKABLE void elegirCarpeta();
    // A folder of the recent destinations, chosen again without the picker.
    Q_INVOKABLE void usarCarpetaReciente(const QString& folder);
    // "Obtener Dispositivos Apple" (Windows).
    Q_INVOKABLE void obtenerDispositivosApple();
    // "Continuar": opens the first ticked album's item screen.
    Q_INVOKABLE void continuar();
    // "Conservar álbumes": keeps every ticked album in a folder of its own.
    Q_INVOKABLE void conservarMisAlbumes();
    // "Toda mi colección" / "Exportar toda la colección": opens the collection's item screen.
    Q_INVOKABLE void exportarTodaLaColeccion();

    void classBegin() override {}
    // Starts the screen: the window's device watch, and the first check.
    void componentComplete() override;

signals:
    void userInterfaceChanged();
    void executableFolderChanged();
    void cacheFolderChanged();
    void stateChanged();
    void albumListPositionChanged();

private:
    // The device check; interactive for the first check and the buttons, quiet for the watch.
    QCoro::Task<> _detectar(bool interactive);
    // A check whose failure is dropped: neither the watch nor the buttons show it.
    QCoro::Task<> _detectarSinAviso(bool interactive);
    // One answer of the device watch.
    QCoro::Task<> _vigilarConexion();
    // No export of this window is under way: the library's change check would run beside it.
    bool _noExportRunning() const;
    QCoro::Task<> _cargarAlbumes(QString udid);
    // Asks the phone udid for its name, once per attach; never fails, so it may go unawaited.
    QCoro::Task<> _preguntarNombre(QString udid);
    // The watch's look at a device it already knows: a refresh of the library when it changed,
    // or, while the device refuses the tools, another try that loads the albums once it lets
    // them in.
    QCoro::Task<> _refrescarBiblioteca(QString udid);
    void _mostrarAccesoRechazado(DeviceAccess access);
    QCoro::Task<> _elegirCarpeta();
    QCoro::Task<> _elegirCarpetaSinAviso();
    QCoro::Task<> _continuar();
    QCoro::Task<> _conservarMisAlbumes();
    QCoro::Task<> _exportarTodaLaColeccion();
    // The device and the destination folder an export flow works with, after asking for a folder
    // when none is chosen; none when the picker was cancelled or the device went away meanwhile.
    struct ExportTarget {
        QString udid;
        QString destination;
    };
    QCoro::Task<std::optional<ExportTarget>> _exportTarget();
    // The export flows' "busy" and "reset" changes.
    void _markBusy(Phase phase);
    void _reset();

    // One redraw: applies the change, then tells the view once.
    template <typename Change> void _redraw(Change change) {
        change();
        emit stateChanged();
    }

    QPointer<UserInterface> _ui;
    QString _executableFolder = platform::executableFolder();
    QString _cacheFolder;

    // Shared with the tasks in flight, which keep them alive past the screen.
    std::shared_ptr<PhotoLibraryService> _photoLibrary;
    QPointer<DeviceWatch> _watch;
    bool _checking = false;
    Phase _phase = Checking;
    std::optional<QString> _udid;
    QString _deviceName;
    DeviceAccess _deviceAccess = DeviceAccess::Open;
    int _pageIndex = HomePage;

    AlbumListModel _albums;
    bool _interactiveCheck = false;
    double _albumListPosition = 0;
    // The ticks of a device whose cable was pulled, given back when its albums load again.
    struct KeptSelection {
        QString udid;
        QSet<qint64> albumIds;
    };
    std::optional<KeptSelection> _keptSelection;
    // The device whose albums were listed last.
    QString _albumsUdid;
    std::optional<QString> _destinationFolder;
    // The album-keeping run that the iPhone's going away stopped: its device and "r de t".
    struct Resume {
        QString udid;
        QString readyText;
    };
    std::optional<Resume> _resume;
    // How far the copy of the device's library has come, while one runs: bytes copied and the
    // library's size.
    struct LibraryCopy {
        qint64 copied = 0;
        qint64 total = 0;
    };
    std::optional<LibraryCopy> _libraryCopy;
    // The file of the recent destinations, and what it listed when last read or written.
    QString _recentDestinationsFile;
    QStringList _recentDestinations;
    // The export choices of the main screen, and the file they are kept in.
    QString _choicesFile;
    ExportChoices _choices;
};

#include "detector_screen.h"

#include "diagnostics.h"
#include "export_choices.h"
#include "failure.h"
#include "iphone_detector.h"
#include "iphone_service.h"
#include "photo_library_service.h"
#include "recent_destinations.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>
#include <algorithm>

namespace {

// Closes the library once nothing else uses it; the screen that owned it does not wait.
QCoro::Task<> closeLibrary(std::shared_ptr<PhotoLibraryService> library) {
    try {
        co_await library->close();
    } catch (...) {
        // Nothing is left to tell: the screen is gone.
    }
}

// "Leyendo la biblioteca del iPhone: 120 de 500 MB": whole megabytes, never more copied than there
// is (the database may grow while it is copied). Empty for a library under half a megabyte, whose
// copy is over before a number could move.
QString libraryCopyText(qint64 copied, qint64 total) {
    constexpr qint64 megabyte = 1'000'000;
    const qint64 totalMb = (total + megabyte / 2) / megabyte;
    if (totalMb == 0)
        return QString();
    const qint64 copiedMb = std::min(copied / megabyte, totalMb);
    return QStringLiteral("Leyendo la biblioteca del iPhone: %1 de %2 MB").arg(copiedMb).arg(totalMb);
}

} // namespace

DetectorScreen::DetectorScreen(QObject* parent) : QObject(parent) {}

QString DetectorScreen::status() const {
    switch (_phase) {
    case Checking:
        return QStringLiteral("Comprobando iPhone...");
    case NoDevice:
        return QStringLiteral("iPhone no detectado");
    case Connected:
        return connectedText();
    case LibraryError:
        return QStringLiteral("Error leyendo la biblioteca");
    case ReadingLibrary:
        if (const QString copying =
                _libraryCopy ? libraryCopyText(_libraryCopy->copied, _libraryCopy->total) : QString();
            !copying.isEmpty())
            return copying;
        return QStringLiteral("Leyendo biblioteca de Fotos...");
    case OpeningAlbum:
        return QStringLiteral("Obteniendo elementos del álbum...");
    case ReadingCollection:
        return QStringLiteral("Obteniendo toda la biblioteca de Fotos...");
    case PreparingAlbums:
        return QStringLiteral("Preparando álbumes...");
    case WaitingForTrust:
        return QStringLiteral("Esperando confianza del iPhone");
    case DeviceLocked:
        return QStringLiteral("iPhone bloqueado");
    }
    return QString();
}

DetectorScreen::~DetectorScreen() {
    if (_photoLibrary)
        closeLibrary(std::move(_photoLibrary));
}

void DetectorScreen::setUserInterface(UserInterface* ui) {
    if (_ui == ui)
        return;
    _ui = ui;
    emit userInterfaceChanged();
}

void DetectorScreen::setExecutableFolder(const QString& folder) {
    if (_executableFolder == folder)
        return;
    _executableFolder = folder;
    emit executableFolderChanged();
}

void DetectorScreen::setCacheFolder(const QString& folder) {
    if (_cacheFolder == folder)
        return;
    _cacheFolder = folder;
    emit cacheFolderChanged();
}

void DetectorScreen::setPageIndex(int page) {
    if (page < HomePage || page > AboutPage)
        page = HomePage;
    if (_pageIndex == page)
        return;
    _redraw([&] { _pageIndex = page; });
}

void DetectorScreen::setIncludeEdits(bool include) {
    if (_choices.includeEdits == include)
        return;
    _redraw([&] { _choices.includeEdits = include; });
    export_choices::save(_choicesFile, _choices);
}

void DetectorScreen::setDateFolders(bool byDate) {
    if (_choices.dateFolders == byDate)
        return;
    _redraw([&] { _choices.dateFolders = byDate; });
    export_choices::save(_choicesFile, _choices);
}

void DetectorScreen::componentComplete() {
    _recentDestinationsFile = recent_destinations::listFile(
        platform::perUserDataFolder(QProcessEnvironment::systemEnvironment(), QDir::currentPath()));
    _recentDestinations = recent_destinations::load(_recentDestinationsFile);
    _choicesFile = export_choices::defaultFile();
    _choices = export_choices::load(_choicesFile);
    // The folder of the last run is where the next one most likely goes; when it is gone, none is
    // chosen.
    _destinationFolder = recent_destinations::lastUsed(_recentDestinationsFile);
    IphoneService device(_executableFolder);
    if (_ui)
        device.listenTo(_ui->deviceWatch()->presence());
    _photoLibrary = std::make_shared<PhotoLibraryService>(device, _cacheFolder);
    // The progress of a copy of the library is shown only while its album list loads; a copy made
    // for a refresh runs behind the list.
    const QPointer<DetectorScreen> self(this);
    _photoLibrary->setCopyProgress([self](qint64 copied, qint64 total) {
        if (!self)
            return;
        std::optional<LibraryCopy> shown;
        if (total > 0)
            shown = LibraryCopy{copied, total};
        const bool visible = self->_phase == ReadingLibrary;
        self->_libraryCopy = shown;
        if (visible)
            emit self->stateChanged();
    });
    if (_ui) {
        _watch = _ui->deviceWatch();
        connect(_watch, &DeviceWatch::checked, this, [this] { _vigilarConexion(); });
        _watch->start(_executableFolder);
    }
    // The screen is shown at once; the first check answers when it can.
    _detectarSinAviso(true);
}

bool DetectorScreen::_noExportRunning() const {
    return !_ui || _ui->runningExports()->count() == 0;
}

void DetectorScreen::comprobar() {
    _detectarSinAviso(true);
}

void DetectorScreen::toggleAlbum(qint64 albumId) {
    _redraw([&] { _albums.toggle(albumId); });
}

void DetectorScreen::elegirCarpeta() {
    _elegirCarpetaSinAviso();
}

void DetectorScreen::obtenerDispositivosApple() {
    if (_ui)
        _ui->openUrl(QUrl(QString::fromLatin1(settings::appleDevicesStoreAddress)));
}

QCoro::Task<> DetectorScreen::_detectarSinAviso(bool interactive) {
    try {
        co_await _detectar(interactive);
    } catch (...) {
        // The next tick checks again.
        qCInfo(kelloraDevice).noquote() << "device check on the main screen failed:" << currentFailureText();
    }
}

QCoro::Task<> DetectorScreen::_vigilarConexion() {
    co_await _detectarSinAviso(false);
}

QCoro::Task<> DetectorScreen::_detectar(bool interactive) {
    if (_checking || !_watch)
        co_return;
    _checking = true;
    QPointer<DetectorScreen> self(this);
    try {
        if (interactive)
            _redraw([&] {
                // A flow under way keeps its busy phase; its end shows the answer.
                if (!busy())
                    _phase = Checking;
                // The ticks come back when the same device's albums are listed again.
                if (_udid && _albums.selectedCount() > 0)
                    _keptSelection = KeptSelection{*_udid, _albums.selectedIds()};
                _interactiveCheck = true;
            });

        // A quiet check reads the watch's answer that called it; an interactive one asks for a
        // fresh answer, which every other listener hears too.
        std::optional<QString> found = _watch->firstDevice();
        if (interactive) {
            const QPointer<DeviceWatch> watch = _watch;
            QCoro::Task<std::optional<QString>> checking = watch->check();
            try {
                found = co_await std::move(checking);
            } catch (...) {
                if (self)
                    _redraw([&] { _interactiveCheck = false; });
                throw;
            }
            if (!self)
                co_return;
            _interactiveCheck = false;
        }

        const bool changed = found != _udid;
        if (!changed && !interactive) {
            if (found && !busy() && _noExportRunning())
                co_await _refrescarBiblioteca(*found);
            if (self)
                _checking = false;
            co_return;
        }

        if (!found) {
            // A copy of the library under way is for the device that went: it ends now, and the
            // next attach copies afresh.
            if (_phase == ReadingLibrary && _photoLibrary)
                _photoLibrary->abandonDeviceWork();
            _redraw([&] {
                if (_udid && _albums.selectedCount() > 0)
                    _keptSelection = KeptSelection{*_udid, _albums.selectedIds()};
                _udid.reset();
                _deviceAccess = DeviceAccess::Open;
                _phase = NoDevice;
                _albums.clear();
            });
            _checking = false;
            co_return;
        }

        _redraw([&] {
            if (changed) {
                _deviceAccess = DeviceAccess::Open;
                _deviceName.clear();
            }
            _udid = found;
            _phase = Connected;
        });
        // Cleared before the load, so the watch goes on meanwhile.
        _checking = false;
        // Asked beside the album load, which it never holds up; it ends on its own.
        if (_deviceName.isEmpty())
            _preguntarNombre(*found);
        co_await _cargarAlbumes(*found);
    } catch (...) {
        if (self)
            _checking = false;
        throw;
    }
}

QCoro::Task<> DetectorScreen::_preguntarNombre(QString udid) {
    QPointer<DetectorScreen> self(this);
    const IPhoneDetector detector(_executableFolder);
    QCoro::Task<QString> asking = detector.deviceName(udid);
    const QString name = co_await std::move(asking);
    if (self && _udid == udid && !name.isEmpty())
        _redraw([&] { _deviceName = name; });
}

QCoro::Task<> DetectorScreen::_cargarAlbumes(QString udid) {
    QPointer<DetectorScreen> self(this);
    _redraw([&] {
        _phase = ReadingLibrary;
        _albums.clear();
    });

    const std::shared_ptr<PhotoLibraryService> library = _photoLibrary;
    QList<PhotoAlbum> albums;
    std::optional<QString> failure;
    std::optional<DeviceAccess> refused;
    try {
        albums = co_await library->getAlbums(udid);
    } catch (const DeviceAccessRefused& refusal) {
        refused = refusal.access();
    } catch (...) {
        failure = currentFailureText();
    }
    // A device that went away or was replaced meanwhile shows its own card; this load's outcome
    // is for nobody.
    if (!self || _udid != udid)
        co_return;
    if (failure && _watch) {
        // A pulled cable fails the copy before the watch's next look: it is asked now, and its
        // answer shows the no-device card instead of an error about a device that is gone.
        const QPointer<DeviceWatch> watch = _watch;
        QCoro::Task<std::optional<QString>> checking = watch->check();
        std::optional<QString> found;
        try {
            found = co_await std::move(checking);
        } catch (...) {
            found = udid; // unknown: the failure is reported as it is
        }
        if (!self || _udid != udid || found != udid)
            co_return;
    }

    if (refused) {
        // Not an error to report: the card says what to do, and the watch tries again.
        _mostrarAccesoRechazado(*refused);
        co_return;
    }
    if (failure) {
        _redraw([&] { _phase = LibraryError; });
        if (_ui)
            _ui->showSnackBar(QStringLiteral("No se pudo leer la biblioteca: ") + *failure, 8);
        co_return;
    }
    _redraw([&] {
        _deviceAccess = DeviceAccess::Open;
        _phase = Connected;
        _albums.show(std::move(albums), _keptSelection && _keptSelection->udid == udid
                                            ? _keptSelection->albumIds
                                            : QSet<qint64>());
        _keptSelection.reset();
        // Another device's list starts at its top.
        if (udid != _albumsUdid)
            _albumListPosition = 0;
        _albumsUdid = udid;
    });
}

QCoro::Task<> DetectorScreen::_refrescarBiblioteca(QString udid) {
    QPointer<DetectorScreen> self(this);
    const std::shared_ptr<PhotoLibraryService> library = _photoLibrary;
    const bool wasRefused = waitingForTrust();
    bool reload = false;
    std::optional<DeviceAccess> refused;
    try {
        // Reload only when the device database changed, or when the device lets the tools in
        // again after refusing them.
        reload = co_await library->refreshIfChanged(udid);
    } catch (const DeviceAccessRefused& refusal) {
        refused = refusal.access();
    } catch (...) {
        // Any other failure is for the album load to report, if the device lets it in.
    }
    if (!self)
        co_return;
    if (refused) {
        _mostrarAccesoRechazado(*refused);
        co_return;
    }
    if (wasRefused) {
        co_await _cargarAlbumes(udid);
        co_return;
    }
    if (!reload)
        co_return;
    if (_phase != Connected) {
        co_await _cargarAlbumes(udid);
        co_return;
    }
    // The library read again while the list is on screen: read quietly, and the list stays as it
    // is unless what it shows changed. A failure here is for the next load to report.
    QList<PhotoAlbum> albums;
    try {
        albums = co_await library->getAlbums(udid);
    } catch (const DeviceAccessRefused& refusal) {
        if (self)
            _mostrarAccesoRechazado(refusal.access());
        co_return;
    } catch (...) {
        co_return;
    }
    if (!self || _udid != udid || _phase != Connected)
        co_return;
    _redraw([&] { _albums.update(std::move(albums)); });
}

void DetectorScreen::_mostrarAccesoRechazado(DeviceAccess access) {
    _redraw([&] {
        // The ticks come back once the device lets the tools in again.
        if (_udid && _albums.selectedCount() > 0)
            _keptSelection = KeptSelection{*_udid, _albums.selectedIds()};
        _deviceAccess = access;
        _albums.clear();
        _phase = access == DeviceAccess::Locked ? DeviceLocked : WaitingForTrust;
    });
}

void DetectorScreen::setAlbumListPosition(double position) {
    if (qFuzzyCompare(_albumListPosition + 1, position + 1))
        return;
    _albumListPosition = position;
    emit albumListPositionChanged();
}

QCoro::Task<> DetectorScreen::_elegirCarpeta() {
    if (busy() || !_ui)
        co_return;
    QPointer<DetectorScreen> self(this);
    const std::optional<QString> folder = co_await _ui->pickFolder();
    if (!self || !folder)
        co_return;
    _redraw([&] {
        _destinationFolder = *folder;
        _recentDestinations = recent_destinations::remember(_recentDestinationsFile, *folder);
    });
}

QString DetectorScreen::resumeText() const {
    if (!_resume || _udid != _resume->udid || _phase != Connected || _albums.selectedCount() == 0)
        return QString();
    return QStringLiteral("La transferencia anterior se detuvo al desconectar el iPhone: se copiaron ") +
           _resume->readyText +
           QStringLiteral(". Pulsa «Continuar transferencia» para copiar lo que falta; lo ya copiado no se "
                          "repite.");
}

QStringList DetectorScreen::recentDestinations() const {
    QStringList others = _recentDestinations;
    if (_destinationFolder)
        others.removeAll(*_destinationFolder);
    return others;
}

void DetectorScreen::usarCarpetaReciente(const QString& folder) {
    if (busy() || !_recentDestinations.contains(folder))
        return;
    if (!QFileInfo(folder).isDir()) {
        _redraw([&] { _recentDestinations = recent_destinations::load(_recentDestinationsFile); });
        if (_ui)
            _ui->showSnackBar(QStringLiteral("La carpeta “") + folder + QStringLiteral("” ya no existe."), 4);
        return;
    }
    _redraw([&] {
        _destinationFolder = folder;
        _recentDestinations = recent_destinations::remember(_recentDestinationsFile, folder);
    });
}

QCoro::Task<> DetectorScreen::_elegirCarpetaSinAviso() {
    try {
        co_await _elegirCarpeta();
    } catch (...) {
        // The picker answers a folder or nothing; there is no failure to show.
    }
}

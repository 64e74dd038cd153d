// The export flows that start from the main screen: opening an album's item screen, keeping the
// ticked albums, and the whole collection.

#include "album_assets_screen.h"
#include "album_folders.h"
#include "collection_assets_screen.h"
#include "detector_screen.h"
#include "export_files.h"
#include "failure.h"
#include "heic_question.h"
#include "keep_albums_run.h"
#include "photo_export_service.h"
#include "photo_library_service.h"

#include <QDir>
#include <QFileInfo>

// Every awaited task here is made in a statement of its own and awaited by name: g++ 12 mishandles
// temporaries with destructors inside a co_await expression.

namespace {

// Item screens and runs are handed to the window by pointer; they go once the window is done
// with them.
struct DeleteLater {
    // Deletion is posted to the event loop, so a handler of the object that is still on the call
    // stack finishes before the object goes.
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T> using WindowObject = std::unique_ptr<T, DeleteLater>;

} // namespace

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// task object, so the press returns at the flow's first real wait.
void DetectorScreen::continuar() {
    _continuar();
}

void DetectorScreen::conservarMisAlbumes() {
    _conservarMisAlbumes();
}

void DetectorScreen::exportarTodaLaColeccion() {
    _exportarTodaLaColeccion();
}

// busy() is derived from the phase, so this one assignment both switches the view to waiting and
// makes a later press stop at its busy() test.
void DetectorScreen::_markBusy(Phase phase) {
    _redraw([&] { _phase = phase; });
}

// Does nothing unless the phase is still one that a flow set. If the cable is pulled during a read
// and the phase became NoDevice, it stays NoDevice; a second call after a first finds Connected
// and causes no redraw.
void DetectorScreen::_reset() {
    // A device change meanwhile has set a phase of its own (no device, or its albums loading).
    if (_phase != OpeningAlbum && !preparingExport())
        return;
    _redraw([&] { _phase = Connected; });
}

// Callers set their busy phase only after this returns, so an empty result leaves them nothing to
// undo. The screen can be destroyed during any of the waits, hence the guarded pointer tested
// after each one.
QCoro::Task<std::optional<DetectorScreen::ExportTarget>> DetectorScreen::_exportTarget() {
    QPointer<DetectorScreen> self(this);
    if (!_destinationFolder) {
        QCoro::Task<> picking = _elegirCarpeta();
        co_await std::move(picking);
    }
    // A destination gone since it was chosen (a disk unplugged, a folder deleted) is never made
    // again without asking: the copies would land where the person does not look for them.
    while (self && _destinationFolder && _ui && !QFileInfo(*_destinationFolder).isDir()) {
        QCoro::Task<std::optional<bool>> asking =
            _ui->askQuestion(QStringLiteral("La carpeta de destino ya no existe"),
                             PhotoExportService::vanishedDestinationText() + QStringLiteral("\n\n") +
                                 QDir::toNativeSeparators(*_destinationFolder),
                             QStringLiteral("Crear de nuevo"), QStringLiteral("Elegir otra"));
        // Three answers: no value ends the flow, false ("Crear de nuevo") makes the folder again,
        // true ("Elegir otra") opens the picker.
        const std::optional<bool> chooseAnother = co_await std::move(asking);
        if (!self || !chooseAnother)
            co_return std::nullopt;
        if (*chooseAnother) {
            // Kept to tell whether the picker changed anything. If the folder is the same
            // afterwards, the flow ends instead of asking the same question again.
            const std::optional<QString> before = _destinationFolder;
            QCoro::Task<> picking = _elegirCarpeta();
            co_await std::move(picking);
            if (!self || _destinationFolder == before)
                co_return std::nullopt;
            // The new choice goes through the loop's test too, since it may itself be missing.
            continue;
        }
        // After a successful creation the loop's condition looks at the disk once more, and the
        // flow goes on only when the folder is really there.
        try {
            export_files::createFolder(*_destinationFolder);
        } catch (...) {
            if (_ui)
                _ui->showSnackBar(
                    QStringLiteral("No se pudo crear la carpeta de destino: ") + currentFailureText(), 10);
            co_return std::nullopt;
        }
    }
    // The device is looked at last because it can go away while a picker or question is open.
    if (!self || !_destinationFolder || !_udid)
        co_return std::nullopt;
    // Copies, so the flow keeps to one device and one folder even if the members change during its
    // later waits.
    co_return ExportTarget{*_udid, *_destinationFolder};
}

QCoro::Task<> DetectorScreen::_continuar() {
    if (_albums.selectedCount() == 0) {
        if (_ui)
            _ui->showSnackBar(QStringLiteral("Selecciona al menos un álbum."), 4);
        co_return;
    }
    // A destination must already be chosen here, so _exportTarget() only has to deal with one that
    // has vanished.
    if (!_udid || !_destinationFolder || !_ui || busy())
        co_return;
    QPointer<DetectorScreen> self(this);
    QCoro::Task<std::optional<ExportTarget>> checking = _exportTarget();
    const std::optional<ExportTarget> target = co_await std::move(checking);
    // busy() is tested again because the phase was not yet marked during the wait, and another
    // flow may have started meanwhile.
    if (!target || !self || !_ui || busy())
        co_return;
    const QString udid = target->udid;
    const QString destination = target->destination;
    _markBusy(OpeningAlbum);
    std::optional<QString> failure;
    try {
        const PhotoAlbum album = _albums.selectedAlbums().constFirst();
        const int ticked = _albums.selectedCount();
        // Names are worked out over the whole album list, not just the ticked ones, the same way
        // as in _conservarMisAlbumes(), so both flows give an album the same folder name.
        const QString folderName = album_folders::folderNames(_albums.albums()).value(album.id);
        // A local share of the service keeps it alive while the read is suspended, even if the
        // screen is destroyed.
        const std::shared_ptr<PhotoLibraryService> library = _photoLibrary;
        QCoro::Task<QList<PhotoAsset>> reading = library->getAssetsForAlbum(udid, album.id);
        const QList<PhotoAsset> items = co_await std::move(reading);
        if (!self)
            co_return;
        // The busy phase covers the reading only; it ends before the item screen opens.
        _reset();
        if (!_ui)
            co_return;
        if (items.isEmpty()) {
            _ui->showSnackBar(QStringLiteral("El álbum “") + album.title +
                                  QStringLiteral("” no tiene elementos para exportar."),
                              4);
            co_return;
        }
        // Owned by this coroutine across the wait below, and released on every way out, exceptions
        // included.
        const WindowObject<AlbumAssetsScreen> screen(
            new AlbumAssetsScreen(album, folderName, items, udid, destination, _ui, _executableFolder));
        // "Continuar" opens one album; with more ticked, the user is told which, and how to export
        // them all.
        if (ticked > 1)
            _ui->showSnackBar(
                QStringLiteral("Se abre «") + album.title + QStringLiteral("», el primero de los ") +
                    QString::number(ticked) +
                    QStringLiteral(" álbumes seleccionados. Para exportarlos todos, cada uno en "
                                   "su carpeta, vuelve y pulsa «Conservar álbumes»."),
                10);
        QCoro::Task<> shown = _ui->openItemScreen(screen.get());
        co_await std::move(shown);
    } catch (...) {
        failure = currentFailureText();
    }
    // Needed when the read itself failed, as the phase is then still OpeningAlbum.
    if (failure && self) {
        _reset();
        if (_ui)
            _ui->showSnackBar(QStringLiteral("No se pudieron obtener los elementos del álbum: ") + *failure,
                              10);
    }
}

QCoro::Task<> DetectorScreen::_exportarTodaLaColeccion() {
    // No destination is required here: _exportTarget() asks for one when none is chosen.
    if (!_udid || !_ui || busy())
        co_return;
    QPointer<DetectorScreen> self(this);
    QCoro::Task<std::optional<ExportTarget>> choosing = _exportTarget();
    const std::optional<ExportTarget> target = co_await std::move(choosing);
    if (!target || !self)
        co_return;
    const QString udid = target->udid;
    const QString destination = target->destination;
    _markBusy(ReadingCollection);
    std::optional<QString> failure;
    try {
        const std::shared_ptr<PhotoLibraryService> library = _photoLibrary;
        QCoro::Task<QList<PhotoAsset>> reading = library->getAllAssets(udid);
        const QList<PhotoAsset> items = co_await std::move(reading);
        if (!self)
            co_return;
        _reset();
        if (items.isEmpty() || !_ui)
            co_return;
        QCoro::Task<std::optional<bool>> question = _preguntarConversionHeic(_ui, items);
        const std::optional<bool> convertHeic = co_await std::move(question);
        if (!self || !convertHeic || !_ui)
            co_return;
        const WindowObject<CollectionAssetsScreen> screen(
            new CollectionAssetsScreen(items, udid, destination, *convertHeic, _ui, _executableFolder));
        QCoro::Task<> shown = _ui->openItemScreen(screen.get());
        co_await std::move(shown);
    } catch (...) {
        failure = currentFailureText();
    }
    if (failure && self) {
        _reset();
        if (_ui)
            _ui->showSnackBar(QStringLiteral("No se pudo obtener la colección completa: ") + *failure, 10);
    }
}

QCoro::Task<> DetectorScreen::_conservarMisAlbumes() {
    if (!_udid || _albums.selectedCount() == 0) {
        if (_ui)
            _ui->showSnackBar(QStringLiteral("Selecciona al menos un álbum para conservar."), 4);
        co_return;
    }
    if (!_ui || busy())
        co_return;
    QPointer<DetectorScreen> self(this);
    QCoro::Task<std::optional<ExportTarget>> choosing = _exportTarget();
    const std::optional<ExportTarget> target = co_await std::move(choosing);
    if (!target || !self)
        co_return;
    const QString udid = target->udid;
    const QString destination = target->destination;
    // Ticks and folder names are taken before the first read, so changing a tick during the reads
    // does not alter this run.
    const QList<PhotoAlbum> selected = _albums.selectedAlbums();
    const QHash<qint64, QString> folders = album_folders::folderNames(_albums.albums());
    _markBusy(PreparingAlbums);

    std::optional<QString> failure;
    try {
        const std::shared_ptr<PhotoLibraryService> library = _photoLibrary;
        QList<KeepAlbumsRun::Album> albums;
        QList<PhotoAsset> exportList;
        // Albums are read one after another, using locals only. exportList must take its copy
        // before items is moved away. An asset in two ticked albums is listed twice: albums of 3
        // and 2 items give 5 entries, even if they share one.
        for (const PhotoAlbum& album : selected) {
            QCoro::Task<QList<PhotoAsset>> reading = library->getAssetsForAlbum(udid, album.id);
            QList<PhotoAsset> items = co_await std::move(reading);
            exportList += items;
            albums << KeepAlbumsRun::Album{album, folders.value(album.id), std::move(items)};
        }
        // True only when every ticked album is empty; with one item anywhere, the empty albums go
        // into the run as well.
        if (exportList.isEmpty()) {
            if (self) {
                _reset();
                if (_ui)
                    _ui->showSnackBar(
                        selected.size() == 1
                            ? QStringLiteral("El álbum seleccionado no tiene elementos para exportar.")
                            : QStringLiteral("Los álbumes seleccionados no tienen elementos para "
                                             "exportar."),
                        4);
            }
            co_return;
        }
        if (!self || !_ui)
            co_return;
        QCoro::Task<std::optional<bool>> question = _preguntarConversionHeic(_ui, exportList);
        const std::optional<bool> convertHeic = co_await std::move(question);
        if (!self)
            co_return;
        // Unlike the other two flows, this one is still busy during the HEIC question, so a
        // cancelled question has to reset the phase.
        if (!convertHeic || !_ui) {
            _reset();
            co_return;
        }
        const WindowObject<KeepAlbumsRun> run(
            new KeepAlbumsRun(std::move(albums), *convertHeic, udid, destination, _ui, _executableFolder));
        // Starting a run withdraws the offer to continue an earlier one.
        _redraw([&] { _resume.reset(); });
        QCoro::Task<> progress = _ui->showProgressDialog(run.get());
        co_await std::move(progress);
        if (!self)
            co_return;
        // Comes after the whole run, so the screen stays busy throughout it. If the iPhone went
        // away, the phase set by that change is kept.
        _reset();
        // Offered again once the same iPhone is back.
        if (run->stoppedByUnplug())
            _redraw([&] { _resume = Resume{udid, run->tracker()->readyText()}; });
        if (_ui) {
            QCoro::Task<> summary =
                _ui->showMessage(run->summaryTitle(), run->summaryText(), QStringLiteral("Aceptar"), false,
                                 destination, run->summaryDetails());
            co_await std::move(summary);
        }
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the text is carried out and the dialog
        // awaited below.
        failure = currentFailureText();
    }
    if (failure && self) {
        _reset();
        if (_ui) {
            QCoro::Task<> dialog = _ui->showMessage(QStringLiteral("Error de exportación"), *failure,
                                                    QStringLiteral("Cerrar"), true);
            co_await std::move(dialog);
        }
    }
}

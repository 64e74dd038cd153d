/*
 * Exports the chosen albums one after another, while a single tracker gathers progress and results
 * for all of them. start() launches a coroutine that loops over the albums and ends as finished,
 * as cancelled, or through an exception that exportar() turns into a failed end. Each of these
 * endings closes the tracker, clears _running and writes the last message within one redraw. The
 * summary functions combine the tracker's counts and ending with the album counters and the error
 * list kept here, so they describe the outcome once the run has ended.
 */
#include "keep_albums_run.h"

#include "export_choices.h"
#include "export_files.h"
#include "export_records.h"
#include "failure.h"
#include "library_extras_summary.h"
#include "platform.h"
#include "readable_failure.h"

#include <QFileInfo>

namespace {

QString number(int value) {
    return QString::number(value);
}

QStringList titlesOf(const QList<KeepAlbumsRun::Album>& albums) {
    QStringList titles;
    for (const KeepAlbumsRun::Album& album : albums)
        titles << album.album.title;
    return titles;
}

} // namespace

// The tracker is built from the members _albums and _destinationFolder, not from the parameters,
// which have been moved from by then. This relies on both members being declared before _tracker
// in the class, since members are initialised in declaration order.
KeepAlbumsRun::KeepAlbumsRun(QList<Album> albums, bool convertHeic, QString udid, QString destinationFolder,
                             UserInterface* ui, QString executableFolder, QObject* parent)
    : QObject(parent), _albums(std::move(albums)), _convertHeic(convertHeic),
      _destinationFolder(std::move(destinationFolder)), _ui(ui),
      _executableFolder(std::move(executableFolder)),
      _tracker(RunTracker::KeepingAlbums, titlesOf(_albums), _destinationFolder, std::move(udid)) {
    if (ui)
        ui->runningExports()->listWhileRunning(&_tracker);
    connect(&_tracker, &RunTracker::progressChanged, this, [this] { _showProgress(); });
    connect(&_tracker, &RunTracker::stopping, this, [this] {
        _redraw([&] {
            _cancelling = true;
            _message = QStringLiteral("Cancelando... terminando el archivo actual.");
        });
    });
}

void KeepAlbumsRun::start() {
    if (_started)
        return;
    _redraw([&] { _started = true; });
    exportar();
}

void KeepAlbumsRun::cancel() {
    // _cancelling is not set here but in the handler of the tracker's stopping signal, so the flag
    // and the message change in the same redraw. The guard ignores a second press and a press
    // after the end.
    if (!_running || _cancelling)
        return;
    _tracker.requestStop();
}

QCoro::Task<> KeepAlbumsRun::exportar() {
    // The tracker gets one total for the whole run: albums of 3, 0 and 5 items give 8.
    int total = 0;
    for (const Album& album : _albums)
        total += int(album.items.size());
    _tracker.start(total);
    try {
        // An exception out of one album ends the loop for good: later albums are not started, and
        // the album that failed is in neither _albumsCorrect nor _albumsWithError.
        QCoro::Task<> albums = _exportAlbums();
        co_await std::move(albums);
    } catch (...) {
        // The text is taken first, while the exception is still being handled. The rethrow below
        // serves only to find out whether it was a disconnection; other types are swallowed there
        // because their text is already kept.
        QString failure = currentFailureText();
        try {
            throw;
        } catch (const IPhoneDisconnectedException&) {
            _stoppedByUnplug = true;
        } catch (...) {
        }
        _redraw([&] {
            // The counts reached until the stop.
            _tracker.end(RunTracker::Failed, failure);
            _running = false;
            _message = QStringLiteral("Transferencia detenida: ") + failure;
            if (_stoppedByUnplug)
                _message += QLatin1Char('\n') + resumeText();
        });
    }
}

double KeepAlbumsRun::fraction() const {
    const RunTracker::Ending ending = _tracker.ending();
    // A cancelled or failed run keeps the fraction it had reached instead of jumping to a full
    // bar.
    return ending == RunTracker::Finished || ending == RunTracker::FinishedWithErrors ? 1.0
                                                                                      : _tracker.fraction();
}

QString KeepAlbumsRun::resumeText() const {
    return QStringLiteral("Se copiaron ") + _tracker.readyText() +
           QStringLiteral(". Conecta el iPhone y pulsa de nuevo para continuar.");
}

QCoro::Task<> KeepAlbumsRun::_exportAlbums() {
    const int n = int(_albums.size());
    // k counts from 1 because it is also the number shown to the user; the list is read at k - 1.
    for (int k = 1; k <= n; ++k) {
        // A cancel that came during the last file of the album before starts no further album.
        if (_tracker.stopRequested()) {
            _endCancelled();
            co_return;
        }
        const Album& album = _albums.at(k - 1);
        // Nothing to copy: the album is done as it is, and no empty folder is left behind.
        if (album.items.isEmpty()) {
            ++_albumsCorrect;
            continue;
        }
        // Empty albums never get this far but still use up their number: with the second of three
        // empty, the message goes from "Álbum 1 de 3" straight to "Álbum 3 de 3".
        _redraw([&] {
            _albumNumber = k;
            _message = QStringLiteral("Álbum ") + number(k) + QStringLiteral(" de ") + number(n) +
                       QStringLiteral(" · ") + album.album.title;
        });

        PhotoExportService service(_executableFolder);
        if (_ui)
            service.listenTo(_ui->deviceWatch()->presence());
        // The choices are read from their file for each album, so a change saved during the run
        // takes effect from the next album on.
        const ExportChoices choices = export_choices::load(export_choices::defaultFile());
        service.setIncludeEdits(choices.includeEdits);
        service.setDateFolders(choices.dateFolders);
        // An album's folder deleted inside a destination that is there is made again; a
        // destination gone as a whole (a disk unplugged) is not, and the engine says so.
        const QString albumFolder = platform::join(_destinationFolder, album.folderName);
        if (QFileInfo(_destinationFolder).isDir())
            export_files::createFolder(albumFolder);
        // Made first and awaited by name: g++ 12 mishandles temporaries inside a co_await
        // expression.
        QCoro::Task<ExportResult> run = service.exportAssets(
            album.items, _convertHeic, albumFolder, _tracker.progressReceiver(), _tracker.stopQuestion());
        const ExportResult result = co_await std::move(run);
        // Handed over before the cancel check, so that the files an album finished before it was
        // cancelled are in the tracker when _endCancelled() builds its message from the counts.
        _tracker.partEnded(result, album.album.title + QStringLiteral(": "));
        // The cancelled album counts neither as correct nor as failed. Stopping in the third of
        // five after two good ones leaves 2 correct and 0 with errors, so the two counters need
        // not add up to the albums selected.
        if (result.cancelled) {
            _endCancelled();
            co_return;
        }
        if (result.failed > 0) {
            // The album counts once however many of its items failed, while each error gets its
            // own entry: three errors add 1 here and 3 to _errors. The folder is stored with each
            // entry because the summary needs it later.
            ++_albumsWithError;
            for (const QString& error : result.errors)
                _errors << AlbumError{album.album.title, platform::join(_destinationFolder, album.folderName),
                                      error};
        } else {
            ++_albumsCorrect;
        }
    }
    _redraw([&] {
        _tracker.end(_albumsWithError > 0 ? RunTracker::FinishedWithErrors : RunTracker::Finished);
        _running = false;
        _message = (_albumsWithError > 0 ? QStringLiteral("Exportación terminada con errores\n")
                                         : QStringLiteral("Exportación terminada\n")) +
                   _counts();
    });
}

void KeepAlbumsRun::_endCancelled() {
    _redraw([&] {
        _tracker.end(RunTracker::Cancelled);
        _running = false;
        _message = QStringLiteral("Transferencia cancelada.\n") + _counts();
    });
}

QString KeepAlbumsRun::_counts() const {
    const RunTracker::Counts& counts = _tracker.counts();
    return QStringLiteral("Nuevos: ") + number(counts.copied) + QStringLiteral(" · Ya existentes: ") +
           number(counts.existing) + QStringLiteral("\nConvertidos a JPG: ") + number(counts.converted) +
           QStringLiteral("\nJPG ya existentes: ") + number(counts.existingJpg) +
           QStringLiteral("\nListos: ") + _tracker.readyTextWithReasons();
}

void KeepAlbumsRun::_showProgress() {
    // The run's end draws its own message.
    if (!_running)
        return;
    const ExportProgress& progress = _tracker.lastProgress();
    _redraw([&] {
        _message = QStringLiteral("Álbum ") + number(_albumNumber) + QStringLiteral(" de ") +
                   number(int(_albums.size())) + QStringLiteral(" · Archivo ") + number(progress.processed) +
                   QStringLiteral(" de ") + number(progress.total) + QStringLiteral("\nListos: ") +
                   _tracker.readyText();
    });
}

QString KeepAlbumsRun::summaryTitle() const {
    switch (_tracker.ending()) {
    case RunTracker::Failed:
        return QStringLiteral("Transferencia detenida");
    case RunTracker::Cancelled:
        return QStringLiteral("Transferencia cancelada");
    case RunTracker::FinishedWithErrors:
        return QStringLiteral("Exportación terminada con errores");
    // Besides a clean finish, this also answers for a run that has not ended yet.
    default:
        return QStringLiteral("Álbumes conservados");
    }
}

QString KeepAlbumsRun::summaryText() const {
    const RunTracker::Counts& counts = _tracker.counts();
    QString text =
        QStringLiteral("Álbumes seleccionados: ") + number(int(_albums.size())) +
        QStringLiteral("\nÁlbumes correctos: ") + number(_albumsCorrect) +
        QStringLiteral("\nÁlbumes con error: ") + number(_albumsWithError) +
        QStringLiteral("\nNuevos transferidos: ") + number(counts.copied) +
        QStringLiteral("\nYa existentes: ") + number(counts.existing) +
        QStringLiteral("\nConvertidos a JPG: ") + number(counts.converted) +
        QStringLiteral("\nJPG ya existentes: ") + number(counts.existingJpg) +
        QStringLiteral("\nTotal listos: ") + _tracker.readyTextWithReasons() +
        libraryExtrasSummary(counts.liveVideos, counts.edits, counts.onlyInCloud, counts.keptInPlace);
    if (_tracker.ending() == RunTracker::Failed)
        text += QStringLiteral("\nEstado: detenida: ") + _tracker.failure();
    else if (_tracker.ending() == RunTracker::Cancelled)
        text += QStringLiteral("\nEstado: cancelada");
    // Set only when the failure was a disconnection, so other failures end without the advice to
    // reconnect.
    if (_stoppedByUnplug)
        text += QStringLiteral("\n\n") + resumeText();
    text += QStringLiteral("\n\nDestino:\n") + _destinationFolder;
    if (!_errors.isEmpty()) {
        QStringList lines;
        // Entries are put into words one at a time, because each has to be read against its own
        // album's folder and named with its album.
        for (const AlbumError& error : _errors)
            lines << error.album + QStringLiteral(": ") +
                         readable_failure::errorLines({error.entry}, error.folder);
        text += QStringLiteral("\n\nErrores:\n") + lines.join(QLatin1Char('\n'));
    }
    return text;
}

QString KeepAlbumsRun::summaryDetails() const {
    QStringList lines;
    for (const AlbumError& error : _errors) {
        const QString details = readable_failure::errorDetails({error.entry}, error.folder);
        // Entries without details are left out, so these lines do not match the summary's error
        // lines one to one.
        if (!details.isEmpty())
            lines << error.album + QStringLiteral(": ") + details;
    }
    return lines.join(QLatin1Char('\n'));
}

#include "keep_albums_run.h"

#include "failure.h"
#include "library_extras_summary.h"
#include "platform.h"

namespace {

QString number(int value) {
    return QString::number(value);
}

} // namespace

KeepAlbumsRun::KeepAlbumsRun(QList<Album> albums, bool convertHeic, QString destinationFolder,
                             UserInterface* ui, QString executableFolder, QObject* parent)
    : QObject(parent), _albums(std::move(albums)), _convertHeic(convertHeic),
      _destinationFolder(std::move(destinationFolder)), _ui(ui),
      _executableFolder(std::move(executableFolder)) {
    for (const Album& album : _albums)
        _total += int(album.items.size());
}

void KeepAlbumsRun::start() {
    if (_started)
        return;
    _redraw([&] { _started = true; });
    exportar();
}

void KeepAlbumsRun::cancel() {
    if (!_running || _cancelling)
        return;
    _stop->requested = true;
    _redraw([&] {
        _cancelling = true;
        _message = QStringLiteral("Cancelando... terminando el archivo actual.");
    });
}

QCoro::Task<> KeepAlbumsRun::exportar() {
    // Listed while it runs, so that closing the window lets the album under way finish its file.
    std::shared_ptr<void> listed;
    if (_ui)
        listed = _ui->runningExports()->add([stop = _stop] { stop->requested = true; });
    try {
        QCoro::Task<> albums = _exportAlbums();
        co_await std::move(albums);
    } catch (...) {
        const QString failure = currentFailureText();
        // The counts reached until the stop.
        _progressRedraws.flush();
        _stoppedBy = failure;
        _redraw([&] {
            _running = false;
            _message = QStringLiteral("Transferencia detenida: ") + failure;
        });
    }
}

QCoro::Task<> KeepAlbumsRun::_exportAlbums() {
    const int n = int(_albums.size());
    for (int k = 1; k <= n; ++k) {
        // A cancel that came during the last file of the album before starts no further album.
        if (_stop->requested) {
            _endCancelled();
            co_return;
        }
        const Album& album = _albums.at(k - 1);
        _redraw([&] {
            _albumNumber = k;
            _message = QStringLiteral("Álbum ") + number(k) + QStringLiteral(" de ") + number(n) +
                       QStringLiteral(" · ") + album.album.title;
        });
        _startNew = _new;
        _startExisting = _existing;
        _startConverted = _convertedSum;
        _startExistingJpg = _existingJpgSum;

        PhotoExportService service(_executableFolder);
        const auto stop = _stop;
        // Made first and awaited by name: g++ 12 mishandles temporaries inside a co_await
        // expression.
        QCoro::Task<ExportResult> run = service.exportAssets(
            album.items, _convertHeic, platform::join(_destinationFolder, album.folderName),
            [this](const ExportProgress& progress) { _onProgress(progress); },
            [stop] { return stop->requested; });
        const ExportResult result = co_await std::move(run);
        _progressRedraws.flush();

        _new = _startNew + result.exported;
        _existing = _startExisting + result.skipped;
        _convertedSum = _startConverted + result.converted;
        _existingJpgSum = _startExistingJpg + result.existingJpg;
        _liveVideosSum += result.liveVideos;
        _onlyInCloudSum += result.onlyInCloud;
        if (result.cancelled) {
            _endCancelled();
            co_return;
        }
        if (result.failed > 0) {
            ++_albumsWithError;
            for (const QString& error : result.errors)
                _errors << album.album.title + QStringLiteral(": ") + error;
        } else {
            ++_albumsCorrect;
        }
        _redraw([&] { _fraction = _total == 0 ? 1.0 : double(_new + _existing) / double(_total); });
    }
    _redraw([&] {
        _running = false;
        _fraction = 1.0;
        _message = QStringLiteral("Exportación terminada\n") + _counts();
    });
}

void KeepAlbumsRun::_endCancelled() {
    _cancelled = true;
    _redraw([&] {
        _running = false;
        _message = QStringLiteral("Transferencia cancelada.\n") + _counts();
    });
}

QString KeepAlbumsRun::_counts() const {
    return QStringLiteral("Nuevos: ") + number(_new) + QStringLiteral(" · Ya existentes: ") +
           number(_existing) + QStringLiteral("\nConvertidos a JPG: ") + number(_convertedSum) +
           QStringLiteral("\nJPG ya existentes: ") + number(_existingJpgSum) + QStringLiteral("\nListos: ") +
           number(_new + _existing) + QStringLiteral(" de ") + number(_total);
}

void KeepAlbumsRun::_onProgress(const ExportProgress& progress) {
    _lastProgress = progress;
    _progressRedraws.changed();
}

void KeepAlbumsRun::_showProgress() {
    const ExportProgress& progress = _lastProgress;
    _redraw([&] {
        _new = _startNew + progress.exported;
        _existing = _startExisting + progress.skipped;
        _convertedSum = _startConverted + progress.converted;
        _existingJpgSum = _startExistingJpg + progress.existingJpg;
        const int ready = _new + _existing;
        _fraction = _total == 0 ? 0.0 : double(ready) / double(_total);
        _currentFile = progress.asset.filename;
        _message = QStringLiteral("Álbum ") + number(_albumNumber) + QStringLiteral(" de ") +
                   number(int(_albums.size())) + QStringLiteral(" · Archivo ") + number(progress.processed) +
                   QStringLiteral(" de ") + number(progress.total) + QStringLiteral("\nListos: ") +
                   number(ready) + QStringLiteral(" de ") + number(_total);
    });
}

QString KeepAlbumsRun::summaryTitle() const {
    if (_stoppedBy)
        return QStringLiteral("Transferencia detenida");
    if (_cancelled)
        return QStringLiteral("Transferencia cancelada");
    if (_albumsWithError > 0)
        return QStringLiteral("Exportación terminada con errores");
    return QStringLiteral("Álbumes conservados");
}

QString KeepAlbumsRun::summaryText() const {
    QString text = QStringLiteral("Álbumes seleccionados: ") + number(int(_albums.size())) +
                   QStringLiteral("\nÁlbumes correctos: ") + number(_albumsCorrect) +
                   QStringLiteral("\nÁlbumes con error: ") + number(_albumsWithError) +
                   QStringLiteral("\nNuevos transferidos: ") + number(_new) +
                   QStringLiteral("\nYa existentes: ") + number(_existing) +
                   QStringLiteral("\nConvertidos a JPG: ") + number(_convertedSum) +
                   QStringLiteral("\nJPG ya existentes: ") + number(_existingJpgSum) +
                   QStringLiteral("\nTotal listos: ") + number(_new + _existing) + QStringLiteral(" de ") +
                   number(_total) + libraryExtrasSummary(_liveVideosSum, _onlyInCloudSum);
    if (_stoppedBy)
        text += QStringLiteral("\nEstado: detenida: ") + *_stoppedBy;
    else if (_cancelled)
        text += QStringLiteral("\nEstado: cancelada");
    text += QStringLiteral("\n\nDestino:\n") + _destinationFolder;
    if (!_errors.isEmpty())
        text += QStringLiteral("\n\nErrores:\n") + _errors.join(QLatin1Char('\n'));
    return text;
}

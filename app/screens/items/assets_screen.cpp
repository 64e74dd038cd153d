#include "assets_screen.h"

#include "failure.h"
#include "iphone_detector.h"
#include "settings.h"

namespace {

QString number(int value) {
    return QString::number(value);
}

double fraction(int ready, int total) {
    return total == 0 ? 0.0 : double(ready) / double(total);
}

} // namespace

AssetsScreen::AssetsScreen(QList<PhotoAsset> assets, QString destinationFolder, UserInterface* ui,
                           const QString& executableFolder, QObject* parent)
    : QObject(parent), _assets(std::move(assets)), _destinationFolder(std::move(destinationFolder)), _ui(ui),
      _items(_assets), _exportService(std::make_shared<PhotoExportService>(executableFolder)),
      _detector(std::make_shared<IPhoneDetector>(executableFolder)), _stop(std::make_shared<StopRequest>()) {
    for (const PhotoAsset& asset : _assets) {
        if (asset.kind == PhotoAsset::kindPhoto)
            ++_photoCount;
        else if (asset.kind == PhotoAsset::kindVideo)
            ++_videoCount;
    }
    // The first check comes one interval after opening: the screen assumes the device is there.
    _connectionTimer.setInterval(settings::deviceWatchIntervalMs);
    connect(&_connectionTimer, &QTimer::timeout, this, [this] { _vigilarConexion(); });
    _connectionTimer.start();
}

AssetsScreen::~AssetsScreen() {
    _connectionTimer.stop();
}

void AssetsScreen::pressButton() {
    if (!_connected)
        return;
    if (_exporting) {
        // The button turns into the cancel button where it stands: the second click of a double
        // click that started the run must not end it.
        if (_exportStart.isValid() && _exportStart.elapsed() < settings::cancelGuardMs)
            return;
        _cancelar();
    } else
        _startExport();
}

void AssetsScreen::abrirCarpeta() {
    if (_ui)
        _ui->openFolder(_targetFolder());
}

void AssetsScreen::_cancelar() {
    _stop->requested = true;
    _redraw([&] {
        _cancelRequested = true;
        _status = QStringLiteral("Terminando el archivo actual...");
    });
}

QCoro::Task<> AssetsScreen::_exportar() {
    if (_assets.isEmpty() || !_connected || _exporting)
        co_return;
    QPointer<AssetsScreen> self(this);
    // Every awaited task here is made in a statement of its own and awaited by name: g++ 12
    // mishandles temporaries with destructors inside a co_await expression.
    QCoro::Task<std::optional<bool>> question = _convertAnswer(_assets);
    const std::optional<bool> convertHeic = co_await std::move(question);
    if (!self || !convertHeic || _exporting)
        co_return;

    const QString targetFolder = _targetFolder();
    auto stop = std::make_shared<StopRequest>();
    _stop = stop;
    _exportStart.start();
    _redraw([&] {
        _exporting = true;
        _cancelRequested = false;
        _status.clear();
        _ready = 0;
        _total = int(_assets.size());
        _converted = 0;
        _existingJpg = 0;
        _currentFile.clear();
        _progress = 0;
    });

    // Listed while it runs, so that closing the window lets it finish its file first.
    std::shared_ptr<void> listed;
    if (_ui)
        listed = _ui->runningExports()->add([stop] { stop->requested = true; });
    const std::shared_ptr<PhotoExportService> service = _exportService;
    const QPointer<UserInterface> ui = _ui;

    std::optional<ExportResult> result;
    QString failure;
    try {
        QCoro::Task<ExportResult> run = service->exportAssets(
            _assets, *convertHeic, targetFolder,
            [self](const ExportProgress& progress) {
                if (self)
                    self->_onProgress(progress);
            },
            [stop] { return stop->requested; });
        result = co_await std::move(run);
    } catch (...) {
        failure = currentFailureText();
    }
    listed.reset();
    if (!self)
        co_return;
    _progressRedraws.flush();

    if (!result) {
        _redraw([&] {
            _exporting = false;
            _ended = true;
            _status = QStringLiteral("Error durante la exportación.");
        });
        if (ui) {
            QCoro::Task<> dialog = ui->showMessage(QStringLiteral("Error de exportación"), failure,
                                                   QStringLiteral("Cerrar"), true, targetFolder);
            co_await std::move(dialog);
        }
        co_return;
    }
    const int ready = result->exported + result->skipped;
    _redraw([&] {
        _exporting = false;
        _ended = true;
        _progress = fraction(ready, result->total);
        _status = result->cancelled
                      ? QStringLiteral("Transferencia cancelada. ") + number(ready) + QStringLiteral(" de ") +
                            number(result->total) + QStringLiteral(" elementos listos.")
                      : QStringLiteral("Exportación finalizada: ") + number(ready) + QStringLiteral(" de ") +
                            number(result->total) + QStringLiteral(" listos · ") + number(result->failed) +
                            QStringLiteral(" con error");
    });
    QCoro::Task<> end = _showEnd(*result, targetFolder);
    co_await std::move(end);
}

void AssetsScreen::_onProgress(const ExportProgress& progress) {
    _lastProgress = progress;
    _progressRedraws.changed();
}

void AssetsScreen::_showProgress() {
    const ExportProgress& progress = _lastProgress;
    _redraw([&] {
        _ready = progress.exported + progress.skipped;
        _total = progress.total;
        _converted = progress.converted;
        _existingJpg = progress.existingJpg;
        _currentFile = progress.asset.filename;
        _progress = fraction(_ready, _total);
        _status = QStringLiteral("Archivo ") + number(progress.processed) + QStringLiteral(" de ") +
                  number(progress.total) + QStringLiteral(" · Listos ") + number(_ready) +
                  QStringLiteral(" de ") + number(progress.total);
    });
}

QCoro::Task<> AssetsScreen::_showEnd(ExportResult result, QString targetFolder) {
    if (!_ui)
        co_return;
    const QPointer<UserInterface> ui = _ui;
    const int ready = result.exported + result.skipped;
    const QString accept = QStringLiteral("Aceptar");
    QString title;
    QString text;
    if (result.cancelled) {
        title = QStringLiteral("Transferencia cancelada");
        text = QStringLiteral("Nuevos transferidos: ") + number(result.exported) +
               QStringLiteral("\nConvertidos a JPG: ") + number(result.converted) +
               QStringLiteral("\nYa existentes: ") + number(result.skipped) +
               QStringLiteral("\nJPG ya existentes: ") + number(result.existingJpg) +
               QStringLiteral("\nTotal listos: ") + number(ready) + QStringLiteral(" de ") +
               number(result.total) + _cancelledClosingText();
    } else if (result.failed == 0) {
        title = QStringLiteral("Exportación terminada");
        text = QStringLiteral("Quedaron listos ") + number(ready) + QStringLiteral(" de ") +
               number(result.total) + QStringLiteral(" elementos.\nNuevos: ") + number(result.exported) +
               QStringLiteral("\nConvertidos a JPG: ") + number(result.converted) +
               QStringLiteral("\nYa existentes: ") + number(result.skipped) +
               QStringLiteral("\nJPG ya existentes: ") + number(result.existingJpg) +
               QStringLiteral("\n\nDestino:\n") + targetFolder;
    } else {
        title = QStringLiteral("Exportación terminada con errores");
        text = QStringLiteral("Total: ") + number(result.total) + QStringLiteral("\nNuevos: ") +
               number(result.exported) + QStringLiteral("\nConvertidos a JPG: ") + number(result.converted) +
               QStringLiteral("\nYa existentes: ") + number(result.skipped) +
               QStringLiteral("\nJPG ya existentes: ") + number(result.existingJpg) +
               QStringLiteral("\nFallidos: ") + number(result.failed) + QStringLiteral("\n\nErrores:\n") +
               result.errors.join(QLatin1Char('\n'));
    }
    QCoro::Task<> dialog = ui->showMessage(title, text, accept, false, targetFolder);
    co_await std::move(dialog);
}

QCoro::Task<> AssetsScreen::_vigilarConexion() {
    if (_checking)
        co_return;
    _checking = true;
    QPointer<AssetsScreen> self(this);
    const std::shared_ptr<IPhoneDetector> detector = _detector;
    std::optional<QString> found;
    try {
        QCoro::Task<std::optional<QString>> check = detector->detectar();
        found = co_await std::move(check);
    } catch (...) {
        // A check that fails changes nothing; the next tick checks again.
        if (self)
            _checking = false;
        co_return;
    }
    if (!self)
        co_return;
    if (!found && _connected) {
        _connected = false;
        if (_exporting)
            _stop->requested = true;
        _redraw([&] {
            if (_exporting) {
                _cancelRequested = true;
                _status = QStringLiteral("iPhone desconectado. Terminando el archivo actual...");
            } else {
                _status = QStringLiteral("iPhone desconectado.");
            }
        });
    } else if (found && !_connected) {
        _redraw([&] {
            _connected = true;
            _status = QStringLiteral("iPhone conectado nuevamente.");
        });
    }
    _checking = false;
}

/*
 * Runs one export at a time for the screen's items and keeps its status in step. pressButton()
 * starts or stops a run; _exportar() asks about HEIC, hands the items to the export service with a
 * RunTracker and waits for a result or an exception. Meanwhile the tracker's signals update the
 * status, and each device check reaches _vigilarConexion(), which stops the run when the iPhone
 * goes away. A run may outlive the screen, so after an await _exportar() must check self before it
 * touches a member.
 */
#include "assets_screen.h"

#include "export_choices.h"
#include "export_records.h"
#include "failure.h"
#include "readable_failure.h"
#include "settings.h"

namespace {

QString number(int value) {
    return QString::number(value);
}

} // namespace

// _items is built from the member _assets, since the parameter has been moved from by then; this
// needs _assets to be declared first in the class.
AssetsScreen::AssetsScreen(QList<PhotoAsset> assets, QString udid, QString destinationFolder,
                           UserInterface* ui, const QString& executableFolder, QObject* parent)
    : QObject(parent), _assets(std::move(assets)), _udid(std::move(udid)),
      _destinationFolder(std::move(destinationFolder)), _ui(ui), _items(_assets),
      _exportService(std::make_shared<PhotoExportService>(executableFolder)) {
    for (const PhotoAsset& asset : _assets) {
        if (asset.kind == PhotoAsset::kindPhoto)
            ++_photoCount;
        else if (asset.kind == PhotoAsset::kindVideo)
            ++_videoCount;
        // These two counts overlap the ones by kind: a video kept only in iCloud raises both
        // _videoCount and _onlyInCloudCount.
        if (asset.isLivePhoto())
            ++_livePhotoCount;
        if (asset.onlyInCloud)
            ++_onlyInCloudCount;
    }
    // The screen assumes the device is there until the watch's next answer says otherwise.
    if (_ui) {
        _watch = _ui->deviceWatch();
        connect(_watch, &DeviceWatch::checked, this, [this] { _vigilarConexion(); });
        _exportService->listenTo(_watch->presence());
    }
}

AssetsScreen::~AssetsScreen() {
    // The run is only told that its screen has gone. If _exportar() is still waiting, it holds the
    // run and ends it later.
    if (_run)
        _run->leaveScreen();
}

int AssetsScreen::onlyInCloudCount() const {
    // The library marks what it keeps only in iCloud; a run asks the device itself, and once one
    // has ended its answer is the one the screen and the end dialog both give.
    return ended() ? _run->counts().onlyInCloud : _onlyInCloudCount;
}

void AssetsScreen::pressButton() {
    // Without the iPhone a press cannot cancel either, but _vigilarConexion() has already asked
    // the run to stop.
    if (!_connected)
        return;
    if (exporting()) {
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
    if (_run)
        _run->requestStop();
}

void AssetsScreen::_follow(RunTracker* run) {
    connect(run, &RunTracker::progressChanged, this, [this] { _showProgress(); });
    // The cancel state follows the tracker's signal and not the button, so it does not depend on
    // who asked for the stop.
    connect(run, &RunTracker::stopping, this, [this] {
        _redraw([&] {
            _cancelRequested = true;
            _status = QStringLiteral("Terminando el archivo actual...");
        });
    });
}

QCoro::Task<> AssetsScreen::_exportar() {
    if (_assets.isEmpty() || !_connected || exporting())
        co_return;
    // Turns null when the screen is destroyed during an await.
    QPointer<AssetsScreen> self(this);
    // Every awaited task here is made in a statement of its own and awaited by name: g++ 12
    // mishandles temporaries with destructors inside a co_await expression.
    QCoro::Task<std::optional<bool>> question = _convertAnswer(_assets);
    const std::optional<bool> convertHeic = co_await std::move(question);
    // Checked again because time has passed at the question: the screen may be gone, the dialog
    // closed without a choice, or another run started.
    if (!self || !convertHeic || exporting())
        co_return;

    const QString targetFolder = _targetFolder();
    const RunTracker::Kind kind = _runKind();
    QStringList titles;
    if (kind == RunTracker::AlbumScreen)
        titles << title();
    // The run may outlive the screen: it is not the screen's child, and this task holds it.
    const auto run = std::make_shared<RunTracker>(kind, titles, targetFolder, _udid);
    if (_ui)
        _ui->runningExports()->listWhileRunning(run.get());
    // Connected before start(), so that no signal of the run is missed.
    _follow(run.get());
    _exportStart.start();
    _redraw([&] {
        _run = run;
        // Flags left from an earlier run would make this one end as cancelled or unplugged.
        _cancelRequested = false;
        _stoppedByUnplug = false;
        _status.clear();
        run->start(int(_assets.size()));
    });
    // A second owner of the service, which keeps it alive until the export ends even if the screen
    // is destroyed.
    const std::shared_ptr<PhotoExportService> service = _exportService;
    // Loaded at each run, so choices saved since the last export count in this one.
    const ExportChoices choices = export_choices::load(export_choices::defaultFile());
    service->setIncludeEdits(choices.includeEdits);
    // One album's items go into its folder as they are; the whole collection by date when asked.
    service->setDateFolders(kind == RunTracker::CollectionScreen && choices.dateFolders);
    const QPointer<UserInterface> ui = _ui;

    // Stays empty exactly when the export threw; failure then holds the text to show.
    std::optional<ExportResult> result;
    QString failure;
    try {
        QCoro::Task<ExportResult> exporting = service->exportAssets(
            _assets, *convertHeic, targetFolder, run->progressReceiver(), run->stopQuestion());
        result = co_await std::move(exporting);
    } catch (const IPhoneDisconnectedException& gone) {
        failure = gone.text();
        // The flag is a member, so it can be written only while the screen exists.
        if (self)
            _stoppedByUnplug = true;
    } catch (...) {
        failure = currentFailureText();
    }
    // With the screen gone, only the tracker learns how the run ended: no dialog is shown and no
    // member is touched.
    if (!self) {
        if (result)
            run->endWith(*result);
        else
            run->end(RunTracker::Failed, failure);
        co_return;
    }
    // The flag may also come from _vigilarConexion(), so another exception after an unplug is
    // reported as the unplug too, with the text on how to continue.
    if (!result && _stoppedByUnplug) {
        _redraw([&] {
            run->end(RunTracker::Failed, failure);
            _status = _resumeText();
        });
        if (ui) {
            QCoro::Task<> dialog = ui->showMessage(
                QStringLiteral("Transferencia detenida"),
                QStringLiteral("El iPhone se desconectó durante la transferencia.\n\n") + _resumeText(),
                QStringLiteral("Aceptar"), false, targetFolder);
            co_await std::move(dialog);
        }
        co_return;
    }
    if (!result) {
        _redraw([&] {
            run->end(RunTracker::Failed, failure);
            _status = QStringLiteral("Error durante la exportación.");
        });
        if (ui) {
            QCoro::Task<> dialog = ui->showMessage(QStringLiteral("Error de exportación"), failure,
                                                   QStringLiteral("Cerrar"), true, targetFolder);
            co_await std::move(dialog);
        }
        co_return;
    }
    _redraw([&] {
        // The tracker gets the result first, because the status texts below read its ready count.
        run->endWith(*result);
        // A run that got to its end before the stop took hold leaves nothing to continue.
        _stoppedByUnplug = _stoppedByUnplug && result->cancelled;
        // After the line above, an unplugged run is also a cancelled one, so the unplug has to be
        // tested first. For an uncancelled run with 2 failures and 3 items in iCloud, the text
        // ends in "2 con error · Solo en iCloud: 3".
        _status = _stoppedByUnplug ? _resumeText()
                  : result->cancelled
                      ? QStringLiteral("Transferencia cancelada. ") + run->readyText() +
                            QStringLiteral(" elementos listos.")
                      : QStringLiteral("Exportación finalizada: ") + run->readyText() +
                            QStringLiteral(" listos · ") + number(result->failed) +
                            QStringLiteral(" con error") +
                            (result->onlyInCloud > 0
                                 ? QStringLiteral(" · Solo en iCloud: ") + number(result->onlyInCloud)
                                 : QString());
    });
    QCoro::Task<> end = _showEnd(*result, targetFolder);
    co_await std::move(end);
}

void AssetsScreen::_showProgress() {
    // Progress that arrives after the end must not overwrite the final status.
    if (!exporting())
        return;
    const ExportProgress& progress = _run->lastProgress();
    _redraw([&] {
        _status = QStringLiteral("Archivo ") + number(progress.processed) + QStringLiteral(" de ") +
                  number(progress.total) + QStringLiteral(" · Listos ") + number(_run->ready()) +
                  QStringLiteral(" de ") + number(progress.total);
    });
}

// Both arguments are taken by value, so the coroutine keeps its own copies while the dialog is
// open.
QCoro::Task<> AssetsScreen::_showEnd(ExportResult result, QString targetFolder) {
    if (!_ui)
        co_return;
    const QPointer<UserInterface> ui = _ui;
    const QString accept = QStringLiteral("Aceptar");
    // This reference is used only before the await; afterwards the screen and its run may be gone.
    const RunTracker& run = *_run;
    QString title;
    QString text;
    QString details;
    // The unplug comes before the cancel for the same reason as in the status. Errors are listed
    // only for a run that was not cancelled.
    if (_stoppedByUnplug) {
        title = QStringLiteral("Transferencia detenida");
        text = QStringLiteral("El iPhone se desconectó durante la transferencia.\n\n") + _resumeText() +
               QStringLiteral("\n\n") + run.countLines(QStringLiteral("Nuevos transferidos: "));
    } else if (result.cancelled) {
        title = QStringLiteral("Transferencia cancelada");
        text = run.countLines(QStringLiteral("Nuevos transferidos: ")) + QStringLiteral("\nTotal listos: ") +
               run.readyText() + _cancelledClosingText();
    } else if (result.failed == 0) {
        title = QStringLiteral("Exportación terminada");
        text = QStringLiteral("Quedaron listos ") + run.readyText() + QStringLiteral(" elementos") +
               run.notReadyReasons() + QStringLiteral(".\n") + run.countLines(QStringLiteral("Nuevos: ")) +
               QStringLiteral("\n\nDestino:\n") + targetFolder;
    } else {
        title = QStringLiteral("Exportación terminada con errores");
        text = QStringLiteral("Total: ") + number(result.total) + QLatin1Char('\n') +
               run.countLines(QStringLiteral("Nuevos: ")) + QStringLiteral("\nFallidos: ") +
               number(result.failed) + QStringLiteral("\n\nErrores:\n") +
               readable_failure::errorLines(result.errors, targetFolder);
        // The same entries are read a second time for the tool's words. "a.jpg: Error descargando
        // /DCIM/a.jpg: Read error" gives "a.jpg: se perdió la conexión con el iPhone" in the text
        // and "a.jpg: Read error" here.
        details = readable_failure::errorDetails(result.errors, targetFolder);
    }
    QCoro::Task<> dialog = ui->showMessage(title, text, accept, false, targetFolder, details);
    co_await std::move(dialog);
}

void AssetsScreen::_vigilarConexion() {
    if (!_watch)
        return;
    const bool attached = _watch->isAttached(_udid);
    // Only a change against _connected counts, so repeated checks with the same answer leave the
    // status alone.
    if (!attached && _connected) {
        _connected = false;
        if (exporting()) {
            // Set before the stop is requested, so that the end of the run already finds its
            // cause.
            _stoppedByUnplug = true;
            _run->requestStop();
        }
        _redraw([&] {
            _status = exporting() ? QStringLiteral("iPhone desconectado. Terminando el archivo actual...")
                                  : QStringLiteral("iPhone desconectado.");
        });
    } else if (attached && !_connected) {
        // Nothing restarts by itself when the iPhone returns; the export goes on only after a
        // press.
        _redraw([&] {
            _connected = true;
            _status = resumable() ? QStringLiteral("iPhone conectado nuevamente. Pulsa «Continuar "
                                                   "exportación» para copiar lo que falta.")
                                  : QStringLiteral("iPhone conectado nuevamente.");
        });
    }
}

QString AssetsScreen::_resumeText() const {
    // There is no run before the first export, and the count is then given as 0.
    const QString ready = _run ? _run->readyText() : QString::number(0);
    return QStringLiteral("Se copiaron ") + ready +
           QStringLiteral(". Conecta el iPhone y pulsa de nuevo para continuar.");
}

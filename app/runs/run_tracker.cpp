#include "run_tracker.h"

#include "library_extras_summary.h"
#include "running_exports.h"

RunTracker::RunTracker(Kind kind, QStringList titles, QString destination, QString device,
                       RunningExports* runs, QObject* parent)
    : QObject(parent), _kind(kind), _titles(std::move(titles)), _destination(std::move(destination)),
      _device(std::move(device)), _runs(runs) {}

RunTracker::~RunTracker() {
    _unlist();
}

double RunTracker::fraction() const {
    // Items kept only in iCloud are dealt with too, though never ready.
    return _counts.total == 0 ? 0.0 : double(_counts.ready() + _counts.onlyInCloud) / double(_counts.total);
}

void RunTracker::start(int total) {
    if (_running)
        return;
    _running = true;
    _stop->requested = false;
    _counts = Counts{};
    _counts.total = total;
    _partStart = _counts;
    _lastProgress = ExportProgress{};
    _ending = NotEnded;
    _failure.clear();
    _errors.clear();
    // Listed while it runs, so that closing the window lets it finish its file first.
    if (_runs) {
        _listed = true;
        _runs->_add(this);
    }
    emit started();
}

void RunTracker::requestStop() {
    if (!_running || _stop->requested)
        return;
    _stop->requested = true;
    emit stopping();
}

void RunTracker::leaveScreen() {
    if (_running)
        emit leftScreen();
}

std::function<bool()> RunTracker::stopQuestion() const {
    return [stop = _stop] { return stop->requested; };
}

std::function<void(const ExportProgress&)> RunTracker::progressReceiver() {
    return [self = QPointer<RunTracker>(this)](const ExportProgress& progress) {
        if (!self)
            return;
        self->_lastProgress = progress;
        self->_progressRedraws.changed();
    };
}

void RunTracker::_showProgress() {
    const ExportProgress& progress = _lastProgress;
    _counts.copied = _partStart.copied + progress.exported;
    _counts.existing = _partStart.existing + progress.skipped;
    _counts.converted = _partStart.converted + progress.converted;
    _counts.existingJpg = _partStart.existingJpg + progress.existingJpg;
    _counts.onlyInCloud = _partStart.onlyInCloud + progress.onlyInCloud;
    _counts.liveVideos = _partStart.liveVideos + progress.liveVideos;
    _counts.edits = _partStart.edits + progress.edits;
    emit progressChanged();
}

void RunTracker::partEnded(const ExportResult& result, const QString& errorPrefix) {
    for (const QString& error : result.errors)
        _errors << errorPrefix + error;
    _progressRedraws.flush();
    _counts.copied = _partStart.copied + result.exported;
    _counts.existing = _partStart.existing + result.skipped;
    _counts.converted = _partStart.converted + result.converted;
    _counts.existingJpg = _partStart.existingJpg + result.existingJpg;
    _counts.failed = _partStart.failed + result.failed;
    _counts.onlyInCloud = _partStart.onlyInCloud + result.onlyInCloud;
    _counts.liveVideos = _partStart.liveVideos + result.liveVideos;
    _counts.edits = _partStart.edits + result.edits;
    _counts.keptInPlace = _partStart.keptInPlace + result.keptInPlace;
    _partStart = _counts;
    emit progressChanged();
}

void RunTracker::end(Ending ending, const QString& failure) {
    if (!_running)
        return;
    // The counts reached until the end.
    _progressRedraws.flush();
    _running = false;
    _failure = failure;
    _ending = failure.isEmpty() ? ending : Failed;
    _unlist();
    emit ended();
}

void RunTracker::endWith(const ExportResult& result) {
    partEnded(result);
    if (result.cancelled)
        end(Cancelled);
    else
        end(result.failed > 0 ? FinishedWithErrors : Finished);
}

void RunTracker::_unlist() {
    if (!_listed)
        return;
    _listed = false;
    if (_runs)
        _runs->_remove(this, _ending != NotEnded);
}

QString RunTracker::readyText() const {
    return QString::number(_counts.ready()) + QStringLiteral(" de ") + QString::number(_counts.total);
}

QString RunTracker::notReadyReasons() const {
    QStringList reasons;
    if (_counts.onlyInCloud > 0)
        reasons << QString::number(_counts.onlyInCloud) + QStringLiteral(" solo en iCloud");
    if (_counts.failed > 0)
        reasons << QString::number(_counts.failed) + QStringLiteral(" con error");
    if (reasons.isEmpty())
        return QString();
    return QStringLiteral(" (") + reasons.join(QStringLiteral(" · ")) + QLatin1Char(')');
}

QString RunTracker::countLines(const QString& copiedLabel) const {
    return copiedLabel + QString::number(_counts.copied) + QStringLiteral("\nConvertidos a JPG: ") +
           QString::number(_counts.converted) + QStringLiteral("\nYa existentes: ") +
           QString::number(_counts.existing) + QStringLiteral("\nJPG ya existentes: ") +
           QString::number(_counts.existingJpg) +
           libraryExtrasSummary(_counts.liveVideos, _counts.edits, _counts.onlyInCloud, _counts.keptInPlace);
}

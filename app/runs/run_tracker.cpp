/*
 * Keeps the state of one export run and announces its changes by signals. start resets everything;
 * each progress report is stored and reaches the counts through the throttled _showProgress;
 * partEnded then replaces these provisional sums with the part's result, and end fixes the ending.
 * The counts are always rebuilt from _partStart, the sums of the finished parts, so repeated
 * reports of one part are not added up. The engine gets only two callables, one reading the shared
 * stop flag and one delivering progress.
 */
#include "run_tracker.h"

#include "library_extras_summary.h"

#include <QPointer>

namespace {

// The sums of the parts before, with what the part under way tells of its items: a progress
// report so far, or its result at its end.
template <typename Part> RunTracker::Counts withPart(RunTracker::Counts sums, const Part& part) {
    // The part's numbers are running totals, not steps: with 10 copied before, reports of 1, 2 and
    // 3 give 11, 12 and 13.
    sums.copied += part.exported;
    sums.existing += part.skipped;
    sums.converted += part.converted;
    sums.existingJpg += part.existingJpg;
    sums.onlyInCloud += part.onlyInCloud;
    sums.liveVideos += part.liveVideos;
    sums.edits += part.edits;
    return sums;
}

} // namespace

RunTracker::RunTracker(Kind kind, QStringList titles, QString destination, QString device, QObject* parent)
    : QObject(parent), _kind(kind), _titles(std::move(titles)), _destination(std::move(destination)),
      _device(std::move(device)) {}

// With 5 ready and 2 only in iCloud out of 10 the result is 0.7. A total of 0 gives 0.0 instead of
// a division by zero.
double RunTracker::fraction() const {
    // Items kept only in iCloud are dealt with too, though never ready.
    return _counts.total == 0 ? 0.0 : double(_counts.ready() + _counts.onlyInCloud) / double(_counts.total);
}

void RunTracker::start(int total) {
    if (_running)
        return;
    _running = true;
    // The flag is reset in place, not replaced, so stop questions handed out earlier keep reading
    // the current one.
    _stop->requested = false;
    _counts = Counts{};
    _counts.total = total;
    // Also carries the total, which withPart passes on unchanged.
    _partStart = _counts;
    _lastProgress = ExportProgress{};
    _ending = NotEnded;
    _failure.clear();
    _errors.clear();
    emit started();
}

void RunTracker::requestStop() {
    if (!_running || _stop->requested)
        return;
    // Set before the signal, so listeners of stopping already read stopRequested as true.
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
    // Failures and items kept in place are counted at the part's end only.
    _counts = withPart(_partStart, _lastProgress);
    emit progressChanged();
}

void RunTracker::partEnded(const ExportResult& result, const QString& errorPrefix) {
    for (const QString& error : result.errors)
        _errors << errorPrefix + error;
    // A report still waiting must be drawn before _partStart moves on. Drawn later, it would be
    // added to sums that already hold this part: 3 copied items would show as 6.
    _progressRedraws.flush();
    _counts = withPart(_partStart, result);
    _counts.failed = _partStart.failed + result.failed;
    _counts.keptInPlace = _partStart.keptInPlace + result.keptInPlace;
    _partStart = _counts;
    emit progressChanged();
}

void RunTracker::end(Ending ending, const QString& failure) {
    if (!_running)
        return;
    // The counts reached until the end.
    _progressRedraws.flush();
    // Running state, failure and ending are all set before ended is emitted, because listeners
    // read them during the signal.
    _running = false;
    _failure = failure;
    // A failure text outranks the ending passed in.
    _ending = failure.isEmpty() ? ending : Failed;
    emit ended();
}

void RunTracker::endWith(const ExportResult& result) {
    partEnded(result);
    // A cancelled result counts as Cancelled even when some of its items failed.
    if (result.cancelled)
        end(Cancelled);
    else
        end(result.failed > 0 ? FinishedWithErrors : Finished);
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

/*
 * Keeps one entry per run id and folds them after each event into a single state and mean
 * fraction, calling back only when the result differs from the last one shown.
 */
#include "runs_under_way.h"

#include <algorithm>

RunsUnderWay::RunsUnderWay(std::function<void(const DesktopProgress&)> show) : _show(std::move(show)) {}

void RunsUnderWay::runStarted(const TransferStart& start) {
    _runs.insert(start.id, {});
    _update();
}

void RunsUnderWay::runProgressed(const QString& id, double fraction) {
    const auto run = _runs.find(id);
    if (run == _runs.end())
        return;
    run->fraction = std::clamp(fraction, 0.0, 1.0);
    _update();
}

void RunsUnderWay::runStopping(const QString& id) {
    const auto run = _runs.find(id);
    if (run == _runs.end())
        return;
    run->stopping = true;
    _update();
}

void RunsUnderWay::runEnded(const TransferStart& start, const TransferOutcome& outcome) {
    if (!_runs.remove(start.id))
        return;
    // A run cancelled by the user did what was asked; errors and failures are worth a look.
    const bool failed = outcome.end == TransferEnd::FinishedWithErrors || outcome.end == TransferEnd::Stopped;
    _update(failed);
}

void RunsUnderWay::_update(bool failed) {
    DesktopProgress next;
    // A failure shows only when it ends the last run; while others go on, failed is ignored.
    if (_runs.isEmpty()) {
        next.state = failed ? DesktopProgress::Error : DesktopProgress::None;
        next.fraction = failed ? 1.0 : 0.0;
    } else {
        double sum = 0;
        bool allStopping = true;
        for (const Run& run : std::as_const(_runs)) {
            sum += run.fraction;
            allStopping = allStopping && run.stopping;
        }
        next.state = allStopping ? DesktopProgress::Stopping : DesktopProgress::Normal;
        // Runs weigh the same whatever their size: two at 0.5 and 1.0 give 0.75. A run that ends
        // leaves the mean, so the fraction can fall.
        next.fraction = sum / double(_runs.size());
    }
    if (next == _shown)
        return;
    _shown = next;
    _show(_shown);
}

#include "running_exports.h"

#include "run_tracker.h"

void RunningExports::stopAll() {
    // A stop may end a run at once and so change the list.
    const QList<RunTracker*> runs = _runs;
    for (RunTracker* run : runs)
        if (_runs.contains(run))
            run->requestStop();
}

void RunningExports::_add(RunTracker* run) {
    _runs << run;
    emit countChanged();
    emit runStarted(run);
}

void RunningExports::_remove(RunTracker* run, bool ended) {
    if (!_runs.removeOne(run))
        return;
    if (ended)
        emit runEnded(run);
    emit countChanged();
}

#include "running_exports.h"

void RunningExports::listWhileRunning(RunTracker* run) {
    connect(run, &RunTracker::started, this, [this, run] { _add(run); });
    connect(run, &RunTracker::ended, this, [this, run] { _remove(run, true); });
    // Only the address is used: the tracker is already gone.
    connect(run, &QObject::destroyed, this, [this, run] { _remove(run, false); });
}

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

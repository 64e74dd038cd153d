#pragma once
// Hands every export run of the window, as RunningExports reports it, to the run followers (the
// history, the sleep inhibit, the progress outside the window, the notice at the end) as plain
// calls: its start with what it exports where, its progress, its stop request, and its end with
// its counts, errors and how it ended.

#include "app_export.h"
#include "run_follower.h"

#include <QHash>
#include <QObject>

class RunningExports;
class RunTracker;

class KELLORA_APP_EXPORT RunFollowing : public QObject {
public:
    RunFollowing(RunningExports* runs, RunFollower& followers, QObject* parent = nullptr);

    // What a run's tracker tells of its end.
    static TransferOutcome outcomeOf(const RunTracker& run);

private:
    struct Followed {
        TransferStart start;
        QMetaObject::Connection progress;
        QMetaObject::Connection stopping;
        QMetaObject::Connection gone;
    };

    void _started(RunTracker* run);
    void _ended(RunTracker* run, const TransferOutcome& outcome);

    RunFollower& _followers;
    QHash<RunTracker*, Followed> _runs;
};

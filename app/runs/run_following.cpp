/*
 * Turns the signals of RunningExports and of each RunTracker into plain calls on the run
 * followers. A start creates a Followed entry with a new id, keyed by the tracker's address, and
 * connects to the tracker; progress and stop requests are then passed on under that id. Both ways
 * a run can finish, runEnded and the tracker's destruction, lead to _ended, which removes the
 * entry first, so the followers hear one end per start.
 */
#include "run_following.h"

#include "run_tracker.h"
#include "running_exports.h"

#include <array>

namespace {

// The counts of a run as the history keeps them; a new count of the tracker needs one line here.
struct CountOfRun {
    const char* key;
    // A pointer to member lets outcomeOf read every count in one loop: with copied at 12, the
    // first entry gives the pair "exported", 12.
    int RunTracker::Counts::*member;
};
const std::array countsOfRun{
    CountOfRun{"exported", &RunTracker::Counts::copied},
    CountOfRun{"skipped", &RunTracker::Counts::existing},
    CountOfRun{"converted", &RunTracker::Counts::converted},
    CountOfRun{"existingJpg", &RunTracker::Counts::existingJpg},
    CountOfRun{"failed", &RunTracker::Counts::failed},
    CountOfRun{"edits", &RunTracker::Counts::edits},
};

// AlbumScreen and KeepingAlbums keep their own kind; CollectionScreen, like a value outside the
// enum, ends up as Collection.
TransferKind kindOf(RunTracker::Kind kind) {
    switch (kind) {
    case RunTracker::KeepingAlbums:
        return TransferKind::KeepAlbums;
    case RunTracker::AlbumScreen:
        return TransferKind::AlbumScreen;
    case RunTracker::CollectionScreen:
        break;
    }
    return TransferKind::Collection;
}

// A tracker without an ending maps to Interrupted, the same end that _started reports for a
// tracker destroyed during its run.
TransferEnd endOf(RunTracker::Ending ending) {
    switch (ending) {
    case RunTracker::Finished:
        return TransferEnd::Finished;
    case RunTracker::FinishedWithErrors:
        return TransferEnd::FinishedWithErrors;
    case RunTracker::Cancelled:
        return TransferEnd::Cancelled;
    case RunTracker::Failed:
        return TransferEnd::Stopped;
    case RunTracker::NotEnded:
        break;
    }
    return TransferEnd::Interrupted;
}

} // namespace

RunFollowing::RunFollowing(RunningExports* runs, RunFollower& followers, QObject* parent)
    : QObject(parent), _followers(followers) {
    connect(runs, &RunningExports::runStarted, this, &RunFollowing::_started);
    connect(runs, &RunningExports::runEnded, this, [this](RunTracker* run) { _ended(run, outcomeOf(*run)); });
}

TransferOutcome RunFollowing::outcomeOf(const RunTracker& run) {
    TransferOutcome outcome;
    outcome.endedAt = QDateTime::currentDateTimeUtc();
    outcome.end = endOf(run.ending());
    outcome.reason = run.failure();
    for (const CountOfRun& count : countsOfRun)
        outcome.counts.append({QString::fromLatin1(count.key), run.counts().*count.member});
    outcome.errors = run.errors();
    return outcome;
}

void RunFollowing::_started(RunTracker* run) {
    Followed followed;
    followed.start = {transfer_record::newId(), QDateTime::currentDateTimeUtc(),
                      kindOf(run->kind()),      run->titles(),
                      run->destination(),       run->device()};
    // A collection run is recorded without album titles, even if its tracker carries some.
    if (followed.start.kind == TransferKind::Collection)
        followed.start.albumTitles.clear();
    const QString id = followed.start.id;
    followed.progress = connect(run, &RunTracker::progressChanged, this,
                                [this, run, id] { _followers.runProgressed(id, run->fraction()); });
    followed.stopping = connect(run, &RunTracker::stopping, this, [this, id] { _followers.runStopping(id); });
    // A run dropped while it runs ends without an ending; it still ends here.
    followed.gone = connect(run, &QObject::destroyed, this, [this, run] {
        TransferOutcome outcome;
        outcome.endedAt = QDateTime::currentDateTimeUtc();
        outcome.end = TransferEnd::Interrupted;
        // RunningExports emits no runEnded for a destroyed tracker, so this is the only path to an
        // end here. The outcome holds just the time and the end, because the tracker's counts can
        // no longer be read.
        _ended(run, outcome);
    });
    // Stored before the followers are told, so that an end arriving during runStarted already
    // finds its entry.
    _runs.insert(run, followed);
    _followers.runStarted(followed.start);
}

void RunFollowing::_ended(RunTracker* run, const TransferOutcome& outcome) {
    const auto found = _runs.find(run);
    if (found == _runs.end())
        return;
    // A copy, since erase destroys the entry while its connections and start are still needed
    // below.
    const Followed followed = *found;
    _runs.erase(found);
    // A tracker can be started again; connections left from this run would go on reporting under
    // its old id.
    disconnect(followed.progress);
    disconnect(followed.stopping);
    disconnect(followed.gone);
    _followers.runEnded(followed.start, outcome);
}

/*
 * Passes each run event synchronously to every follower in turn, so a slow one delays those added
 * after it and an exception keeps the event from them.
 */
#include "run_followers.h"

void RunFollowers::runStarted(const TransferStart& start) {
    for (const auto& follower : _followers)
        follower->runStarted(start);
}

void RunFollowers::runProgressed(const QString& id, double fraction) {
    for (const auto& follower : _followers)
        follower->runProgressed(id, fraction);
}

void RunFollowers::runStopping(const QString& id) {
    for (const auto& follower : _followers)
        follower->runStopping(id);
}

void RunFollowers::runEnded(const TransferStart& start, const TransferOutcome& outcome) {
    for (const auto& follower : _followers)
        follower->runEnded(start, outcome);
}

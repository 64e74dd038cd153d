#pragma once
// Writes every run of the window into the transfer history: its start when it starts, its end
// when it ends. A history that cannot be written never disturbs the run; the failure is logged.

#include "run_follower.h"
#include "transfer_history.h"

#include <functional>

class HistoryRecorder : public RunFollower {
public:
    // recorded: called after each start or end was written (the history page reads it again).
    HistoryRecorder(TransferHistory& history, std::function<void()> recorded);

    void runStarted(const TransferStart& start) override;
    void runProgressed(const QString&, double) override {}
    void runStopping(const QString&) override {}
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override;

private:
    TransferHistory& _history;
    std::function<void()> _recorded;
};

#pragma once
// Something that follows every export run of the window (the history, the sleep inhibit, the
// progress outside the window, the notice at the end): told when each run starts, progresses, is
// asked to stop and ends. Calls for one run come in that order; several runs may overlap.

#include "transfer_record.h"

#include <QString>

class RunFollower {
public:
    virtual ~RunFollower() = default;

    virtual void runStarted(const TransferStart& start) = 0;
    // fraction: the share of the run's items dealt with, 0 to 1.
    virtual void runProgressed(const QString& id, double fraction) = 0;
    virtual void runStopping(const QString& id) = 0;
    virtual void runEnded(const TransferStart& start, const TransferOutcome& outcome) = 0;
};

#pragma once
// Tells the user how a run ended when the window is not in front: a desktop notification with the
// run's end, what it exported where, and its counts. Nothing when the window is in front, where
// the run's own dialog says it.

#include "run_follower.h"

#include <functional>

struct EndNotice {
    QString title; // "Transferencia terminada", ...
    QString text;

    bool operator==(const EndNotice&) const = default;
};

class RunEndNotice : public RunFollower {
public:
    // windowInFront: asked at each run's end; notify: shows the notice on the desktop.
    RunEndNotice(std::function<bool()> windowInFront, std::function<void(const EndNotice&)> notify);

    void runStarted(const TransferStart&) override {}
    void runProgressed(const QString&, double) override {}
    void runStopping(const QString&) override {}
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override;

    // What the notice of a run's end says.
    static EndNotice noticeFor(const TransferStart& start, const TransferOutcome& outcome);

private:
    std::function<bool()> _windowInFront;
    std::function<void(const EndNotice&)> _notify;
};

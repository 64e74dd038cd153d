#pragma once
// What the desktop shows of the export runs under way as one: whether any runs, their combined
// progress, whether they are stopping, and a failure that ended the last of them. The progress
// outside the window (taskbar button, launcher entry) and the sleep inhibit are drawn from it.

#include "run_follower.h"

#include <QHash>
#include <functional>

struct DesktopProgress {
    enum State {
        None,     // nothing to show
        Normal,   // runs under way
        Stopping, // every run under way was asked to stop
        Error,    // the last run ended on a failure; shown until the next run starts
    };
    State state = None;
    double fraction = 0; // the items dealt with over all runs under way, 0 to 1

    bool operator==(const DesktopProgress&) const = default;
};

class RunsUnderWay : public RunFollower {
public:
    // show is called whenever what is shown changes.
    explicit RunsUnderWay(std::function<void(const DesktopProgress&)> show);

    void runStarted(const TransferStart& start) override;
    void runProgressed(const QString& id, double fraction) override;
    void runStopping(const QString& id) override;
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override;

    const DesktopProgress& progress() const { return _shown; }

private:
    struct Run {
        double fraction = 0;
        bool stopping = false;
    };
    void _update(bool failed = false);

    std::function<void(const DesktopProgress&)> _show;
    QHash<QString, Run> _runs;
    DesktopProgress _shown;
};

#pragma once
// Every follower of the window's export runs, told in the order they were added.

#include "run_follower.h"

#include <memory>
#include <vector>

class RunFollowers : public RunFollower {
public:
    void add(std::unique_ptr<RunFollower> follower) { _followers.push_back(std::move(follower)); }

    void runStarted(const TransferStart& start) override;
    void runProgressed(const QString& id, double fraction) override;
    void runStopping(const QString& id) override;
    void runEnded(const TransferStart& start, const TransferOutcome& outcome) override;

private:
    std::vector<std::unique_ptr<RunFollower>> _followers;
};

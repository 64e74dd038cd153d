// The pool the export hands its conversions to: at most its capacity runs at once, the others wait
// in the order they came, and the files waiting on disk stay within their count and byte bounds.

#include "conversion_pool.h"

#include <coroutine>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Jobs that run until the test lets them end.
class HeldJobs {
public:
    ConversionPool::Job job(int id) {
        return [this, id] { return run(this, id); };
    }
    void end(int id) {
        const std::coroutine_handle<> held = _held.at(id);
        _held.erase(id);
        held.resume();
    }
    const std::vector<int>& started() const { return _started; }

private:
    struct Hold {
        HeldJobs* jobs;
        int id;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { jobs->_held[id] = handle; }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<> run(HeldJobs* jobs, int id) {
        jobs->_started.push_back(id);
        co_await Hold{jobs, id};
    }

    std::vector<int> _started;
    std::map<int, std::coroutine_handle<>> _held;
};

} // namespace

TEST(ConversionPool, RunsAtMostItsCapacityAndBoundsTheFilesWaiting) {
    HeldJobs jobs;
    ConversionPool pool(2, 2, 100);
    pool.add(jobs.job(1), 10);
    pool.add(jobs.job(2), 10);
    EXPECT_TRUE(pool.hasRoom());
    pool.add(jobs.job(3), 10);
    pool.add(jobs.job(4), 10);
    // Two converting, two waiting: no third file may wait.
    EXPECT_EQ(jobs.started(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(pool.hasRoom());

    // An ending job hands its slot to the first one waiting.
    jobs.end(2);
    EXPECT_EQ(jobs.started(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(pool.hasRoom());

    // A large file alone fills the byte bound; one file is always let in.
    pool.add(jobs.job(5), 500);
    EXPECT_FALSE(pool.hasRoom());
    jobs.end(1);
    EXPECT_EQ(jobs.started(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(pool.hasRoom());
    jobs.end(3);
    EXPECT_EQ(jobs.started(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(pool.hasRoom());
    EXPECT_FALSE(pool.idle());
    jobs.end(4);
    jobs.end(5);
    EXPECT_TRUE(pool.idle());
}

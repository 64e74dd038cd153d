#pragma once
// Lets asynchronous operations on one object run one at a time, in the order they asked: an
// operation awaits its turn and holds it until the Turn it got goes away. Meant for the UI thread,
// where coroutines interleave at every wait.

#include <coroutine>
#include <deque>
#include <memory>

class TurnQueue {
    struct State : std::enable_shared_from_this<State> {
        bool taken = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

public:
    // Held for the length of one operation; handing it on wakes the next waiter, never inline.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<State> state) : _state(std::move(state)) {}
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn();

    private:
        std::shared_ptr<State> _state;
    };

    // Trivially destructible, so that it is safe as a temporary inside a co_await expression.
    class Awaiter {
    public:
        explicit Awaiter(State* state) : _state(state) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { _state->waiting.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(_state->shared_from_this()); }

    private:
        State* _state;
    };

    // co_await queue.next() answers a Turn once every earlier holder has let go of theirs.
    Awaiter next() const { return Awaiter(_state.get()); }

private:
    // Shared with the turns, so that a turn outliving its queue still lets go safely.
    std::shared_ptr<State> _state = std::make_shared<State>();
};

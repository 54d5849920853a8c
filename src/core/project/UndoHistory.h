#pragma once
// A bounded undo and redo history of whole edit states. The owner records the state from
// before each change; undo and redo hand back the state to show and keep the current one.
// A plain value: copying it copies both lists.
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrine {

template <typename State>
class UndoHistory {
public:
    // `limit`: the most states `past` keeps after a recording.
    explicit UndoHistory(int limit) : limit_(limit)
    {
        if (limit < 0)
            throw std::invalid_argument("undo history limit must not be negative");
    }

    const std::vector<State>& past() const { return past_; }     // oldest first
    const std::vector<State>& future() const { return future_; } // most recently undone last
    int limit() const { return limit_; }
    bool canUndo() const { return !past_.empty(); }
    bool canRedo() const { return !future_.empty(); }

    // Remembers the state from before a change. Recording the newest past state again
    // changes nothing at all, not even the redo list.
    void record(const State& state)
    {
        if (!past_.empty() && past_.back() == state)
            return;
        past_.push_back(state);
        if (past_.size() > std::size_t(limit_))
            past_.erase(past_.begin(), past_.begin() + std::ptrdiff_t(past_.size() - std::size_t(limit_)));
        future_.clear();
    }

    // The state to go back to, or nothing; `current` becomes redoable.
    std::optional<State> undo(const State& current)
    {
        if (past_.empty())
            return std::nullopt;
        std::optional<State> state = std::move(past_.back());
        past_.pop_back();
        future_.push_back(current);
        return state;
    }

    // The state to go forward to, or nothing; `current` becomes undoable again. Only what an
    // undo took comes back this way, so `past` never outgrows the limit.
    std::optional<State> redo(const State& current)
    {
        if (future_.empty())
            return std::nullopt;
        std::optional<State> state = std::move(future_.back());
        future_.pop_back();
        past_.push_back(current);
        return state;
    }

    friend bool operator==(const UndoHistory&, const UndoHistory&) = default;

private:
    std::vector<State> past_;
    std::vector<State> future_;
    int limit_;
};

} // namespace kestrine

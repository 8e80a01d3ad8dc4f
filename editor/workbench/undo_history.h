// Undo and redo for the editors of one key: the states before each change, many steps deep.
//
// The pictogram editor and the key-string editor keep one history while the user stays on a key;
// stepping to another key starts a new one, so undo never reaches into another key's work.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace glyph::editor {

template <typename State>
class UndoHistory {
public:
    // Steps kept; older ones are forgotten.
    static constexpr std::size_t kDepth = 200;

    // A change was made; `before` is the state it replaced. A new change ends what could be redone.
    void record(State before) {
        undo_.push_back(std::move(before));
        if (undo_.size() > kDepth) undo_.pop_front();
        redo_.clear();
    }
    // The state to go back to, if any; `current` can then be redone.
    std::optional<State> undo(State current) { return step(undo_, redo_, std::move(current)); }
    // The state undone last, if any; `current` can then be undone again.
    std::optional<State> redo(State current) { return step(redo_, undo_, std::move(current)); }
    void clear() {
        undo_.clear();
        redo_.clear();
    }

private:
    static std::optional<State> step(std::deque<State>& from, std::deque<State>& to, State current) {
        if (from.empty()) return std::nullopt;
        State back = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(current));
        if (to.size() > kDepth) to.pop_front();
        return back;
    }

    std::deque<State> undo_, redo_;
};

// The keys that undo and redo in both editors: Ctrl-Z and Ctrl-Y (the character codes DOS reads for
// them); neither editor gives them another meaning.
namespace key {
constexpr int kUndo = 0x1A;
constexpr int kRedo = 0x19;
}  // namespace key

}  // namespace glyph::editor

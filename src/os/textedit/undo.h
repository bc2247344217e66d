// The undo and redo steps of a service: each step is the edits it made (in
// order) with the selection before and after it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace os::textedit {

struct Selection {
  uint32_t anchor = 0;
  uint32_t active = 0;
  uint32_t min() const { return anchor < active ? anchor : active; }
  uint32_t max() const { return anchor < active ? active : anchor; }
  bool empty() const { return anchor == active; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct Edit {
  uint32_t position = 0;
  std::u16string removed;
  std::u16string inserted;
};

// Typing and deleting by key merge into the open step of their kind.
enum class EditKind { typing, deleting, other };

struct UndoStep {
  std::vector<Edit> edits;
  Selection before;
  Selection after;
  EditKind kind = EditKind::other;
  bool open = false;
};

class UndoStack {
 public:
  void set_limit(uint32_t limit);
  uint32_t limit() const { return limit_; }
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  // Adds the edit to the open step of its kind, or as a new step (closing
  // the open one); drops the redo steps.
  void record(Edit edit, EditKind kind, Selection before, Selection after);
  // Ends the open typing step.
  void close_group();
  void clear();
  // The step to take back (moved to the redo steps), or none.
  bool pop_undo(UndoStep* step);
  bool pop_redo(UndoStep* step);
  void push_redo(UndoStep step);
  void push_undone(UndoStep step);

 private:
  void trim();

  uint32_t limit_ = 100;
  std::deque<UndoStep> undo_;
  std::vector<UndoStep> redo_;
};

}  // namespace os::textedit

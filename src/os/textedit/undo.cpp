/*
 * Undo steps run oldest first and are dropped from the front past the limit; redo steps are taken
 * last undone first. A popped step leaves its stack, so the caller must hand it to push_redo or
 * push_undone to keep it.
 */
#include "os/textedit/undo.h"

namespace os::textedit {

void UndoStack::set_limit(uint32_t limit) {
  limit_ = limit;
  trim();
}

void UndoStack::record(Edit edit, EditKind kind, Selection before, Selection after) {
  redo_.clear();
  if (limit_ == 0) return;
  if (kind != EditKind::other && !undo_.empty() && undo_.back().open && undo_.back().kind == kind) {
    undo_.back().edits.push_back(std::move(edit));
    // The step keeps the selection from before its first edit, so undoing a whole run returns
    // there.
    undo_.back().after = after;
    return;
  }
  close_group();
  UndoStep step;
  step.edits.push_back(std::move(edit));
  step.before = before;
  step.after = after;
  step.kind = kind;
  step.open = kind != EditKind::other;
  undo_.push_back(std::move(step));
  trim();
}

void UndoStack::close_group() {
  if (!undo_.empty()) undo_.back().open = false;
}

void UndoStack::clear() {
  undo_.clear();
  redo_.clear();
}

bool UndoStack::pop_undo(UndoStep* step) {
  if (undo_.empty()) return false;
  *step = std::move(undo_.back());
  undo_.pop_back();
  // A step put back later is closed, so new typing does not merge into it.
  step->open = false;
  return true;
}

bool UndoStack::pop_redo(UndoStep* step) {
  if (redo_.empty()) return false;
  *step = std::move(redo_.back());
  redo_.pop_back();
  return true;
}

void UndoStack::push_redo(UndoStep step) { redo_.push_back(std::move(step)); }

void UndoStack::push_undone(UndoStep step) {
  undo_.push_back(std::move(step));
  trim();
}

void UndoStack::trim() {
  while (undo_.size() > limit_) undo_.pop_front();
}

}  // namespace os::textedit

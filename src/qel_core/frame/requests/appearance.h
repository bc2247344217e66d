// The run queue's appearance and language records (kinds 46 to 51):
//
// - 46: the application's colour scheme (0 follows the system, 1 light, 2
//   dark). A new choice is told to the platform (node event 19), and the
//   scheme in force is worked out again: the classes that read it restyle
//   and the environment the components read carries it.
// - 47: the application's own theme tokens replace the base set; the
//   ambient tokens, the platform's copy and the class theme follow.
// - 48, 49: the application's translations, replaced or laid over the
//   current set; 50: the system's preferred languages, which the last
//   environment record takes and which apply with it after the next op
//   batch. When the language the application speaks changes as a result,
//   the standard menu labels and the menus (their key names) are rebuilt
//   and the text is measured again.
// - 51: a language to put first (or none), held until the script's next
//   turn has been applied; then it becomes the core's and the platform's
//   last environment record is applied again, so the preferred languages
//   are that tag followed by the system's others, at most 8.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/executor/task.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame {

// Carries out a record of kinds 46 to 51; false for any other record.
bool run_appearance_record(state::CoreState& core, executor::TaskRecord& record);

// Queues a record of one of these kinds on the core's executor and runs
// the run queue at once: what the core sets before anything of the
// application runs (the manifest's appearance, the UI sets' theme).
void request_now(state::CoreState& core, records::TaskKind kind, records::AppearanceRequest request);

// The step after each op batch (the script's turn applied): a held
// language override becomes the core's, and when one was taken or another
// record asked for it, the last environment record is applied again (the
// script hears it through `host` when there is one).
void apply_environment_again(state::ScriptDelivery* host, state::CoreState& core);

}  // namespace qel_core::frame

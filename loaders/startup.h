// What both loaders do before the first transfer: identify the keyboard through the identification
// table, ask DECKMIME's keyboards for their version, and initialise the keyboard (Num Lock, reset,
// layout selection).
#pragma once

#include <cstdint>
#include <string>

#include "loaders/board.h"
#include "loaders/loader_run.h"

namespace glyph::loaders {

// How often the acknowledgement request is repeated after the reset before the loader gives up; a
// keyboard that is not back by then will not come back, and a batch file must not hang.
constexpr int kResetAcknowledgementTries = 10;

// The identification table's column for a layout number: 1..4 give 0..3, 5..8 give 3, anything else 0.
int layout_group(int layout);

// Identifies the keyboard for `group`: the model code, or the refusal "Tastatur nicht programmierbar"
// and exit code 1 when there is none or it lies below '1'.
std::int16_t identify_keyboard(LoaderRun& run, int group);

// DECKMIME's version query: up to eight characters, empty when the keyboard does not answer.
std::string query_version(LoaderRun& run);
// Whether the version text names the variant with four numbered sets.
bool is_variant(std::string const& version, int group);

enum class ResetPart : std::uint8_t { Send, Skip };

// Num Lock on, optionally the reset and the wait for the keyboard to come back, then the layout
// selection when the model takes it; leaves command mode.
void initialise_keyboard(LoaderRun& run, ModelInfo const& model, ResetPart reset);

}  // namespace glyph::loaders

// The keyboard table of the main window and the rank step, as pure
// functions: keys 1..4 of the main row set the layer count; the columns
// Q/A, W/S, E/D, R/F step the candidate of layers 0..3 up and down.
#pragma once

#include <cstdint>

namespace tb::ui {

struct KeyCommand {
  enum Kind { kNone, kLayerCount, kStepLayer };
  Kind kind = kNone;
  unsigned value = 0;  // kLayerCount: selection 0..3; kStepLayer: layer 0..3
  bool up = false;     // kStepLayer: towards the next candidate

  friend bool operator==(const KeyCommand&, const KeyCommand&) = default;
};

// The command of a library key code. Letters arrive upper case whatever
// Shift or Caps Lock; keypad digits have other codes and map to nothing.
KeyCommand KeyCommandFor(int keyCode);

// A rank one step up or down, kept within 0..1067. A stored rank above 1067
// counts as 0, the rank the window shows for it.
uint16_t SteppedRank(uint16_t stored, bool up);

}  // namespace tb::ui

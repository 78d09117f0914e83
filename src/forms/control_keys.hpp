// A control's focus announcement, its per-frame key handling, and the feedback of check boxes,
// lists and progress bars.
#pragma once

#include "forms/control_fields.hpp"

namespace forms {

// Speaks the control as it takes the focus and marks it focused.
void focus(ControlFields& c, const ListView& list, Outside& out, bool interrupt_previous_speech,
           bool separate_attributes);

// One frame of keys for this control (the typed text of the frame included).
void check(ControlFields& c, ListView& list, Outside& out, const FrameKeys& keys);

void checkbox_toggle(ControlFields& c, Outside& out);

void speak_progress(ControlFields& c, Outside& out);
void speak_progress2(ControlFields& c, Outside& out, std::optional<bool> interrupt);
void beep_progress(ControlFields& c, Outside& out);
double progress_frequency(double progress);

}  // namespace forms

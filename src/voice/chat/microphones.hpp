// The microphone chosen in the settings, found again by its name.
//
// The microphone menu stores the device's PortAudio index in g.inputdevice and its name, byte
// for byte, in g.inputdevicename (voice_rules: stored_device_name). Indexes change when devices
// come and go, so the name decides: the input device that bears it now, or the system's default
// (-1) when none does. Without a stored name the index is used as it is.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace voice {

// The bytes of a device's name from its record (get_device_info_by_index): "raw_name" when the
// record has it, otherwise its "name" as UTF-8.
std::string device_raw_name(pybind11::handle info);

// The index to open for the chosen microphone through the audio-library instance `pa`; may
// raise where g.inputdevice cannot be read. Sets g.inputdevice to the index found by name.
pybind11::object chosen_microphone(pybind11::handle pa);

}  // namespace voice

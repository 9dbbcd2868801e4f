#pragma once
// The PulseAudio backend (also serves PipeWire through pipewire-pulse): the monitor source of
// the default sink records what the computer plays, the default source is the microphone, and
// each device's own sample spec is its default configuration.

#include <memory>

#include "platform/audio.h"

namespace quillary {

std::shared_ptr<AudioHost> make_pulse_audio_host();

}  // namespace quillary

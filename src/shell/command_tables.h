#pragma once
// Each subsystem's own list of commands. The dispatcher joins them into one table.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> shell_commands();     // hotkeys and restart
std::vector<Command> notebook_commands();  // notes, spaces, threads, search
std::vector<Command> capture_commands();   // start_capture, stop_capture, speech_setup_status
std::vector<Command> service_commands();   // sign-in, accounts and the online features
std::vector<Command> demo_commands();      // enter_demo, seed_demo_note, leave_demo

}  // namespace quillary

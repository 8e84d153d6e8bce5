/*
 * Switches a caller passes by value when starting a job, all off by default.
 */
#pragma once

namespace marlin::updater {

struct JobOptions { bool full = false; bool game_running = false; bool launch_check = false; bool require_files = false; bool assess_only = false; };

}  // namespace marlin::updater

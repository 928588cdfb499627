// The window's helper processes end with the program, however the program ends.
//
// WebKit runs the page in a web process and the network in a network process, children of the
// program. Each ends by itself when its connection to the program closes, but only once its
// main thread comes round to it: behind a page task that runs for minutes (a long list being
// drawn) a web process of several gigabytes stayed for as long, and WebKit's own fallback ends
// it only seconds later, by aborting it. So a watchdog process, forked first thing in `main`
// while the program still has one thread, waits on a pipe whose write end only the program
// holds: the program's end, a kill -9 included, closes it. The watchdog then kills every WebKit
// helper that carries the program's mark, and exits. The mark is an environment variable of
// the program, set before any helper starts: the helpers inherit it, and a process that does
// not descend from this run of the program cannot have it (it holds the program's id and a
// random number). While the program runs, the watchdog sleeps in a read: it costs nothing.
//
// Threads: `start_process_watchdog` only while the process has a single thread (it forks and
// sets an environment variable); the rest from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaul {

// The environment variable that marks the program's descendants.
inline constexpr std::string_view kProgramMarkVariable = "REELHAUL_PROGRAM_MARK";
// The start of the process names (as the kernel keeps them) of WebKit's helpers.
inline constexpr std::string_view kHelperNamePrefix = "WebKit";

// Marks the program and forks its watchdog; false when it could not be started (the program
// runs on without it). Call before anything else in `main`.
[[nodiscard]] bool start_process_watchdog();

// The processes under `proc` whose name begins with `name_prefix` and whose environment holds
// the entry `mark` ("NAME=VALUE") exactly.
[[nodiscard]] std::vector<pid_t> marked_processes(std::string_view mark,
                                                  std::string_view name_prefix,
                                                  const std::filesystem::path& proc = "/proc");

// Kills the processes `marked_processes` finds, each one checked again through a handle on
// that very process, so that an id given meanwhile to another process is never signalled.
// Answers how many were killed.
std::size_t kill_marked_processes(std::string_view mark, std::string_view name_prefix);

}  // namespace reelhaul

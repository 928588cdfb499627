// How often WebKit's allocator gives freed memory back to the system, in the program and in
// its web process.
//
// While an upload runs, the window paints a few frames a second, each a third of a second
// after the one before. WebKit's allocator returns the pages a frame freed once they have
// lain unused for 0.3 s, looking every 0.1 s, so each frame's memory was handed back just
// before the next frame took it again: the returns (with their flushes of every core's page
// tables), the scavenger's waking ten times a second and the faults that brought the pages
// back were about a quarter of the web process's samples in a profile while sending. Pages
// unused for 2 s, looked for once a second, are kept across the frames and still returned
// within seconds of the window going quiet.
//
// The allocator publishes both figures as variables; they are set only where they hold the
// values this was measured against, so another build of WebKit is left as it is.
#pragma once

namespace reelhaul::gtk {

enum class ScavengerPace {
  Relaxed,     // set now
  AlreadySet,  // found relaxed (by an earlier call)
  Unknown,     // not found, or holding other values: left alone
};

// Any thread; meant for the start of a process, before WebKit allocates much.
ScavengerPace relax_heap_scavenger();

// The program's own allocator (glibc's, beside WebKit's) keeps what a long list freed in its
// arenas: after a list of 100,000 rows shrank to 5, about 330 MiB stayed resident. This hands
// the free pages back, on a thread of its own (a trim of such a heap takes tens of
// milliseconds); meant for the moment a long list has been let go, not for every View. A call
// while one still runs does nothing. Any thread.
void trim_heap_in_background();

}  // namespace reelhaul::gtk

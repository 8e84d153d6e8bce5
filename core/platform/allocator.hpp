// How this process and the processes it starts share out the C allocator.
#pragma once

namespace marlin::platform {

// Caps the C allocator at a few arenas, here and (through the environment)
// in the web engine's processes started after this call. By default every
// thread that allocates may get an arena of its own, and each keeps its
// free pages; the launcher's threads are few and mostly idle, so the cap
// costs nothing that shows and keeps several MB out of each process.
// A cap the user has set in the environment is kept.
void cap_allocator_arenas();

// Gives the allocator's free pages back to the system, in every arena. The
// allocator keeps what was freed for later, and a heap that served a burst
// of work (the page's start, its images) keeps several MB that way.
void give_back_free_memory();

}  // namespace marlin::platform

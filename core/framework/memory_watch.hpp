// Which of the web engine's memory watches run.
#pragma once

namespace marlin::framework {

// Leaves the web process's watch of its own footprint (the budget the web
// context sets) as the only memory watch. The engine's other watch, in this
// process, reads the whole system's memory every few seconds to warn the web
// processes when the machine runs short; for one small page that the budget
// already keeps in check it was most of what the window costs while it is
// minimised. A choice the user has made in the environment is kept. Call it
// before any thread starts and before the first web view.
void watch_only_the_pages_own_memory();

}  // namespace marlin::framework

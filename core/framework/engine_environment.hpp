// The choices the web engine reads from its environment, made for this
// program's one small page. The engine's processes take them from the
// environment they inherit; a value the user has set is kept, and the
// programs this one starts itself never see them (environment_for_programs).
#pragma once

namespace marlin::framework {

// Call it before any thread starts and before the first web view:
//  - the page's scripts stay on the script engine's interpreter and its
//    baseline compiler: the optimising compilers would compile the page's
//    few hot functions again and again while the dashboard rests, on
//    threads of their own, and keep their code and their own memory
//    (measured on the dashboard: about a fifth of its CPU at rest and some
//    MB); nothing on the page is heavy enough to gain from them;
//  - its garbage collector marks on one thread: the page's heap is a few MB,
//    and for each collection (one about every half a minute at rest) the
//    parallel markers were started afresh and spun waiting for each other,
//    a fifth of the web process's CPU at rest;
//  - only the web process's watch of its own footprint (the budget the web
//    context sets) runs: the engine's other watch, in this process, read the
//    whole system's memory every few seconds, most of what the window cost
//    while minimised;
//  - no renderer that shares GL buffers between the processes: the window
//    never composites with GL (its views paint in software), and that
//    renderer loaded the software GL driver and its threads into this
//    process for nothing (some 3 MB).
void choose_web_engine_environment();

}  // namespace marlin::framework

// How the web engine's processes run the page's scripts.
#pragma once

namespace marlin::framework {

// Keeps the page's scripts on the script engine's interpreter and its
// baseline compiler, in the web engine's processes started after this call
// (they take the choice from the environment they inherit). The page is a
// small interface: the engine's optimising compilers would compile its few
// hot functions again and again while the dashboard rests, on threads of
// their own, and keep their code and their own memory; measured on the
// dashboard they cost about a fifth of its CPU at rest and some MB, and
// nothing on the page is heavy enough to gain from them. A choice the user
// has made in the environment is kept. Call it before any thread starts.
void keep_scripts_off_optimising_compilers();

}  // namespace marlin::framework

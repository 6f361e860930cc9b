// Ctrl+C: the first asks the running command to stop at its next progress
// event; a second ends the program at once.
#pragma once

namespace qzprog {

void installInterruptHandler();
bool interrupted();

} // namespace qzprog

// A look at the serial port before the library opens it, so that a port
// that cannot be had is named in a plain sentence: missing, in use by
// another program, or not ours to open. The port is closed again at once;
// no byte is sent and no line changed.
#pragma once

#include <string>

namespace qzprog {

// True when the port can be opened; else false with the sentence.
bool probePort(const std::string& name, std::string& sentence);

} // namespace qzprog

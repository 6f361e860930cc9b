// Plain sentences for a serial port that cannot be had: missing, no serial
// port, in use by another program, or not ours to open.
#pragma once

#include <string>

namespace qzprog {

// Looks without opening: true when something that may be a serial port is
// there; else false with the sentence.
bool portPresent(const std::string& name, std::string& sentence);

// After the library could not open the port: why, in a sentence, or empty
// when the port opens now. Opening it only then spares a port that works
// an extra close, which drops DTR (a reset line on many boards).
std::string whyPortRefused(const std::string& name);

} // namespace qzprog

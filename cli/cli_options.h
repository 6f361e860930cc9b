// The command line: options through CLI11, then the command words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzprog {

struct Settings {
    std::string port;
    std::string part;
    std::string lib;
    unsigned baud = 115200;
    double oscMHz = 12.0;
    std::string loader;
    std::string lines = "none";
    int hardwareConfig = 0;
    bool highSpeed = false;
    unsigned maxBaud = 0; // 0: the highest the library may choose
    bool halfDuplex = false;
    unsigned bank = 0;
    bool timeoutsGiven = false;
    int shortTimeoutS = 4, longTimeoutS = 60;
    std::string log;
    bool json = false;
    bool quiet = false;
    bool version = false;
    std::vector<std::string> words;
};

enum class ParseOutcome { Run, Help, Version, Fault };

// `message` holds the fault, or the help text for Help.
ParseOutcome parseCommandLine(int argc, char** argv, Settings& s, std::string& message);

// The one-line usage and the full help.
std::string usageLine();
std::string helpText();

// The hardware configuration (0-4) of a --lines name, or -1.
int lineModeNumber(const std::string& name);

} // namespace qzprog

// Everything about a command that can be judged before the port opens:
// HEX files through the core's strict reader (the one the libraries use, so
// the tool refuses what they would, and a file cut short before its end
// record), binary files, files to be written, and addresses and unit
// numbers against the part's layout.
#pragma once

#include "cli/command_words.h"
#include "cli/part_tables.h"
#include "cli/qzlibrary.h"

#include <cstdint>
#include <string>

namespace qzprog {

// What a data file holds, for the progress display.
struct DataSummary {
    std::uint64_t dataBytes = 0;   // bytes of data
    std::uint64_t blockBytes = 0;  // the program blocks they touch, in bytes
};

struct CheckContext {
    LibKind kind = LibKind::Unknown;
    const PartLayout* layout = nullptr;
    int classicNumber = 0; // the classic part, for its HEX addressing
};

// False with `error` (which names the file, and the line of its first bad
// record) when the command would be refused.
bool checkCommand(const Command& c, const CheckContext& ctx, DataSummary& summary, std::string& error);

// A readable regular file; false with `error` otherwise.
bool checkInputFile(const std::string& path, std::string& error);

// A path a read-back or a log may be written to: a regular file (or a link
// to one) that may be written, or a new name in a folder that exists.
bool checkOutputFile(const std::string& path, std::string& error);

} // namespace qzprog

// Which library and part a run is for: --lib, --loader and --part chosen
// against the device tables, before anything is opened.
#pragma once

#include "cli/cli_options.h"
#include "cli/command_words.h"
#include "cli/part_tables.h"
#include "cli/qzlibrary.h"
#include "cli/session_run.h"

#include <string>
#include <vector>

namespace qzprog {

struct TargetChoice {
    LibKind kind = LibKind::Unknown;   // Unknown: --lib PATH of another library, or none chosen yet
    bool libIsPath = false;
    bool hasPart = false;
    PartEntry part;
    std::vector<LibKind> listKinds;    // the tables `parts` lists
    std::vector<LibKind> versionKinds; // the libraries --version names (Unknown: --lib PATH)
};

bool chooseTarget(const Settings& s, const std::vector<Command>& commands, TargetChoice& out, std::string& error);

// Loads the library and lays out the part.
bool setupTarget(const Settings& s, const TargetChoice& choice, QzLibrary& lib, Target& out, std::string& error);

// False with `error` for a command the chosen library or part cannot do.
bool commandSupported(const Command& c, const Target& t, std::string& error);

void printParts(const std::string& pattern, const std::vector<LibKind>& kinds, bool json);

} // namespace qzprog

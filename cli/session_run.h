// One connection to the part: connect, the commands in their order (up to
// the first that fails), disconnect.
#pragma once

#include "cli/cli_options.h"
#include "cli/command_words.h"
#include "cli/input_check.h"
#include "cli/outcome.h"
#include "cli/part_tables.h"
#include "cli/progress.h"
#include "cli/qzlibrary.h"

#include <string>
#include <vector>

namespace qzprog {

struct Target {
    LibKind kind = LibKind::Unknown;
    PartLayout layout;       // known == false when the table is unknown
    int deviceNumber = 0;    // ConnectOptions' device number
    std::string loaderPath;  // external flash
    std::string loaderText;  // what the loader file tells, for info
    bool misr = false;       // classic: the part gives a MISR, not a CRC
    int securityFlags = 0;   // classic: flags qz_read_security_bits returns
};

struct PlannedCommand {
    Command cmd;
    DataSummary summary;
};

// The exit status of the whole run.
int runSession(QzLibrary& lib, const Settings& s, const Target& t, const std::vector<PlannedCommand>& cmds,
               const Reporter& reporter, Progress& progress);

} // namespace qzprog

// Running one command on the connected part through the library, with the
// library's progress events driving the display (and Ctrl+C's cancel).
#pragma once

#include "cli/cli_options.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/qzlibrary.h"
#include "cli/session_run.h"

namespace qzprog {

struct ExecContext {
    QzLibrary& lib;
    const Settings& settings;
    const Target& target;
    Progress& progress;
    unsigned baud; // the rate in use after connect
};

Outcome executeCommand(ExecContext& ctx, const PlannedCommand& pc);

} // namespace qzprog

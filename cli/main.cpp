// qzprog: erases, programs, verifies and reads back parts over a serial
// boot loader through one of the ISP libraries, bound at run time.
#include "cli/cli_options.h"
#include "cli/command_words.h"
#include "cli/input_check.h"
#include "cli/interrupt.h"
#include "cli/outcome.h"
#include "cli/part_tables.h"
#include "cli/port_probe.h"
#include "cli/progress.h"
#include "cli/qzlibrary.h"
#include "cli/session_run.h"
#include "cli/target_setup.h"

#include "platform/serialline.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The version --version prints, ahead of each library's own long version text.
constexpr const char* kVersion = "1.0.0";

// A command-line fault writes the message, the usage line and a pointer to --help to standard
// error, and gives exit status 2.
int usageFault(const std::string& message)
{
    std::fprintf(stderr, "qzprog: %s\n%s\n(qzprog --help tells more)\n", message.c_str(), qzprog::usageLine().c_str());
    return 2;
}

// Faults in the inputs or the part choice also give status 2, but without the usage line.
int inputFault(const std::string& message)
{
    std::fprintf(stderr, "qzprog: %s\n", message.c_str());
    return 2;
}

// The library's text field need not end in a NUL, so strnlen bounds the copy to the array; a null
// result gives an empty string.
std::string resultText(const IspResult* r)
{
    return r == nullptr ? std::string() : std::string(r->text, strnlen(r->text, sizeof r->text));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace qzprog;
    // Installed first, so a Ctrl+C at any later step is counted rather than ending the program at
    // once.
    installInterruptHandler();
    Settings s;
    std::string message;
    // With no arguments the help goes to standard output, yet the status is 2, while an asked-for
    // --help gives 0.
    if (argc <= 1) {
        std::fputs(helpText().c_str(), stdout);
        return 2;
    }
    switch (parseCommandLine(argc, argv, s, message)) {
    case ParseOutcome::Help:
        std::fputs(message.c_str(), stdout);
        return 0;
    case ParseOutcome::Fault:
        return usageFault(message);
    // Version goes on like Run, so the commands are still parsed: --version may stand alone or
    // come with commands.
    case ParseOutcome::Version:
    case ParseOutcome::Run:
        break;
    }

    std::vector<Command> commands;
    if (!parseCommands(s.words, commands, message))
        return usageFault(message);
    if (commands.empty() && !s.version)
        return usageFault("no command given");

    TargetChoice choice;
    if (!chooseTarget(s, commands, choice, message))
        return inputFault(message);

    if (s.version) {
        std::printf("qzprog %s\n", kVersion);
        for (LibKind k : choice.versionKinds) {
            QzLibrary lib;
            std::string e;
            // Unknown stands for the library named by --lib, loaded from that path; a failed load
            // prints its error in place of a version, and the loop goes on.
            const bool ok = k == LibKind::Unknown ? lib.load(s.lib, e) : lib.loadKind(k, e);
            if (ok)
                std::printf("%s\n", resultText(lib.longversion()).c_str());
            else
                std::printf("%s: %s\n", k == LibKind::Unknown ? s.lib.c_str() : libDisplayName(k), e.c_str());
        }
        if (commands.empty())
            return 0;
    }

    // The parts lists need no port and no library.
    bool needPort = false;
    for (const Command& c : commands)
        needPort = needPort || c.needsPort();
    // Parts lists are printed before any port work, wherever they stand among the commands.
    for (const Command& c : commands)
        if (c.kind == CmdKind::Parts)
            printParts(c.pattern, choice.listKinds, s.json);
    if (!needPort)
        return 0;

    QzLibrary lib;
    Target target;
    if (!setupTarget(s, choice, lib, target, message))
        return inputFault(message);

    std::vector<PlannedCommand> plan;
    // Every command is checked against the part before the port is touched; the first one refused
    // ends the run with status 2, and none is carried out.
    for (const Command& c : commands) {
        if (c.kind == CmdKind::Parts)
            continue;
        PlannedCommand pc{c, {}};
        if (!commandSupported(c, target, message))
            return inputFault(message);
        CheckContext ctx{target.kind, &target.layout, target.deviceNumber};
        if (!checkCommand(c, ctx, pc.summary, message))
            return inputFault(message);
        plan.push_back(pc);
    }
    if (s.port.empty())
        return usageFault("--port is needed for " + plan.front().cmd.name);
    if (!s.log.empty() && !checkOutputFile(s.log, message))
        return inputFault("--log: " + message);
    // The libraries take a port name of at most 49 characters; a longer
    // link (/dev/serial/by-id/...) is followed to the device it names.
    if (s.port.size() >= sizeof(ConnectOptions::port_name)) {
        // realpath follows the whole chain of links; its malloc'd result is freed once copied, and
        // a failed or still too long result refuses the port.
        char* real = ::realpath(platform::serialDevicePath(s.port).c_str(), nullptr);
        const std::string resolved = real != nullptr ? real : "";
        std::free(real);
        if (resolved.empty() || resolved.size() >= sizeof(ConnectOptions::port_name))
            return inputFault("--port " + s.port + ": the libraries take port names of at most " +
                              std::to_string(sizeof(ConnectOptions::port_name) - 1) + " characters");
        s.port = resolved;
    }
    // A missing, unusable or busy port ends with status 3, the same as a failed command.
    if (!portPresent(s.port, message)) {
        std::fprintf(stderr, "qzprog: %s\n", message.c_str());
        return 3;
    }

    const ProgressMode mode = s.quiet ? ProgressMode::Quiet
                                      : (::isatty(STDERR_FILENO) ? ProgressMode::Terminal : ProgressMode::Plain);
    Progress progress(mode, stderr);
    Reporter reporter(s.json, s.quiet);
    return runSession(lib, s, target, plan, reporter, progress);
}

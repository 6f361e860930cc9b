/*
 * Turns the qzprog command line into Settings and supplies the usage and help texts. One table of
 * the five DTR/RTS line modes feeds both lineModeNumber and the help listing, so a mode's position
 * in it is its hardware configuration number. parseCommandLine binds every option to a Settings
 * field through CLI11, then checks the results in a fixed order: values that are really options,
 * help, version, line mode, rates, crystal frequency and time-outs. It returns a ParseOutcome:
 * Fault leaves a one-line reason in the message, Help leaves the full help text, and Run means the
 * Settings are ready to use.
 */
#include "cli/cli_options.h"

#include "cli/command_words.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace qzprog {

namespace {

// A name the user may give to --lines, and the text the help shows for it.
struct LineMode {
    const char* name;
    const char* meaning;
};

// The interface's five hardware configurations, in their order.
const LineMode kLineModes[] = {
    {"none", "DTR and RTS are not wired to the part (default)"},
    {"reset", "DTR resets, RTS selects ISP: ISP entry on connect, the program runs after"},
    {"reset-hold", "as reset, with RTS (ISP entry) held while connected"},
    {"hold", "DTR and RTS both held asserted from connect on"},
    {"pulse", "a reset sequence at 57600 baud with three 0xFF bytes, then connect"},
};

} // namespace

// Accepts the mode's name or its index written in decimal, so "reset" and "1" both give 1. "01"
// matches nothing, because std::to_string(1) is "1". Anything unknown gives -1.
int lineModeNumber(const std::string& name)
{
    // The bound of 5 is the number of entries in kLineModes.
    for (int i = 0; i < 5; ++i)
        if (name == kLineModes[i].name || name == std::to_string(i))
            return i;
    return -1;
}

std::string usageLine()
{
    return "usage: qzprog [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS]]...";
}

std::string helpText()
{
    std::ostringstream o;
    o << usageLine() << "\n\n"
      << "Programs NXP Cortex, 80C51/XA/LPC900 parts and external flash over a serial boot\n"
         "loader. Several commands run in one connection, in the order given, and stop at the\n"
         "first that fails.\n\n"
         "Commands:\n"
         "  parts [PATTERN]          list the parts of the chosen library (or all): name,\n"
         "                           number, flash and RAM size; needs no port\n"
         "  info                     part id or signature, boot loader version, serial number\n"
         "  erase [all|FIRST[-LAST]] the whole flash, or sectors (Cortex) or blocks\n"
         "  blank [FIRST[-LAST]]     blank check; prints the first address that is not blank\n"
         "  program FILE             an Intel HEX file; FILE@ADDR for a binary file at ADDR\n"
         "  verify FILE              compare the part with FILE (or FILE@ADDR)\n"
         "  read START END FILE      read back to Intel HEX, or raw binary when FILE ends in .bin\n"
         "  reset                    reset the part and run its program\n"
         "  crc [BLOCK]              block or device CRC, or MISR (classic parts)\n"
         "  security [set VALUE]     read the security bits or Cortex code read protection;\n"
         "                           set: Cortex CRP word, classic one bit per security flag\n"
         "  eeprom read START END FILE.bin | eeprom write FILE[@ADDR]\n"
         "                           the part's EEPROM, where it has one\n\n"
         "Options:\n"
         "  -p, --port DEV           the serial port (/dev/ttyUSB0, or ttyUSB0)\n"
         "  --part NAME|NUMBER       the part, as `qzprog parts` lists it (case does not matter)\n"
         "  --lib cortex|classic|extflash|PATH\n"
         "                           the library; without it --loader means extflash, else the\n"
         "                           one whose table holds --part\n"
         "  -b, --baud N             rate to connect at (default 115200)\n"
         "  --osc MHZ                crystal frequency (default 12)\n"
         "  --loader FILE            flash loader HEX file of the external-flash library\n"
         "  --lines MODE             how DTR (reset) and RTS (ISP entry) are used:\n";
    // Pads each name to 12 characters so the meanings line up: "reset" gets 7 spaces and
    // "reset-hold" gets 2.
    for (const LineMode& m : kLineModes)
        o << "      " << m.name << std::string(12 - std::string(m.name).size(), ' ') << m.meaning << "\n";
    o << "  --high-speed             switch to the highest usable rate after connecting\n"
         "  --max-baud N             the highest rate --high-speed may choose\n"
         "  --half-duplex            read each character's echo before the next\n"
         "  --bank N                 flash bank (Cortex parts with two banks)\n"
         "  --timeouts SHORT,LONG    line time-outs in seconds (at least 4 and 15)\n"
         "  --log FILE               write the library's diagnostic log to FILE\n"
         "  --json                   one JSON object per command on standard output\n"
         "  -q, --quiet              no progress display\n"
         "  -h, --help               this text\n"
         "  --version                the versions of qzprog and the library\n\n"
         "Numbers are decimal or 0x hex. Exit status: 0 done, 1 the part said no (verify\n"
         "found a difference, not blank), 2 usage or input fault (nothing was sent),\n"
         "3 the line or the part failed, 130 interrupted.\n\n"
         "Examples:\n"
         "  qzprog --port /dev/ttyUSB0 --part LPC11C24/301 erase program fw.hex verify fw.hex reset\n"
         "  qzprog --port /dev/ttyUSB0 --part 89C51RB2Hxx --baud 9600 read 0 0x3FFF backup.bin\n"
         "  qzprog --port /dev/ttyUSB0 --loader loader.hex erase program data.hex\n"
         "  qzprog parts LPC17\n";
    return o.str();
}

// Fills s from argv and, where a message is due, fills message. After a Fault, s may hold only
// part of what was given.
ParseOutcome parseCommandLine(int argc, char** argv, Settings& s, std::string& message)
{
    CLI::App app{"qzprog", "qzprog"};
    app.set_help_flag(); // help is ours, with the commands in it
    bool help = false;
    std::string timeouts;
    // Help is a plain flag, so CLI11 does not end the parse itself and the text that comes back is
    // helpText.
    app.add_flag("-h,--help", help);
    app.add_flag("--version", s.version);
    app.add_option("-p,--port", s.port);
    app.add_option("--part", s.part);
    app.add_option("--lib", s.lib);
    app.add_option("-b,--baud", s.baud);
    app.add_option("--osc", s.oscMHz);
    app.add_option("--loader", s.loader);
    app.add_option("--lines", s.lines);
    app.add_flag("--high-speed", s.highSpeed);
    app.add_option("--max-baud", s.maxBaud);
    app.add_flag("--half-duplex", s.halfDuplex);
    app.add_option("--bank", s.bank);
    app.add_option("--timeouts", timeouts);
    app.add_option("--log", s.log);
    app.add_flag("--json", s.json);
    app.add_flag("-q,--quiet", s.quiet);
    // Every positional word goes here in order: the commands, each followed by its arguments.
    app.add_option("command", s.words);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's own wording is passed on as the fault message.
        message = e.what();
        return ParseOutcome::Fault;
    }
    // An option left without its value takes the next word, an option too
    // (-p --part X): name the option that lacks its value.
    for (const CLI::Option* o : app.get_options()) {
        // Positional words and flags take no value, so neither can have taken an option as one.
        if (o->get_positional() || o->get_expected_max() < 1)
            continue;
        for (const std::string& v : o->results())
            if (v.size() > 1 && v[0] == '-' && app.get_option_no_throw(v) != nullptr) {
                message = o->get_name() + " needs a value, not the option " + v;
                return ParseOutcome::Fault;
            }
    }
    // Help is handled before --version and before any range check, so `--help` with a bad --baud
    // still prints the help.
    if (help) {
        message = helpText();
        return ParseOutcome::Help;
    }
    if (s.version)
        return ParseOutcome::Version;
    // An unknown mode name stops the parse here, before the rate checks run.
    s.hardwareConfig = lineModeNumber(s.lines);
    if (s.hardwareConfig < 0) {
        message = "--lines " + s.lines + ": not one of none, reset, reset-hold, hold, pulse";
        return ParseOutcome::Fault;
    }
    // The libraries take the rates as 32-bit signed numbers.
    if (s.baud == 0 || s.baud > 0x7FFFFFFFu) {
        message = "--baud " + std::to_string(s.baud) + ": the rate must be a number from 1 to 2147483647";
        return ParseOutcome::Fault;
    }
    // Unlike --baud, a --max-baud of 0 passes this check.
    if (s.maxBaud > 0x7FFFFFFFu) {
        message = "--max-baud " + std::to_string(s.maxBaud) + ": the rate must be a number from 1 to 2147483647";
        return ParseOutcome::Fault;
    }
    // The negated test also rejects NaN, because every comparison with NaN is false.
    if (!(s.oscMHz > 0.0) || s.oscMHz > 1000.0) {
        message = "--osc " + std::to_string(s.oscMHz) + ": give the crystal frequency in MHz";
        return ParseOutcome::Fault;
    }
    // "4,60" gives a short time-out of 4 and a long one of 60. A value with no comma, or a part
    // above 3600, is a fault.
    if (!timeouts.empty()) {
        const std::size_t comma = timeouts.find(',');
        std::uint32_t a = 0, b = 0;
        if (comma == std::string::npos || !parseNumber(timeouts.substr(0, comma), a) ||
            !parseNumber(timeouts.substr(comma + 1), b) || a > 3600 || b > 3600) {
            message = "--timeouts " + timeouts + ": give SHORT,LONG in seconds, for example 4,60";
            return ParseOutcome::Fault;
        }
        // Records that --timeouts was given, beside the two values it set.
        s.timeoutsGiven = true;
        s.shortTimeoutS = static_cast<int>(a);
        s.longTimeoutS = static_cast<int>(b);
    }
    return ParseOutcome::Run;
}

} // namespace qzprog

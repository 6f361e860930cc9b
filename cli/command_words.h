// The commands after the options, split into steps with their arguments.
// A command's optional argument is taken only when the next word fits it,
// so "erase program fw.hex" erases all and then programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzprog {

enum class CmdKind { Parts, Info, Erase, Blank, Program, Verify, Read, Reset, Crc, Security, Eeprom };

struct Command {
    CmdKind kind = CmdKind::Info;
    std::string name;               // the command word
    std::vector<std::string> args;  // as typed
    std::string pattern;            // parts
    bool whole = true;              // erase, blank, crc: no range given
    std::uint32_t first = 0, last = 0; // erase, blank: unit numbers; crc: block in `first`
    std::string file;               // program, verify, read, eeprom
    bool binary = false;            // program, verify: FILE@ADDR; read, eeprom read: .bin
    std::uint32_t address = 0;      // program, verify: where a binary file goes
    std::uint32_t start = 0, end = 0; // read, eeprom read
    bool set = false;               // security set VALUE, eeprom write
    std::uint64_t value = 0;        // security set
    bool needsPort() const { return kind != CmdKind::Parts; }
};

// Decimal or 0x hex, up to 0xFFFFFFFF; false for anything else.
bool parseNumber(const std::string& word, std::uint32_t& out);
bool parseNumber64(const std::string& word, std::uint64_t& out);

// False with `error` naming the word at fault.
bool parseCommands(const std::vector<std::string>& words, std::vector<Command>& out, std::string& error);

// True for the words that start a command.
bool isCommandWord(const std::string& word);

} // namespace qzprog

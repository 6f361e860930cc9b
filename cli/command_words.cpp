/*
 * Turns the words after the options into a list of Command steps. Each command word is looked up
 * in one table, then its arguments are taken by rules that depend on the kind. A required argument
 * is consumed whatever it holds, unless it is a command word. An optional argument is taken only
 * when the next word is not a command word and fits; otherwise that word is read as the next
 * command. Numbers go through parseNumber64, which accepts only plain decimal or 0x hex.
 */
#include "cli/command_words.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace qzprog {

namespace {

// Built once on first use and read by both isCommandWord and parseCommands, so a word added here
// becomes a command and stops being taken as an argument.
const std::map<std::string, CmdKind>& commandWords()
{
    static const std::map<std::string, CmdKind> words = {
        {"parts", CmdKind::Parts},   {"info", CmdKind::Info},     {"erase", CmdKind::Erase},
        {"blank", CmdKind::Blank},   {"program", CmdKind::Program}, {"verify", CmdKind::Verify},
        {"read", CmdKind::Read},     {"reset", CmdKind::Reset},   {"crc", CmdKind::Crc},
        {"security", CmdKind::Security}, {"eeprom", CmdKind::Eeprom},
    };
    return words;
}

// Only s is lower-cased, so tail must be given in lower case; "FW.BIN" ends with ".bin".
bool endsWith(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// FIRST or FIRST-LAST.
bool parseRange(const std::string& word, std::uint32_t& first, std::uint32_t& last)
{
    // "3" gives 3-3 and "2-5" gives 2-5, while "-5" fails because its empty first part is no
    // number. Whether first is at most last is checked by the caller.
    const std::size_t dash = word.find('-');
    if (dash == std::string::npos) {
        if (!parseNumber(word, first))
            return false;
        last = first;
        return true;
    }
    return parseNumber(word.substr(0, dash), first) && parseNumber(word.substr(dash + 1), last);
}

// FILE@ADDR: the last '@' followed by a number splits it.
void splitAt(const std::string& word, Command& c)
{
    c.file = word;
    // The last '@' is used so that a name holding '@' still splits: "a@b@0x10" gives file "a@b" at
    // 0x10. A leading '@', or a non-number after it, leaves the whole word as the file name.
    const std::size_t at = word.rfind('@');
    std::uint32_t address = 0;
    if (at != std::string::npos && at > 0 && parseNumber(word.substr(at + 1), address)) {
        c.file = word.substr(0, at);
        c.binary = true;
        c.address = address;
    }
}

} // namespace

bool parseNumber64(const std::string& word, std::uint64_t& out)
{
    // Rejected up front because strtoull itself would accept a sign or leading blanks.
    if (word.empty() || word[0] == '-' || word[0] == '+' || std::isspace(static_cast<unsigned char>(word[0])))
        return false;
    // "0x" alone does not count as hex and then fails the digit check. A decimal word such as
    // "010" is read in base 10 as 10.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    for (std::size_t i = hex ? 2 : 0; i < word.size(); ++i)
        if (hex ? !std::isxdigit(static_cast<unsigned char>(word[i])) : !std::isdigit(static_cast<unsigned char>(word[i])))
            return false;
    // errno is cleared first so that an ERANGE from a value past 64 bits can be told apart.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = v;
    return true;
}

bool parseNumber(const std::string& word, std::uint32_t& out)
{
    std::uint64_t v = 0;
    if (!parseNumber64(word, v) || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool isCommandWord(const std::string& word)
{
    return commandWords().count(word) != 0;
}

bool parseCommands(const std::vector<std::string>& words, std::vector<Command>& out, std::string& error)
{
    out.clear();
    std::size_t i = 0;
    // next consumes a word and records it in args. It fails at the end of the words or on a
    // command word, naming what the command needs.
    auto next = [&](const char* what, Command& c, std::string& value) {
        if (i >= words.size() || isCommandWord(words[i])) {
            error = c.name + " needs " + what;
            return false;
        }
        value = words[i++];
        c.args.push_back(value);
        return true;
    };
    // optional only looks at the next word; each caller advances i and records the word once it
    // accepts it.
    auto optional = [&](std::string& value) {
        if (i >= words.size() || isCommandWord(words[i]))
            return false;
        value = words[i];
        return true;
    };
    while (i < words.size()) {
        const auto found = commandWords().find(words[i]);
        if (found == commandWords().end()) {
            error = "unknown command \"" + words[i] + "\"";
            return false;
        }
        Command c;
        c.kind = found->second;
        c.name = words[i++];
        std::string w;
        switch (c.kind) {
        case CmdKind::Parts:
            // Any word after parts that is not a command word becomes its pattern.
            if (optional(w)) {
                c.pattern = w;
                c.args.push_back(w);
                ++i;
            }
            break;
        case CmdKind::Info:
        case CmdKind::Reset:
            break;
        case CmdKind::Erase:
        case CmdKind::Blank:
            if (optional(w)) {
                // "all" keeps whole set, while a range clears it.
                if (c.kind == CmdKind::Erase && w == "all") {
                    c.args.push_back(w);
                    ++i;
                } else if (parseRange(w, c.first, c.last)) {
                    c.whole = false;
                    c.args.push_back(w);
                    ++i;
                    if (c.first > c.last) {
                        error = c.name + " " + w + ": the first " + "number is greater than the last";
                        return false;
                    }
                } else {
                    error = c.name + " takes " + (c.kind == CmdKind::Erase ? "all or " : "") +
                            "FIRST[-LAST], not \"" + w + "\"";
                    return false;
                }
            }
            break;
        case CmdKind::Program:
        case CmdKind::Verify:
            if (!next("a file (FILE.hex, or FILE@ADDR for a binary file)", c, w))
                return false;
            splitAt(w, c);
            break;
        case CmdKind::Read: {
            std::string s, e;
            if (!next("START END FILE", c, s) || !next("START END FILE", c, e) || !next("START END FILE", c, w))
                return false;
            if (!parseNumber(s, c.start)) {
                error = "read: \"" + s + "\" is no address";
                return false;
            }
            if (!parseNumber(e, c.end)) {
                error = "read: \"" + e + "\" is no address";
                return false;
            }
            if (c.start > c.end) {
                error = "read: the start " + s + " is greater than the end " + e;
                return false;
            }
            c.file = w;
            // A .bin ending selects a raw binary read; any other name goes through the library's
            // own file output.
            c.binary = endsWith(w, ".bin");
            break;
        }
        case CmdKind::Crc:
            if (optional(w)) {
                if (!parseNumber(w, c.first)) {
                    error = "crc takes a block number, not \"" + w + "\"";
                    return false;
                }
                c.whole = false;
                c.args.push_back(w);
                ++i;
            }
            break;
        case CmdKind::Security:
            // A word other than "set" stays in place and is then read as the next command, where
            // it fails as unknown.
            if (optional(w) && w == "set") {
                c.args.push_back(w);
                ++i;
                if (!next("a value (security set VALUE)", c, w))
                    return false;
                if (!parseNumber64(w, c.value)) {
                    error = "security set: \"" + w + "\" is no number";
                    return false;
                }
                c.set = true;
            }
            break;
        case CmdKind::Eeprom: {
            std::string mode;
            if (!next("read START END FILE or write FILE[@ADDR]", c, mode))
                return false;
            if (mode == "read") {
                std::string s, e;
                if (!next("START END FILE", c, s) || !next("START END FILE", c, e) ||
                    !next("START END FILE", c, w))
                    return false;
                if (!parseNumber(s, c.start) || !parseNumber(e, c.end) || c.start > c.end) {
                    error = "eeprom read: \"" + s + " " + e + "\" is no range";
                    return false;
                }
                c.file = w;
                c.binary = endsWith(w, ".bin");
            } else if (mode == "write") {
                if (!next("a file", c, w))
                    return false;
                splitAt(w, c);
                c.set = true;
            } else {
                error = "eeprom takes read or write, not \"" + mode + "\"";
                return false;
            }
            break;
        }
        }
        out.push_back(c);
    }
    return true;
}

} // namespace qzprog

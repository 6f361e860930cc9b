#include "isp/cortex/isp_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "isp/core/debuglog.h"
#include "isp/cortex/devicetable.h"
#include "isp/cortex/selecteddevice.h"
#include "isp/core/serialport.h"
#include "isp/core/session.h"
#include "isp/cortex/isp_line.h"
#include "isp/cortex/isp_reply.h"
#include "isp/cortex/isp_step.h"
#include "isp/cortex/ramroutines.h"

namespace qz {

namespace {

// NXP's published unlock code for the "U" command.
constexpr unsigned kUnlockCode = 23130;

// The extra id words of LPC18xx/43xx may be missing; they are waited for
// this long only.
constexpr int kExtraIdWordWaitMs = 300;

// An ESC damaged on its way leaves junk in the part's line, in front of the
// next command: an error code right after an abort may answer that junk.
// (No junk makes a "8", the one code besides "0" that is an answer.)
bool doubtful_after_abort(const char* reply)
{
    const int code = response_code(reply);
    return is_return_code(code) && code != reply_return_code(0) && code != reply_return_code(8);
}

// Reads the return-code line after the echo `echo`, within one time-out; a
// doubled echo in front of it is dropped.
int read_reply_after(const char* echo, char* reply, std::size_t capacity)
{
    const ReadDeadline deadline;
    for (;;) {
        if (!read_response_line_within(reply, capacity, deadline))
            return 0;
        if (std::strcmp(reply, echo) != 0)
            return 1;
        debug_log(kLogDebug, "Doubled echo dropped");
        if (deadline_passed(deadline))
            return 0;
    }
}

// Sends a command and reads its return-code line; see command_reply. A
// command that the part did not get whole (its echo came damaged, or an
// error code answered it right after an abort) is sent once more; one that
// uses up a prepare (`consuming`) only after that prepare is made again.
int command_reply_v(char* reply, std::size_t capacity, ConsumingCommand* consuming, const char* format,
                    std::va_list args)
{
    char echo[kReplyLineSize];
    for (int attempt = 0;; ++attempt) {
        const bool after_abort = next_line_follows_abort();
        std::va_list again;
        va_copy(again, args);
        const SendOutcome sent = try_command_v(echo, sizeof echo, format, again);
        va_end(again);
        if (sent != SendOutcome::kSent) {
            // Here `echo` holds the answer to the damaged copy.
            if (sent == SendOutcome::kGarbled && consuming != nullptr && consuming->zeroMayCount &&
                response_code(echo) == reply_return_code(0)) {
                debug_log(kLogDebug, "The part carried out the command whose echo came damaged");
                consuming->doneUnseen = true;
                std::snprintf(reply, capacity, "%s", echo);
                return 1;
            }
            abort_command();
            if (sent == SendOutcome::kGarbled && attempt == 0) {
                const int p = consuming != nullptr ? consuming->prepareAgain() : 1;
                if (p != 1)
                    return p;
                continue;
            }
            return -2;
        }
        if (!read_reply_after(echo, reply, capacity)) {
            abort_command();
            return -18;
        }
        if (after_abort && attempt == 0 && doubtful_after_abort(reply)) {
            debug_log(kLogDebug, "Error code right after an abort: the command goes once more");
            const int p = consuming != nullptr ? consuming->prepareAgain() : 1;
            if (p != 1)
                return p;
            continue;
        }
        return 1;
    }
}

// For the commands whose callers take code read protection as a plain
// failure: 1, -2, or -18 for anything else.
int without_protection(int r)
{
    return r == 1 ? 1 : (r == -2 ? -2 : -18);
}

enum class GoSent {
    kNot,      // not sent, or its echo never came (after abort_command)
    kSent,     // its echo came; its reply is still to come
    kAnswered, // its echo came damaged and whatever answered it is read
};

// Sends "G". The program it starts may cut its reply short, so a damaged
// echo is not waited past: the line after it tells. Only an error code
// there shows the part did not start anything, and the "G" goes once more;
// after anything else it is never sent again.
GoSent send_go(std::uint32_t address, bool thumb)
{
    char echo[kReplyLineSize];
    for (int attempt = 0;; ++attempt) {
        const SendOutcome sent =
            try_line(DamagedEcho::kTakeAsEcho, echo, sizeof echo, "G %lu %c%s", static_cast<unsigned long>(address),
                     thumb ? 'T' : 'A', bank_suffix().text);
        if (sent == SendOutcome::kSent)
            return GoSent::kSent;
        if (sent != SendOutcome::kDamaged) {
            abort_command();
            return GoSent::kNot;
        }
        char reply[kReplyLineSize];
        const bool refused = read_response_line(reply, sizeof reply) && is_return_code(reply) &&
                             response_code(reply) != reply_return_code(0);
        if (!refused || attempt == 1) {
            mark_out_of_step();
            return refused ? GoSent::kNot : GoSent::kAnswered;
        }
        debug_log(kLogDebug, "The part refused the \"G\" it got damaged: it goes once more");
    }
}

// Reads `count` more lines after a "0" reply; -18 (after abort_command)
// when one is missing.
int read_result_line(char* line, std::size_t capacity)
{
    if (!read_response_line(line, capacity)) {
        abort_command();
        return -18;
    }
    return 1;
}

// answer_goes_on() found more of an answer behind the value taken from it.
constexpr int kAnswerWentOn = -1000;

// A query whose answer went on is asked once more: the echo wait of the
// second drops what is left of the first answer. -18 when it goes on again.
template <typename Query>
int whole_answer(Query query)
{
    int r = query();
    if (r == kAnswerWentOn) {
        debug_log(kLogDebug, "Asking once more");
        r = query();
    }
    return r == kAnswerWentOn ? -18 : r;
}

// A data line that is not a number is noise or part of some other answer:
// the try fails, and what else comes for it must not answer the next one.
int refuse_data_line()
{
    debug_log(kLogDebug, "Data line is not a number");
    mark_out_of_step();
    return -18;
}

// Reads one data line that must be a decimal word.
int read_number_line(char* line, std::size_t capacity)
{
    const int r = read_result_line(line, capacity);
    return r == 1 && !is_decimal_word(line) ? refuse_data_line() : r;
}

// The two data lines that follow the return code of "K" and of a "8" to "I".
struct NumberPair {
    char first[kReplyLineSize];
    char second[kReplyLineSize];
};

int read_number_pair(NumberPair& pair)
{
    const int r = read_number_line(pair.first, sizeof pair.first);
    return r == 1 ? read_number_line(pair.second, sizeof pair.second) : r;
}

bool sector_of_bank(const Sector& s, const FlashBank& bank)
{
    return s.start >= bank.start && s.start <= bank.end;
}

const Sector* bank_sector(int number)
{
    const SectorTable& table = current_sector_table();
    const FlashBank& bank = selected_bank();
    for (int i = 0; i < table.size; ++i) {
        const Sector& s = table.sectors[i];
        if (sector_of_bank(s, bank) && static_cast<int>(s.number) == number)
            return &s;
    }
    return nullptr;
}

// The first non-blank address from the offset line after "8". NXP counts
// the offset from the sector's start; some parts count it from the flash's
// start, so an offset within the sector's addresses is the address itself.
bool first_non_blank(const char* line, const Sector& s, std::uint32_t* address)
{
    if (!is_decimal_word(line))
        return false;
    const std::uint64_t offset = std::strtoull(line, nullptr, 10);
    if (offset <= static_cast<std::uint64_t>(s.end) - s.start) {
        *address = s.start + static_cast<std::uint32_t>(offset);
        return true;
    }
    if (offset >= s.start && offset <= s.end) {
        *address = static_cast<std::uint32_t>(offset);
        return true;
    }
    return false;
}

// "I" for one sector and its answer: 2 blank, 3 with the address, or a
// negative code.
int blank_check_answer(const Sector& s, std::uint8_t address_out[3])
{
    char reply[kReplyLineSize];
    int result = command_reply(reply, sizeof reply, "I %u %u%s", static_cast<unsigned>(s.number),
                               static_cast<unsigned>(s.number), bank_suffix().text);
    if (result != 1)
        return result;
    const int code = response_code(reply);
    if (code == reply_return_code(0))
        return answer_goes_on() ? kAnswerWentOn : 2;
    if (code != reply_return_code(8))
        return return_code_result(reply) == kEngineProtected ? kEngineProtected : -18;
    // The offset of the first non-blank word, and that word.
    NumberPair lines;
    result = read_number_pair(lines);
    if (result != 1)
        return result;
    std::uint32_t a = 0;
    if (!first_non_blank(lines.first, s, &a)) {
        debug_log(kLogDebug, "Blank check offset fits no address of the sector");
        mark_out_of_step();
        return -18;
    }
    if (answer_goes_on())
        return kAnswerWentOn;
    address_out[0] = static_cast<std::uint8_t>(a >> 16);
    address_out[1] = static_cast<std::uint8_t>(a >> 8);
    address_out[2] = static_cast<std::uint8_t>(a);
    return 3;
}

} // namespace

bool commands_take_bank()
{
    return bank_count() >= 2;
}

int return_code_result(const char* reply)
{
    const int code = response_code(reply);
    if (code == reply_return_code(0))
        return 1;
    // A refusal, a stray or a damaged line: whatever else the part says for
    // this command must not answer the next one.
    mark_out_of_step();
    if (code == reply_return_code(19))
        return kEngineProtected;
    return -18;
}

BankSuffix bank_suffix()
{
    BankSuffix s{};
    if (commands_take_bank())
        std::snprintf(s.text, sizeof s.text, " %u", static_cast<unsigned>(session().flashBank));
    return s;
}

int command_reply(char* reply, std::size_t capacity, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int r = command_reply_v(reply, capacity, nullptr, format, args);
    va_end(args);
    return r;
}

int simple_command(const char* format, ...)
{
    char reply[kReplyLineSize];
    std::va_list args;
    va_start(args, format);
    const int r = command_reply_v(reply, sizeof reply, nullptr, format, args);
    va_end(args);
    return r == 1 ? return_code_result(reply) : r;
}

int consuming_command(ConsumingCommand& command, const char* format, ...)
{
    char reply[kReplyLineSize];
    std::va_list args;
    va_start(args, format);
    const int r = command_reply_v(reply, sizeof reply, &command, format, args);
    va_end(args);
    return r == 1 ? return_code_result(reply) : r;
}

int last_bank_sector()
{
    const SectorTable& table = current_sector_table();
    const FlashBank& bank = selected_bank();
    const std::uint32_t rom = selected_device().boot_rom_base;
    int last = -1;
    for (int i = 0; i < table.size; ++i) {
        const Sector& s = table.sectors[i];
        if (!sector_of_bank(s, bank))
            continue;
        // The boot ROM's own sector is never prepared or erased.
        if (rom >= s.start && rom <= s.end)
            break;
        last = static_cast<int>(s.number);
    }
    return last;
}

int unlock_device()
{
    return without_protection(simple_command("U %u", kUnlockCode));
}

int activate_bank(int bank)
{
    if (bank < 0 || bank > 9)
        return -18;
    return without_protection(simple_command("S %d", bank));
}

int prepare_bank()
{
    const int last = last_bank_sector();
    if (last < 0)
        return -5;
    // Here a missing reply counts as a failed transfer, like a failed send.
    char reply[kReplyLineSize];
    const int r = command_reply(reply, sizeof reply, "P 0 %d%s", last, bank_suffix().text);
    if (r != 1)
        return -2;
    return return_code_result(reply) == 1 ? 1 : -18;
}

int erase_block(int sector)
{
    if (sector < 0 || sector >= sector_count())
        return -18;
    int r = unlock_device();
    if (r != 1)
        return r;
    const BankSuffix b = bank_suffix();
    const auto prepare = [&] { return simple_command("P %d %d%s", sector, sector, b.text); };
    r = prepare();
    if (r != 1)
        return r;
    ConsumingCommand erase{prepare};
    return consuming_command(erase, "E %d %d%s", sector, sector, b.text);
}

int erase_bank()
{
    const int last = last_bank_sector();
    if (last < 0)
        return -5;
    int r = unlock_device();
    if (r != 1)
        return r;
    r = prepare_bank();
    if (r != 1)
        return r;
    ConsumingCommand erase{prepare_bank};
    return consuming_command(erase, "E 0 %d%s", last, bank_suffix().text);
}

int blank_check_sector(int sector, std::uint8_t address_out[3])
{
    const Sector* s = bank_sector(sector);
    if (s == nullptr)
        return -18;
    // The boot ROM's vectors would show through in sector 0.
    const bool remap = sector == 0 && !selected_device().map_when &&
                       selected_device().vector_map != VectorMapKind::None;
    if (remap) {
        const int m = run_vector_map(1);
        if (m != 1)
            return m;
    }
    int result = whole_answer([&] { return blank_check_answer(*s, address_out); });
    // The look behind the answer misses lines later than its few ms; lines
    // dropped while the vector map is put back are later still.
    const unsigned long dropped = lines_dropped();
    if (remap)
        run_vector_map(0);
    // Lines of the answer after the one the value was taken from: that line
    // may have been damaged ("8" read as "0").
    if ((result == 2 || result == 3) && lines_dropped() != dropped) {
        debug_log(kLogDebug, "More lines of the blank check's answer came after it was taken");
        result = -18;
    }
    return result;
}

int go_command(std::uint32_t address, bool thumb)
{
    int r = unlock_device();
    if (r != 1)
        return r;
    if (send_go(address, thumb) == GoSent::kNot)
        return -2;
    // The routine or program runs now; whatever the boot ROM still says is
    // dropped. A reply that comes after the purge is dropped by the next
    // command's wait for its echo.
    sleep_ms(100);
    purge_port(0);
    return 1;
}

int go_for_reset(std::uint32_t address, bool thumb)
{
    int r = unlock_device();
    if (r != 1)
        return r;
    if (selected_device().map_when && selected_device().vector_map != VectorMapKind::None) {
        if (run_vector_map(0) != 1)
            return -18;
    }
    const GoSent sent = send_go(address, thumb);
    if (sent == GoSent::kNot)
        return -2;
    // The reply may be cut short by the program starting; it decides nothing.
    char reply[kReplyLineSize];
    if (sent == GoSent::kSent)
        read_response_line(reply, sizeof reply);
    sleep_ms(100);
    purge_port(0);
    mark_out_of_step();
    return 1;
}

namespace {

int part_id_once(char* text, std::size_t capacity, AnswerTail tail)
{
    int r = simple_command("J");
    if (r != 1)
        return r;
    char id[kReplyLineSize];
    r = read_number_line(id, sizeof id);
    if (r != 1)
        return r;
    std::snprintf(text, capacity, "%s", id);
    const int words = selected_device().id_word_count;
    if (words > 1) {
        int saved_read = 0;
        int saved_write = 0;
        get_comm_timeouts(&saved_read, &saved_write);
        set_comm_timeouts(kExtraIdWordWaitMs, kExtraIdWordWaitMs);
        for (int i = 1; i < words; ++i) {
            char extra[kReplyLineSize];
            if (!read_response_line(extra, sizeof extra)) {
                debug_log(kLogDebug, "Some LPC18xx/LPC43xx devices return only one 32-bit value for "
                                     "the signature. See errata.");
                // The word may still come, after the short wait.
                mark_out_of_step();
                break;
            }
            if (!is_decimal_word(extra)) {
                use_short_timeouts();
                return refuse_data_line();
            }
        }
        use_short_timeouts();
    }
    if (tail == AnswerTail::kChecked && answer_goes_on())
        return kAnswerWentOn;
    return 1;
}

int boot_code_version_once(char* text, std::size_t capacity)
{
    int r = simple_command("K");
    if (r != 1)
        return r;
    // The minor version, then the major.
    NumberPair lines;
    r = read_number_pair(lines);
    if (r != 1)
        return r;
    if (answer_goes_on())
        return kAnswerWentOn;
    std::snprintf(text, capacity, "%s.%s", lines.second, lines.first);
    return 1;
}

int serial_number_once(char* text, std::size_t capacity)
{
    int r = simple_command("N");
    if (r != 1)
        return r;
    char words[4][kReplyLineSize];
    for (auto& w : words) {
        if (!read_response_line(w, sizeof w)) {
            abort_command();
            return -2;
        }
        if (!is_decimal_word(w))
            return refuse_data_line();
    }
    if (answer_goes_on())
        return kAnswerWentOn;
    std::snprintf(text, capacity, "%s %s %s %s", words[0], words[1], words[2], words[3]);
    return 1;
}

} // namespace

int read_part_id(char* text, std::size_t capacity, AnswerTail tail)
{
    return whole_answer([&] { return part_id_once(text, capacity, tail); });
}

int read_boot_code_version(char* text, std::size_t capacity)
{
    return whole_answer([&] { return boot_code_version_once(text, capacity); });
}

int read_serial_number(char* text, std::size_t capacity)
{
    return whole_answer([&] { return serial_number_once(text, capacity); });
}

int restore_echo()
{
    // Echo is off while the boot ROM receives this line, unless it never went off.
    if (!send_command(nullptr, 0, "A 1")) {
        abort_command();
        return -2;
    }
    const ReadDeadline deadline;
    char reply[kReplyLineSize];
    // Its own "0" ends the wait; its echo, a line of an earlier answer or
    // a stray line is dropped.
    while (read_response_line_within(reply, sizeof reply, deadline)) {
        if (response_code(reply) == reply_return_code(0)) {
            echo_is_on();
            return 1;
        }
        if (std::strcmp(reply, "A 1") != 0)
            debug_log(kLogDebug, "Line that is not the answer dropped");
        if (deadline_passed(deadline))
            break;
    }
    abort_command();
    return -18;
}


int binary_mode_on()
{
    char reply[kReplyLineSize];
    const int r = command_reply(reply, sizeof reply, "A 0");
    // Once the line went out the part may have turned its echo off, whatever
    // came back: only an answered "A 1" tells that it is on again.
    echo_may_be_off();
    return r == 1 ? without_protection(return_code_result(reply)) : r;
}

int binary_mode_off()
{
    return restore_echo();
}

} // namespace qz

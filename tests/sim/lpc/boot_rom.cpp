// Line assembly, echo, the handshake and the data phases of "W" and "R".
// The commands themselves are in isp_commands.cpp.
#include "tests/sim/lpc/boot_rom.h"

#include "tests/sim/lpc/uu.h"

#include <algorithm>

namespace sim::lpc {

namespace {

// An ESC byte aborts the line being typed and any data phase in progress.
constexpr std::uint8_t kEsc = 0x1B;

// True only for a non-empty string of decimal digits.
bool allDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first flip that applies (`text` gives the line it strikes, or null)
// whose place is the byte's in the line so far, and whose text that line
// begins with as far as it has come, strikes once: the byte goes XORed.
template <typename Flip, typename Text>
std::uint8_t flipOnce(std::vector<Flip>& flips, const std::string& line, std::uint8_t b, Text text)
{
    for (auto it = flips.begin(); it != flips.end(); ++it) {
        const std::string* t = text(*it);
        // `at` is matched against the length of the line before this byte, so at 0 strikes the
        // line's first byte.
        if (t == nullptr || line.size() != it->at)
            continue;
        const std::string sofar = line + static_cast<char>(b);
        // Compare only as far as both reach: with text "W 1024", line "W " and byte '1', "W 1"
        // matches, and the flip strikes; erasing it makes it strike only once.
        const std::size_t n = std::min(sofar.size(), t->size());
        if (sofar.compare(0, n, *t, 0, n) != 0)
            continue;
        const std::uint8_t flipped = static_cast<std::uint8_t>(b ^ it->mask);
        flips.erase(it);
        return flipped;
    }
    return b;
}

} // namespace

BootRom::BootRom(Memory& memory)
    : mem_(memory)
{
    // The ROM starts waiting for autobaud with fresh ISP state.
    enterIsp();
}

void BootRom::enterIsp()
{
    state_ = RomState::Autobaud;
    baud_ = 0;
    oscKHz_ = 0;
    echo_ = true;
    unlocked_ = false;
    // The CRP level is taken from the boot bank's CRP word; a part without flash banks gets level
    // 0.
    if (mem_.bankCount() > 0)
        crp_ = crpLevelOf(mem_.crpWord(bootBank_));
    else
        crp_ = 0;
    // One prepared flag per sector of each bank, all cleared.
    prepared_.assign(static_cast<std::size_t>(mem_.bankCount()), {});
    for (int b = 0; b < mem_.bankCount(); ++b)
        prepared_[b].assign(static_cast<std::size_t>(mem_.sectorCount(b)), false);
    mem_.resetRemap();
    line_.clear();
    echoBuf_.clear();
    hasActive_ = false;
    answerLine_ = 0;
    overflow_ = lfPending_ = swallowLf_ = false;
    xferAddr_ = xferLeft_ = blockStart_ = blockBytes_ = blockSum_ = 0;
    blockLines_ = 0;
}

void BootRom::hardReset(bool ispPin)
{
    const bool hasFlash = mem_.bankCount() > 0;
    // Both checks are made before enterIsp so they reflect the flash as it is at reset.
    const bool valid = hasFlash && mem_.validUserCode(bootBank_);
    const bool guarded = hasFlash && crpLevelOf(mem_.crpWord(bootBank_)) == 3;
    enterIsp();
    // Stays in ISP without valid user code, or when the ISP pin is asserted unless the CRP level
    // is 3, in which case the user program starts anyway.
    if (!valid || (ispPin && !guarded))
        return;
    const std::vector<std::uint8_t>& f = mem_.flash(bootBank_);
    auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(f[at]) | (static_cast<std::uint32_t>(f[at + 1]) << 8) |
               (static_cast<std::uint32_t>(f[at + 2]) << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
    };
    // The ROM hands the vectors to the user program before it starts it.
    mem_.writeRegister(mem_.part().vectorMap == VectorMap::Lpc17xx ? 0x400FC040 : 0x40048000, 2 | 1);
    // The stack pointer and entry are the first two words of the boot bank's vector table.
    startUser(ResetEvent::Cause::Reset, mem_.part().banks[bootBank_].start, word(0), word(4), true);
}

void BootRom::startUser(ResetEvent::Cause cause, std::uint32_t address, std::uint32_t sp,
                        std::uint32_t entry, bool thumb)
{
    // Once Running, take ignores every byte until a reset re-enters ISP.
    state_ = RomState::Running;
    line_.clear();
    lfPending_ = swallowLf_ = false;
    ResetEvent ev;
    ev.cause = cause;
    ev.address = address;
    ev.sp = sp;
    ev.entry = entry;
    ev.thumb = thumb;
    events_.push_back(ev);
}

std::string BootRom::takeOutput(std::vector<OutputHold>* holds)
{
    std::string out;
    out.swap(out_);
    if (holds != nullptr)
        holds->insert(holds->end(), holds_.begin(), holds_.end());
    holds_.clear();
    return out;
}

bool BootRom::echoFaultArmed() const
{
    for (const LineFault& f : faults_.lineFaults)
        if (f.line == 0)
            return true;
    return false;
}

void BootRom::startAnswer(const std::string& line)
{
    // Answer lines are numbered from 1 per command; 0 stands for the command's echo.
    hasActive_ = false;
    answerLine_ = 0;
    auto& faults = faults_.lineFaults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        // The first fault whose command is a prefix of the line is chosen; its skip count first
        // lets that many matching lines pass. A chosen fault is removed, so it serves only this
        // command.
        if (line.compare(0, it->command.size(), it->command) != 0)
            continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        active_ = *it;
        hasActive_ = true;
        faults.erase(it);
        return;
    }
}

bool BootRom::strikes(int answerLine) const
{
    // An everyLine fault strikes its line and every later line of the same answer.
    return hasActive_ && (answerLine == active_.line || (active_.everyLine && answerLine > active_.line));
}

void BootRom::output(std::string piece, bool struck)
{
    if (!struck) {
        out_ += piece;
        return;
    }
    auto hold = [this] {
        OutputHold h;
        h.at = out_.size();
        // Held until that many more input lines have arrived; 0 means no line condition.
        h.untilLine = active_.releaseAfterLines > 0 ? linesIn_ + static_cast<unsigned>(active_.releaseAfterLines) : 0;
        h.afterMs = active_.releaseAfterMs;
        holds_.push_back(h);
    };
    switch (active_.action) {
    case LineAction::Hold:
        hold();
        out_ += piece;
        break;
    case LineAction::Split: {
        // The cut is at splitAt, or else just after the first CR: "OK\r\n" is cut at 3, giving
        // "OK\r", then the hold, then "\n".
        std::size_t cut = active_.splitAt >= 0 ? static_cast<std::size_t>(active_.splitAt) : piece.find('\r');
        cut = cut == std::string::npos ? piece.size() : std::min(piece.size(), cut + (active_.splitAt >= 0 ? 0 : 1));
        out_ += piece.substr(0, cut);
        hold();
        out_ += piece.substr(cut);
        break;
    }
    case LineAction::Drop:
        break;
    case LineAction::Garble:
        out_ += active_.garbage;
        out_ += piece;
        break;
    case LineAction::Stray:
        out_ += active_.garbage + "\r\n";
        out_ += piece;
        break;
    case LineAction::Twice:
        out_ += piece;
        out_ += piece;
        break;
    case LineAction::Flip:
        // The flip applies only when flipAt falls inside this piece; otherwise the piece goes out
        // unchanged.
        if (active_.flipAt >= 0 && static_cast<std::size_t>(active_.flipAt) < piece.size())
            piece[static_cast<std::size_t>(active_.flipAt)] =
                static_cast<char>(static_cast<std::uint8_t>(piece[static_cast<std::size_t>(active_.flipAt)]) ^
                                  active_.flipMask);
        out_ += piece;
        break;
    }
    // A one-time fault is spent after the first piece it strikes.
    if (!active_.everyLine)
        hasActive_ = false;
}

void BootRom::flushEcho(bool struck)
{
    if (echoBuf_.empty())
        return;
    std::string e;
    e.swap(echoBuf_);
    output(std::move(e), struck);
}

std::vector<ResetEvent> BootRom::takeEvents()
{
    std::vector<ResetEvent> ev;
    ev.swap(events_);
    return ev;
}

// The byte is echoed before it joins line_: line_ holds the bytes before it.
std::uint8_t BootRom::echoed(std::uint8_t b)
{
    // CR, LF, ESC and binary-write bytes are never flipped in the echo.
    if (b == '\r' || b == '\n' || b == kEsc || state_ == RomState::BinaryWrite)
        return b;
    const bool checksum = state_ == RomState::WriteChecksum;
    return flipOnce(faults_.echoFlips, line_, b, [checksum](const EchoFlip& f) -> const std::string* {
        // A checksumOnly flip strikes only while the checksum line of a write is being typed.
        return f.checksumOnly && !checksum ? nullptr : &f.line;
    });
}

void BootRom::echoByte(std::uint8_t b)
{
    if (!echo_ || faults_.mute)
        return;
    b = echoed(b);
    // While an echo fault is armed the echo of a command waits in echoBuf_, so completeLine can
    // decide whether it is struck.
    if (state_ == RomState::Command && echoFaultArmed())
        echoBuf_ += static_cast<char>(b);
    else
        out_ += static_cast<char>(b);
}

void BootRom::sendLine(const std::string& text, bool lf)
{
    if (faults_.mute)
        return;
    std::string piece;
    // Garbage and a stray LF go in front of the text, in the same piece as the line.
    if (faults_.garbageLines > 0) {
        --faults_.garbageLines;
        piece += faults_.garbage;
    }
    if (faults_.strayLf > 0) {
        --faults_.strayLf;
        piece += '\n';
    }
    piece += text;
    piece += '\r';
    if (faults_.dropLf > 0) {
        --faults_.dropLf;
        lf = false;
    }
    if (lf)
        piece += '\n';
    // Every sent line takes the next answer number, which decides whether the active fault strikes
    // it.
    output(std::move(piece), strikes(++answerLine_));
}

void BootRom::feed(std::uint8_t b)
{
    // In these states bytes go straight to take, untouched by input faults.
    switch (state_) {
    case RomState::Running:
    case RomState::Hung:
    case RomState::Autobaud:
    case RomState::BinaryWrite:
        take(b);
        return;
    default:
        take(arriving(b));
        return;
    }
}

std::uint8_t BootRom::arriving(std::uint8_t b)
{
    // A garbled ESC arrives as the fault's byte, so it no longer aborts the line.
    if (b == kEsc && faults_.garbledEscapes > 0) {
        --faults_.garbledEscapes;
        return faults_.escGarbage;
    }
    // A byte after a CR that waits for its LF belongs to the next line.
    const bool data =
        state_ == RomState::WriteData || state_ == RomState::WriteChecksum || state_ == RomState::ReadAck;
    // Input flips strike only command or data-phase lines, and never the byte after a CR that
    // waits for its LF.
    if ((state_ != RomState::Command && !data) || lfPending_)
        return b;
    return flipOnce(faults_.inputFlips, line_, b, [data](const InputFlip& f) -> const std::string* {
        return f.dataPhase != data ? nullptr : &f.command;
    });
}

void BootRom::take(std::uint8_t b)
{
    switch (state_) {
    case RomState::Running:
    case RomState::Hung:
        return;
    case RomState::Autobaud:
        // Only '?' is taken while waiting for autobaud; anything else is ignored silently.
        if (b != '?')
            return;
        if (faults_.ignoreSyncChars > 0) {
            --faults_.ignoreSyncChars;
            return;
        }
        baud_ = hostBaud_;
        // One-shot: output from here on is held for that long, and the fault is cleared.
        if (faults_.lateSynchronizedMs > 0) {
            OutputHold h;
            h.at = out_.size();
            h.afterMs = faults_.lateSynchronizedMs;
            holds_.push_back(h);
            faults_.lateSynchronizedMs = 0;
        }
        sendLine("Synchronized", !faults_.dropLfAfterSynchronized);
        if (faults_.doubleSynchronized > 0) {
            --faults_.doubleSynchronized;
            sendLine("Synchronized", !faults_.dropLfAfterSynchronized);
        }
        // Next the ROM expects the host to send "Synchronized" back as a line.
        state_ = RomState::SyncLine;
        line_.clear();
        overflow_ = lfPending_ = swallowLf_ = false;
        return;
    case RomState::BinaryWrite:
        binaryByte(b);
        return;
    default:
        lineByte(b);
        return;
    }
}

void BootRom::lineByte(std::uint8_t b)
{
    // A CR on a CR LF part is waiting: an LF is echoed and completes the line; any other byte
    // completes it and is then taken afresh, in whatever state the line led to.
    if (lfPending_) {
        lfPending_ = false;
        if (b == '\n') {
            echoByte(b);
            completeLine();
            return;
        }
        completeLine();
        take(b); // starts whatever follows, binary data included
        return;
    }
    // After a CR that completed a line, one LF right behind it is dropped, neither echoed nor
    // taken as an empty line.
    if (swallowLf_) {
        swallowLf_ = false;
        if (b == '\n')
            return;
    }
    if (b == kEsc) {
        escape();
        return;
    }
    echoByte(b);
    if (b == '\r') {
        // The sync line always completes at its CR, even on CR LF parts.
        if (mem_.part().crlf && state_ != RomState::SyncLine) {
            lfPending_ = true;
        } else {
            swallowLf_ = true;
            completeLine();
        }
        return;
    }
    if (b == '\n') {
        completeLine();
        return;
    }
    // Bytes past kMaxLine are dropped but flag the line as overflowed, so it is refused when
    // complete.
    if (line_.size() < kMaxLine)
        line_ += static_cast<char>(b);
    else
        overflow_ = true;
}

void BootRom::lfTimeout()
{
    // Completes a line whose CR is still waiting for an LF that never came.
    if (!lfPending_)
        return;
    lfPending_ = false;
    completeLine();
}

void BootRom::escape()
{
    // An echo held for a fault goes out unstruck before the ESC's own echo.
    flushEcho(false);
    if (echo_ && !faults_.mute) {
        if (faults_.escEchoLateMs > 0) {
            OutputHold h;
            h.at = out_.size();
            h.afterMs = faults_.escEchoLateMs;
            holds_.push_back(h);
        }
        out_ += static_cast<char>(kEsc);
    }
    line_.clear();
    overflow_ = lfPending_ = swallowLf_ = false;
    // ESC abandons a write or read in progress and returns to commands.
    if (state_ == RomState::WriteData || state_ == RomState::WriteChecksum || state_ == RomState::ReadAck)
        state_ = RomState::Command;
}

void BootRom::completeLine()
{
    std::string line;
    line.swap(line_);
    const bool over = overflow_;
    overflow_ = false;
    // An empty line is neither counted nor answered.
    if (line.empty() && !over) {
        flushEcho(false);
        return;
    }
    ++linesIn_;
    if (state_ == RomState::Command) {
        startAnswer(line);
        flushEcho(strikes(0));
    } else {
        flushEcho(false);
    }
    switch (state_) {
    case RomState::SyncLine:
        // An overlong line is passed on empty, so it fails the check and the ROM goes back to
        // autobaud.
        onSyncLine(over ? std::string() : line);
        break;
    case RomState::OscLine:
        onOscLine(over ? std::string() : line);
        break;
    case RomState::Command:
        if (over) {
            // The command log keeps at most 100000 entries.
            if (commands_.size() < 100000)
                commands_.push_back(line);
            reply(INVALID_COMMAND);
        } else {
            command(line);
        }
        break;
    case RomState::WriteData:
        onWriteLine(line);
        break;
    case RomState::WriteChecksum:
        onWriteChecksum(line);
        break;
    case RomState::ReadAck:
        onReadAck(line);
        break;
    default:
        break;
    }
}

void BootRom::onSyncLine(const std::string& line)
{
    if (line == "Synchronized") {
        sendLine("OK");
        state_ = RomState::OscLine;
    } else {
        state_ = RomState::Autobaud;
    }
}

void BootRom::onOscLine(const std::string& line)
{
    // At most 9 digits, so the value always fits what stoul returns; anything else sends the ROM
    // back to autobaud.
    if (allDigits(line) && line.size() <= 9) {
        oscKHz_ = static_cast<unsigned>(std::stoul(line));
        sendLine("OK");
        state_ = RomState::Command;
    } else {
        state_ = RomState::Autobaud;
    }
}

void BootRom::onWriteLine(const std::string& line)
{
    std::uint8_t buf[uu::kMaxDecoded];
    std::size_t n = uu::decodeLine(line, buf);
    // Decoded bytes beyond what the transfer still expects are dropped.
    n = std::min<std::size_t>(n, xferLeft_);
    for (std::size_t i = 0; i < n; ++i) {
        mem_.writeRam(xferAddr_ + static_cast<std::uint32_t>(i), buf[i]);
        blockSum_ += buf[i];
    }
    xferAddr_ += static_cast<std::uint32_t>(n);
    xferLeft_ -= static_cast<std::uint32_t>(n);
    blockBytes_ += static_cast<std::uint32_t>(n);
    // A checksum line is due after kLinesPerBlock data lines or once the transfer is complete.
    if (++blockLines_ >= kLinesPerBlock || xferLeft_ == 0)
        state_ = RomState::WriteChecksum;
}

void BootRom::onWriteChecksum(const std::string& line)
{
    // At most 10 digits, so stoull cannot overflow; the value must equal the byte sum of this
    // block.
    bool ok = allDigits(line) && line.size() <= 10 && std::stoull(line) == blockSum_;
    // The fault forces RESEND even when the checksum matched.
    if (faults_.resendWriteChecksums > 0) {
        --faults_.resendWriteChecksums;
        ok = false;
    }
    if (ok) {
        sendLine("OK");
        if (xferLeft_ == 0) {
            state_ = RomState::Command;
            return;
        }
        blockStart_ = xferAddr_;
    } else {
        sendLine("RESEND");
        // RESEND rewinds to the block's start and gives back its byte count, so the block is
        // written again.
        xferAddr_ = blockStart_;
        xferLeft_ += blockBytes_;
    }
    blockBytes_ = blockSum_ = 0;
    blockLines_ = 0;
    state_ = RomState::WriteData;
}

void BootRom::binaryByte(std::uint8_t b)
{
    echoByte(b);
    mem_.writeRam(xferAddr_++, b);
    // Each binary byte is echoed and stored; the count reaching 0 ends the transfer.
    if (--xferLeft_ == 0)
        state_ = RomState::Command;
}

void BootRom::sendReadBlock()
{
    blockStart_ = xferAddr_;
    // A block is at most kLinesPerBlock lines of kBytesPerLine bytes; the last block may be
    // shorter.
    blockBytes_ = std::min<std::uint32_t>(xferLeft_, kLinesPerBlock * uu::kBytesPerLine);
    std::uint32_t sum = 0;
    std::uint8_t buf[uu::kBytesPerLine];
    for (std::uint32_t off = 0; off < blockBytes_; off += uu::kBytesPerLine) {
        std::uint32_t n = std::min<std::uint32_t>(uu::kBytesPerLine, blockBytes_ - off);
        for (std::uint32_t i = 0; i < n; ++i) {
            buf[i] = mem_.cpuRead(blockStart_ + off + i);
            sum += buf[i];
        }
        sendLine(uu::encodeLine(buf, n));
    }
    if (faults_.corruptReadChecksums > 0) {
        --faults_.corruptReadChecksums;
        // The corrupted checksum is one more than the true sum.
        ++sum;
    }
    sendLine(std::to_string(sum));
    state_ = RomState::ReadAck;
}

void BootRom::onReadAck(const std::string& line)
{
    // OK moves past the block; RESEND sends the same block again; any other line is ignored and
    // the ROM keeps waiting.
    if (line == "OK") {
        xferAddr_ = blockStart_ + blockBytes_;
        xferLeft_ -= blockBytes_;
        if (xferLeft_ == 0)
            state_ = RomState::Command;
        else
            sendReadBlock();
    } else if (line == "RESEND") {
        sendReadBlock();
    }
}

} // namespace sim::lpc

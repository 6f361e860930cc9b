/*
 * Simulates the part's serial side as a byte-driven state machine: feed routes each byte to the
 * boot or loader handler by the current persona, and those handlers advance phase_ and queue reply
 * lines in out_, which takeOutput hands over. Replies pass through sendReply or sendAnswer, then
 * sendLine and emitLine, and the counters in faults_ are spent there as each fault strikes. The
 * boot persona fills ram_ from a header and blocks, then switches itself to the loader persona.
 * The loader persona collects 16-byte command blocks and program data, acts on flash_ and records
 * each finished command in commands_. begin resets the transfer state only; records and faults are
 * left to clearRecords and faults().
 */
#include "tests/sim/loader/loader_persona.h"

namespace sim::loader {

namespace {

// Little-endian 32-bit value of b[at..at+3]; bytes 00 00 00 80 give 0x80000000. Every call reads a
// 16-byte command block at offset 1, 3 or 7, so the last index read is at most 10.
std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Length of both a loader command block and the boot image header.
constexpr std::size_t kCommandSize = 16;
const char* const kIdentity = "KELDMARVOS";

} // namespace

LoaderPersona::LoaderPersona(const LoaderConfig& config)
    : config_(config),
      flash_(config.flashStart, config.flashSize, config.eraseBlockSize, config.erasedByte),
      ram_(config.ramSize, 0)
{
}

void LoaderPersona::begin(Persona persona)
{
    persona_ = persona;
    // The boot ROM waits for '?'; the loader waits idle for a query or a command byte.
    phase_ = persona == Persona::BootRom ? Phase::Query : Phase::Idle;
    block_.clear();
    data_.clear();
    out_.clear();
    // A late reply held from an earlier session is dropped here, so it cannot surface after the
    // next line of this one.
    held_.clear();
    busyMs_ = 0;
}

void LoaderPersona::clearRecords()
{
    // Only the records are reset; faults, flash contents and RAM stay as they are.
    downloads_ = 0;
    lastBlocks_ = 0;
    downloadedBytes_ = 0;
    queries_ = 0;
    commands_.clear();
}

std::string LoaderPersona::takeOutput()
{
    std::string out;
    out.swap(out_);
    return out;
}

std::uint32_t LoaderPersona::takeBusyMs()
{
    const std::uint32_t ms = busyMs_;
    busyMs_ = 0;
    return ms;
}

void LoaderPersona::sendLine(const std::string& text)
{
    // Only the exact identity line can be spoiled: the byte at index size/2 is erased, so a
    // 10-byte name loses its byte at index 5.
    if (text == kIdentity && faults_.spoiledNames > 0) {
        --faults_.spoiledNames;
        emitLine(std::string(text).erase(text.size() / 2, 1));
    } else {
        emitLine(text);
    }
    // A held late reply goes out right after the next line, whatever that line is; swapping first
    // empties held_ so it is sent only once.
    if (!held_.empty()) {
        std::string late;
        late.swap(held_);
        emitLine(late);
    }
}

void LoaderPersona::sendReply(const std::string& text)
{
    // The noise line is sent and counted even when the reply itself is then lost or held.
    if (faults_.noisyReplies > 0) {
        --faults_.noisyReplies;
        emitLine("N#ISE");
    }
    if (faults_.lostReplies > 0) {
        --faults_.lostReplies;
        return;
    }
    // Only one reply is held at a time; while one waits, the late fault stays unspent and this
    // reply goes out normally.
    if (faults_.lateReplies > 0 && held_.empty()) {
        --faults_.lateReplies;
        held_ = text;
        return;
    }
    sendAnswer(text);
}

void LoaderPersona::sendAnswer(const std::string& text)
{
    // Piece replies call this directly, so the lost, late and noise faults strike only replies
    // that end a command, while duplication strikes both kinds.
    sendLine(text);
    if (faults_.duplicatedReplies > 0) {
        --faults_.duplicatedReplies;
        sendLine(text);
    }
}

void LoaderPersona::emitLine(const std::string& text)
{
    // While muted nothing is sent and the endless and dropLf counters are not spent.
    if (faults_.mute)
        return;
    if (faults_.endlessLines > 0) {
        --faults_.endlessLines;
        // The replacement has neither CR nor LF, so a reader waiting for a line end never gets
        // one.
        out_.append(kEndlessLength, 'X');
        return;
    }
    out_ += text;
    out_ += '\r';
    if (faults_.dropLf > 0)
        --faults_.dropLf;
    else
        out_ += '\n';
}

bool LoaderPersona::replyError()
{
    // Each true return spends one count; callers check it only where a reply would otherwise
    // succeed.
    if (faults_.errorReplies <= 0)
        return false;
    --faults_.errorReplies;
    return true;
}

void LoaderPersona::sendEnd(LoaderCommand c)
{
    const char* word = c.accepted ? "OK" : "ERROR";
    // Only an accepted command turns into VERIFY, so a refused command leaves this fault for a
    // later one.
    if (c.accepted && faults_.verifyEnds > 0) {
        --faults_.verifyEnds;
        c.accepted = false;
        word = "VERIFY";
    }
    // Recorded before the reply, so a command whose reply is lost or held still shows in
    // commands_.
    commands_.push_back(c);
    sendReply(word);
}

void LoaderPersona::feed(std::uint8_t b)
{
    if (persona_ == Persona::BootRom)
        bootByte(b);
    else
        loaderByte(b);
}

void LoaderPersona::bootByte(std::uint8_t b)
{
    switch (phase_) {
    case Phase::Query:
        // Any byte other than '?' is ignored while waiting.
        if (b == '?') {
            ++queries_;
            sendLine("OK");
            phase_ = Phase::Header;
            block_.clear();
        }
        return;
    case Phase::Header: {
        block_.push_back(b);
        if (block_.size() < kCommandSize)
            return;
        // Bytes 0-1 are the magic pair, 4-11 must be 0x00 and 12-15 0xFF; bytes 2-3 are the count
        // and are not checked.
        bool ok = block_[0] == 0xDA && block_[1] == 0x3F;
        for (std::size_t i = 4; i < 12; ++i)
            ok = ok && block_[i] == 0x00;
        for (std::size_t i = 12; i < 16; ++i)
            ok = ok && block_[i] == 0xFF;
        const std::uint32_t count = static_cast<std::uint32_t>(block_[2]) | static_cast<std::uint32_t>(block_[3]) << 8;
        block_.clear();
        // A bad header is refused silently: no reply, back to waiting for '?'.
        if (!ok) {
            phase_ = Phase::Query;
            return;
        }
        lastBlocks_ = count;
        blocksLeft_ = count;
        ramPos_ = 0;
        // A count of 0 goes back to waiting for '?' without starting anything.
        phase_ = count == 0 ? Phase::Query : Phase::Blocks;
        return;
    }
    case Phase::Blocks:
        // Bytes past the end of ram_ are counted but not stored, so an image larger than RAM still
        // completes.
        if (ramPos_ < ram_.size())
            ram_[ramPos_] = b;
        ++ramPos_;
        ++downloadedBytes_;
        // A block ends at every 512th byte; the && keeps blocksLeft_ untouched mid-block. With 2
        // blocks the switch happens at byte 1024.
        if (ramPos_ % kBlock == 0 && --blocksLeft_ == 0) {
            ++downloads_;
            persona_ = Persona::Loader;
            phase_ = Phase::Idle;
            sendLine(kIdentity);
        }
        return;
    default:
        phase_ = Phase::Query;
        return;
    }
}

void LoaderPersona::loaderByte(std::uint8_t b)
{
    switch (phase_) {
    case Phase::Idle:
        // A lost query is neither counted nor answered.
        if (b == '?' && faults_.lostQueries > 0) {
            --faults_.lostQueries;
        } else if (b == '?') {
            ++queries_;
            sendLine(kIdentity);
        } else if (b <= 0x02) {
            block_.assign(1, b);
            phase_ = Phase::Block;
        }
        return;
    case Phase::Block:
        block_.push_back(b);
        if (block_.size() == kCommandSize)
            runBlock();
        return;
    case Phase::Data:
        data_.push_back(b);
        // Each chunkSize bytes form one piece, answered at once; with chunkSize 4 and 2 pieces,
        // replies follow bytes 4 and 8, then finishProgram runs. An ERROR or VERIFY piece does not
        // stop the program.
        if (data_.size() % config_.chunkSize == 0) {
            if (replyError()) {
                sendAnswer("ERROR");
            } else if (faults_.verifyPieces > 0) {
                --faults_.verifyPieces;
                sendAnswer("VERIFY");
            } else {
                sendAnswer("PROGOK");
            }
            if (--piecesLeft_ == 0)
                finishProgram();
        }
        return;
    default:
        phase_ = Phase::Idle;
        return;
    }
}

void LoaderPersona::runBlock()
{
    LoaderCommand c;
    c.op = block_[0];
    // Reset first, so every path ends idle unless a program command moves on to Data.
    phase_ = Phase::Idle;
    switch (c.op) {
    case 0x01:
        busyMs_ = config_.eraseMs;
        // Erase all runs even when an error fault then makes the reply ERROR.
        flash_.eraseAll();
        c.accepted = !replyError();
        sendEnd(c);
        return;
    case 0x02:
        busyMs_ = config_.eraseMs;
        c.address = word(block_, 1);
        // replyError is evaluated first, so when it strikes the block is not erased.
        c.accepted = !replyError() && flash_.eraseBlock(c.address);
        sendEnd(c);
        return;
    default:
        // Only op 0 reaches here, since the idle phase opens blocks only for 0x00-0x02.
        c.pieces = static_cast<std::uint32_t>(block_[1]) | static_cast<std::uint32_t>(block_[2]) << 8;
        checksum_ = word(block_, 3);
        c.address = word(block_, 7);
        // Refused at once with a plain line, so the reply faults of sendReply and sendEnd do not
        // apply; a zero chunk size also keeps the modulo in the Data phase from dividing by zero.
        if (c.pieces == 0 || config_.chunkSize == 0) {
            commands_.push_back(c);
            sendLine("ERROR");
            return;
        }
        program_ = c;
        piecesLeft_ = c.pieces;
        data_.clear();
        phase_ = Phase::Data;
        return;
    }
}

void LoaderPersona::finishProgram()
{
    phase_ = Phase::Idle;
    // The field plus the byte sum must wrap to 0 modulo 2^32: data 1, 2, 3, 4 sums to 10, so the
    // field must be 0xFFFFFFF6.
    std::uint32_t sum = checksum_;
    for (std::uint8_t v : data_)
        sum += v;
    // Short-circuit order: a bad checksum leaves the error fault unspent and nothing is
    // programmed; a struck error fault also keeps the flash unwritten.
    program_.accepted = sum == 0 && !replyError() && flash_.program(program_.address, data_.data(), data_.size());
    sendEnd(program_);
    data_.clear();
}

} // namespace sim::loader

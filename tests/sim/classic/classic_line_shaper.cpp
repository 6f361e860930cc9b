/*
 * ClassicLineShaper walks the part's output one character at a time, tracking which record's
 * answer and which line it is in. `put` sorts each character into the echo or a later line.
 * `echoDecided` and `startLine` pick the first fault that matches, through `activate`, and `emit`
 * applies that fault while appending to the segments. State carries across `shape` calls, so an
 * answer fed one character per call is shaped exactly as if it came whole.
 */
#include "tests/sim/classic/classic_line_shaper.h"

#include "tests/sim/hex_digit.h"

namespace sim {

namespace {

bool lineEnd(char c) { return c == '\r' || c == '\n'; }

// Whether a record that starts as `record` could still start with `match`.
bool compatible(const std::string& match, const std::string& record)
{
    const std::size_t n = match.size() < record.size() ? match.size() : record.size();
    return match.compare(0, n, record, 0, n) == 0;
}

} // namespace

std::vector<OutSegment> ClassicLineShaper::shape(const std::string& out)
{
    // The list starts with one empty, gapless segment, so `emit` can always append to `back()`.
    // That segment can stay empty.
    std::vector<OutSegment> segs(1);
    for (char c : out)
        put(c, segs);
    // A doubled line's copy goes after all of this output as one segment, with the fault's delay
    // as its gap.
    if (!copy_.empty()) {
        segs.push_back({copy_, fault_.delayMs});
        copy_.clear();
    }
    return segs;
}

void ClassicLineShaper::activate(std::size_t index)
{
    // The fault is copied before its count drops, and it is removed once `times` reaches zero.
    // With `times` 1, the first record it strikes uses it up.
    fault_ = faults_[index];
    if (--faults_[index].times <= 0)
        faults_.erase(faults_.begin() + static_cast<std::ptrdiff_t>(index));
    active_ = true;
    lineChars_ = 0;
    if (fault_.kind == LineFaultKind::Late)
        gapNext_ = fault_.delayMs;
}

bool ClassicLineShaper::echoDecided(bool complete)
{
    // Only line-0 faults count here, and the first compatible one in list order wins. With match
    // ":0200000500" and ":0200000" seen so far, the answer is false until more characters arrive
    // or the record is complete.
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        const ClassicLineFault& f = faults_[i];
        if (f.line != 0 || !compatible(f.match, record_))
            continue;
        if (record_.size() >= f.match.size()) {
            activate(i);
            return true;
        }
        if (!complete)
            return false; // it may still turn out to be this record
    }
    return true;
}

void ClassicLineShaper::startLine(int line, std::vector<OutSegment>&)
{
    line_ = line;
    active_ = false;
    lineChars_ = 0;
    for (std::size_t i = 0; i < faults_.size(); ++i) {
        // The record must start with the whole match; an empty match starts every record.
        if (faults_[i].line == line && record_.compare(0, faults_[i].match.size(), faults_[i].match) == 0) {
            activate(i);
            return;
        }
    }
}

void ClassicLineShaper::emit(char c, std::vector<OutSegment>& segs)
{
    // `stray` is decided before `lineChars_` advances, so the noise goes in front of character
    // `splitAt`.
    const bool stray = active_ && fault_.kind == LineFaultKind::Stray && lineChars_ == fault_.splitAt;
    if (active_) {
        // A dropped character is not counted and does not consume a pending gap.
        if (fault_.kind == LineFaultKind::Drop)
            return;
        // The gap goes before the character at index `splitAt`: with `splitAt` 2, "5A.\r\n"
        // becomes "5A", the gap, then ".\r\n".
        if (fault_.kind == LineFaultKind::Split && lineChars_ == fault_.splitAt)
            gapNext_ = fault_.delayMs;
        ++lineChars_;
    }
    if (gapNext_ != kNoGap) {
        segs.push_back({std::string(), gapNext_});
        gapNext_ = kNoGap;
    }
    if (stray)
        segs.back().text += fault_.stray;
    segs.back().text += c;
    if (active_ && fault_.kind == LineFaultKind::Double)
        copy_ += c;
}

void ClassicLineShaper::put(char c, std::vector<OutSegment>& segs)
{
    // Inside an echo, a ':' is just another record character.
    if (!inEcho_ && c == ':') {
        // The echo of a new record starts a new answer.
        inEcho_ = true;
        record_ = ":";
        recordLength_ = 0;
        line_ = 0;
        active_ = false;
        afterLineEnd_ = false;
        pending_ = ":";
        echoPending_ = !echoDecided(false);
        if (!echoPending_) {
            pending_.clear();
            emit(c, segs);
        }
        return;
    }
    if (inEcho_) {
        record_ += c;
        if (record_.size() == 3) {
            const int h = hexDigit(record_[1]), l = hexDigit(record_[2]);
            // A count that is no number ends the record: the part refuses it.
            recordLength_ = h < 0 || l < 0 ? 3 : 11 + 2u * static_cast<unsigned>(h * 16 + l);
        }
        const bool complete = recordLength_ != 0 && record_.size() >= recordLength_;
        if (complete) {
            inEcho_ = false;
            afterLineEnd_ = true; // the echo ends line 0 like a line end
        }
        // Held characters go out together once the fault is known, still through `emit`, so a
        // chosen fault applies to them.
        if (echoPending_) {
            pending_ += c;
            if (echoDecided(complete)) {
                echoPending_ = false;
                std::string held;
                held.swap(pending_);
                for (char h : held)
                    emit(h, segs);
            }
            return;
        }
        emit(c, segs);
        return;
    }
    // Before the first ':', `line_` is -1, so no line is ever struck there. A line starts at the
    // first non-CR/LF character after a line end, which keeps a run of CR and LF with the line
    // before it.
    if (line_ >= 0 && afterLineEnd_ && !lineEnd(c))
        startLine(line_ + 1, segs);
    afterLineEnd_ = lineEnd(c);
    emit(c, segs);
}

} // namespace sim

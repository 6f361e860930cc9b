/*
 * Turns how a command ended into a status word, an exit status and a report. In JSON mode each
 * command becomes one compact line with the status word and the library fields. In text mode its
 * lines go to standard output and any fault to standard error.
 */
#include "cli/outcome.h"

#include <cstdio>

namespace qzprog {

const char* statusWord(Status s)
{
    switch (s) {
    case Status::Done: return "ok";
    case Status::No: return "no";
    case Status::Failed: return "failed";
    case Status::Cancelled: return "cancelled";
    }
    // A value outside the four reads as failed, which matches the exit status 3 that exitCodeOf
    // falls back to.
    return "failed";
}

int exitCodeOf(Status s)
{
    switch (s) {
    case Status::Done: return 0;
    case Status::No: return 1;
    case Status::Failed: return 3;
    case Status::Cancelled: return 130;
    }
    return 3;
}

void Reporter::report(const Outcome& o) const
{
    if (json_) {
        nlohmann::ordered_json j;
        j["command"] = o.command;
        j["args"] = o.args;
        j["status"] = statusWord(o.status);
        j["library_status"] = o.libStatus;
        j["text"] = o.libText;
        j["seconds"] = o.seconds;
        j["values"] = o.values;
        if (!o.fault.empty())
            j["fault"] = o.fault;
        // Invalid UTF-8 from a file name or a library text is replaced,
        // never thrown over.
        std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        std::fflush(stdout);
        return;
    }
    for (const std::string& l : o.lines)
        std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    // The fault reaches standard error only when the command did not end Done; in JSON it is a
    // field of the object instead.
    if (o.status != Status::Done && !o.fault.empty())
        std::fprintf(stderr, "qzprog: %s\n", o.fault.c_str());
    (void)quiet_;
}

} // namespace qzprog

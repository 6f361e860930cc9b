// How one command ended, and how that is told: text lines (values on
// standard output, faults on standard error) or one JSON object per command.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qzprog {

enum class Status { Done, No, Failed, Cancelled };

struct Outcome {
    std::string command;           // the command word
    std::vector<std::string> args;
    Status status = Status::Done;
    int libStatus = 1;             // the library's status (1 when it had no say)
    std::string libText;           // the library's text
    double seconds = 0.0;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    std::vector<std::string> lines; // what the text output shows
    std::string fault;              // why it failed or said no, in words
};

const char* statusWord(Status s);
int exitCodeOf(Status s);

class Reporter {
public:
    Reporter(bool json, bool quiet) : json_(json), quiet_(quiet) {}
    void report(const Outcome& o) const;
    bool json() const { return json_; }

private:
    bool json_;
    bool quiet_;
};

} // namespace qzprog

#pragma once
// quarnel-cli's one option parser: a table of options, long and short forms,
// short flags together ("-ql"), "--name=value", "--" and a "did you mean" for
// a mistyped name. Later options are one more row in the table.

#include "report/messages.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::cli {

struct OptionRule {
    std::string name;   // long form, without "--"
    char shortName = 0; // 0: none
    std::string value;  // the value's name in the help ("DIR"); empty: a flag
    Msg help;
    // Takes the value ("" for a flag); returns what is wrong with it, or
    // nothing.
    std::function<UserMessage(const std::string& value)> apply;
};

struct ParseOutcome {
    UserMessage error;                   // empty: parsed
    std::vector<std::string> positional; // in order
};

ParseOutcome ParseOptions(const std::vector<OptionRule>& rules, const std::vector<std::string>& args);

// Reads the words as ParseOptions does, past any mistake, and gives a value to
// the long option `name` alone: what must be known before the whole line is
// (the language a usage error is worded in). A value it refuses is ignored.
void LookAhead(const std::vector<OptionRule>& rules, const std::vector<std::string>& args,
               const std::string& name);

// The closest long option to a mistyped one, when one is close enough.
std::optional<std::string> Closest(const std::vector<OptionRule>& rules, const std::string& name);

// The options' part of the help, one per line, aligned.
std::string OptionsHelp(const std::vector<OptionRule>& rules, Language language);

} // namespace quarnel::cli

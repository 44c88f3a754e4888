#include "cli/options.h"

#include <algorithm>

namespace quarnel::cli {
namespace {

// Edits between two names, a swap of neighbours counting as one (the
// commonest slip: "--lsit").
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const OptionRule* FindLong(const std::vector<OptionRule>& rules, const std::string& name)
{
    for (const OptionRule& s : rules) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, char name)
{
    for (const OptionRule& s : rules) {
        if (s.shortName == name)
            return &s;
    }
    return nullptr;
}

UserMessage Unknown(const std::vector<OptionRule>& rules, const std::string& arg, const std::string& name)
{
    if (const std::optional<std::string> guess = Closest(rules, name))
        return UserMessage(Msg::CliDidYouMean, {arg, "--" + *guess});
    return UserMessage(Msg::CliUnknownOption, {arg});
}

} // namespace

std::optional<std::string> Closest(const std::vector<OptionRule>& rules, const std::string& name)
{
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const OptionRule& s : rules) {
        const std::size_t d = EditDistance(name, s.name);
        if (!best || d < bestDistance) {
            best = s.name;
            bestDistance = d;
        }
    }
    // Close: at most a third of the name wrong, and never a wholly other word.
    if (best && bestDistance <= std::max<std::size_t>(1, best->size() / 3))
        return best;
    return std::nullopt;
}

namespace {

// The one reading of the words, for the parse and for the look-ahead alike.
// `only`, when set, is the one option given its value (the others' values are
// still taken, so that a folder named "--lang" stays a folder); `readOn` goes
// past a mistake instead of stopping at it, keeping the first.
ParseOutcome Read(const std::vector<OptionRule>& rules, const std::vector<std::string>& args,
                  const std::string* only, bool readOn)
{
    ParseOutcome out;
    bool optionsEnded = false;
    // Notes a mistake; says whether to stop.
    const auto fail = [&](UserMessage why) {
        if (out.error.Empty())
            out.error = std::move(why);
        return !readOn;
    };
    // Gives the rule its value, from `value` or else the next argument; says
    // whether to stop.
    const auto apply = [&](const OptionRule& rule, const std::string& shown, std::optional<std::string> value,
                           std::size_t& i) -> bool {
        if (rule.value.empty()) {
            if (value)
                return fail(UserMessage(Msg::CliTakesNoValue, {shown}));
            value = std::string();
        } else if (!value) {
            if (i + 1 >= args.size())
                return fail(UserMessage(Msg::CliNeedsValue, {shown}));
            value = args[++i];
        }
        if (only && rule.name != *only)
            return false;
        UserMessage why = rule.apply(*value);
        return !why.Empty() && fail(std::move(why));
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionRule* rule = FindLong(rules, name);
            if (!rule) {
                if (fail(Unknown(rules, arg, name)))
                    return out;
                continue;
            }
            std::optional<std::string> value;
            if (eq != std::string::npos)
                value = arg.substr(eq + 1);
            if (apply(*rule, "--" + name, value, i))
                return out;
            continue;
        }
        // Short flags may come together ("-ql"); one that takes a value
        // takes the rest of the word ("-oDIR"), or else the next word.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionRule* rule = FindShort(rules, arg[at]);
            if (!rule) {
                if (fail(Unknown(rules, arg, arg.substr(1))))
                    return out;
                continue;
            }
            std::optional<std::string> value;
            if (!rule->value.empty() && at + 1 < arg.size())
                value = arg.substr(at + 1);
            if (apply(*rule, std::string("-") + rule->shortName, value, i))
                return out;
            if (!rule->value.empty())
                break;
        }
    }
    return out;
}

} // namespace

ParseOutcome ParseOptions(const std::vector<OptionRule>& rules, const std::vector<std::string>& args)
{
    return Read(rules, args, nullptr, false);
}

void LookAhead(const std::vector<OptionRule>& rules, const std::vector<std::string>& args,
               const std::string& name)
{
    Read(rules, args, &name, true);
}

std::string OptionsHelp(const std::vector<OptionRule>& rules, Language language)
{
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const OptionRule& s : rules) {
        std::string l = s.shortName ? std::string("-") + s.shortName + ", " : "    ";
        l += "--" + s.name;
        if (!s.value.empty())
            l += " " + s.value;
        width = std::max(width, l.size());
        left.push_back(std::move(l));
    }
    std::string text;
    for (std::size_t i = 0; i < rules.size(); ++i)
        text += "  " + left[i] + std::string(width - left[i].size() + 2, ' ') +
                Text(language, rules[i].help) + "\n";
    return text;
}

} // namespace quarnel::cli

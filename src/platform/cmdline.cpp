#include "platform/cmdline.h"

namespace quarnel::platform {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The program name is a path: quotes switch, backslashes are kept.
std::string_view::size_type ReadProgram(std::string_view line, std::string& out)
{
    std::string_view::size_type i = 0;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && IsBlank(c))
            break;
        else
            out += c;
    }
    return i;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    std::string_view::size_type i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size())
        return args;

    std::string word;
    i += ReadProgram(line.substr(i), word);
    args.push_back(std::move(word));

    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            std::size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, '\\');
                if (slashes == 0 && i < line.size())
                    arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

std::string QuoteArgument(std::string_view argument, bool always)
{
    const bool needed = argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
    if (!needed && !always)
        return std::string(argument);

    std::string out = "\"";
    std::size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: double them there.
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    out += '"';
    return out;
}

} // namespace quarnel::platform

/*
 * Picks the user's locale name from the environment: the first non-empty value of LC_ALL,
 * LC_MESSAGES and LANG, which the first entry of LANGUAGE may then replace.
 */
#include "platform/console.h"

#include <cstdlib>
#include <string_view>

namespace quarnel::platform {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string LocaleFromEnvironment()
{
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Env(name);
        if (!locale.empty())
            break;
    }
    // gettext ignores LANGUAGE under the C locale, which names no language.
    const std::string_view base = std::string_view(locale).substr(0, locale.find('.'));
    if (locale.empty() || base == "C" || base == "POSIX")
        return locale;
    const std::string languages = Env("LANGUAGE");
    // "de:fr" gives "de"; without a colon, find returns npos and substr keeps the whole text.
    const std::string first = languages.substr(0, languages.find(':'));
    return first.empty() ? locale : first;
}

} // namespace quarnel::platform

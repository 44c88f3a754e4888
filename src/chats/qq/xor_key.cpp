#include "chats/qq/xor_key.h"

#include "base/digest.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "platform/file_io.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

namespace quarnel::chats::qq {
namespace {

bool IsDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

bool AllDigits(std::u16string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

} // namespace

std::string SanitizeUtf8(std::string_view bytes)
{
    return Utf16ToUtf8(Utf8ToUtf16KeepingSurrogates(bytes));
}

XorKey::XorKey(std::string_view text)
{
    const std::u16string units = Utf8ToUtf16KeepingSurrogates(text);
    units_.assign(units.begin(), units.end());
    bytes_ = std::string(text);
}

XorKey XorKey::FromUnits(std::vector<char16_t> units)
{
    XorKey key;
    key.units_ = std::move(units);
    key.bytes_ = Utf16ToUtf8(std::u16string(key.units_.begin(), key.units_.end()));
    return key;
}

std::string XorKey::Text() const
{
    return bytes_;
}

std::string XorKey::DecodeBlob(std::string_view stored) const
{
    std::string out(stored);
    if (bytes_.empty())
        return out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ bytes_[i % bytes_.size()]);
    return out;
}

std::string XorKey::DecodeText(std::string_view stored) const
{
    // XOR on UTF-16 units: a character above U+FFFF is two units, each with
    // its own key unit, and an ASCII key keeps each half a half, so the pair
    // survives. XOR-ing the code point itself would be wrong once the key
    // unit has bit 6 set (its shift reaches the 0x10000 offset).
    std::u16string units = Utf8ToUtf16KeepingSurrogates(stored);
    if (units_.empty())
        return Utf16ToUtf8(units);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(units[i] ^ units_[i % units_.size()]);
    return Utf16ToUtf8(units);
}

std::string XorKey::EncodeText(std::string_view plain) const
{
    return DecodeText(plain);
}

std::optional<XorKey> ReadKeyFile(const std::string& path)
{
    // A key file holds a few dozen characters; anything large is no key.
    std::string text;
    int error = 0;
    if (!platform::ReadWholeFile(path, 1 << 16, text, &error))
        return std::nullopt;
    auto blank = [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\0'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    text.erase(0, start);
    if (text.empty())
        return std::nullopt;
    return XorKey(text);
}

std::string Md5HexUpper(std::string_view text)
{
    const auto digest = Md5Bytes(text);
    return HexUpper(digest.data(), digest.size());
}

namespace {

// One attempt at a key of length n from the prefix that the owner's uin gives.
// Places the prefix does not reach are left open.
using OpenKey = std::vector<std::optional<char16_t>>;

bool DecodesToDigits(const std::u16string& stored, const OpenKey& key)
{
    for (std::size_t j = 0; j < stored.size(); ++j) {
        const auto& k = key[j % key.size()];
        if (k && !IsDigit(static_cast<char16_t>(stored[j] ^ *k)))
            return false;
    }
    return true;
}

std::u16string Decode(const std::u16string& stored, const std::vector<char16_t>& key)
{
    std::u16string out = stored;
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = static_cast<char16_t>(out[j] ^ key[j % key.size()]);
    return out;
}

std::string Ascii(const std::u16string& digits)
{
    return std::string(digits.begin(), digits.end());
}

// Settles open places from samples whose decoded MD5 names a message table:
// each open place has few candidates (those turning every sample there into a
// digit), so the combinations of one sample are few. False when some place
// has no candidate at all (the length is wrong); places no sample reaches
// stay open.
bool SettleOpenPlaces(OpenKey& key, const std::vector<std::u16string>& samples,
                      const std::unordered_set<std::string>& hashes)
{
    const std::size_t n = key.size();
    std::vector<std::set<char16_t>> candidates(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (key[r])
            continue;
        bool first = true;
        for (const auto& s : samples) {
            for (std::size_t j = r; j < s.size(); j += n) {
                std::set<char16_t> here;
                for (char16_t d = u'0'; d <= u'9'; ++d)
                    here.insert(static_cast<char16_t>(s[j] ^ d));
                if (first) {
                    candidates[r] = here;
                    first = false;
                } else {
                    std::set<char16_t> both;
                    std::set_intersection(candidates[r].begin(), candidates[r].end(), here.begin(),
                                          here.end(), std::inserter(both, both.begin()));
                    // A value that is no uin would leave no candidate: pass
                    // it over rather than let it refuse the length.
                    if (!both.empty())
                        candidates[r] = std::move(both);
                }
            }
        }
        if (!first && candidates[r].empty())
            return false;
        if (candidates[r].size() == 1)
            key[r] = *candidates[r].begin();
    }
    for (const auto& s : samples) {
        std::vector<std::size_t> open;
        for (std::size_t r = 0; r < n && r < s.size(); ++r)
            if (!key[r])
                open.push_back(r);
        if (open.empty())
            continue;
        std::size_t combos = 1;
        for (auto r : open) {
            combos *= std::max<std::size_t>(candidates[r].size(), 1);
            if (combos > 65536)
                break;
        }
        if (combos > 65536)
            continue;
        std::optional<std::vector<char16_t>> found;
        int matches = 0;
        for (std::size_t c = 0; c < combos && matches < 2; ++c) {
            std::vector<char16_t> trial(n, 0);
            for (std::size_t r = 0; r < n; ++r)
                if (key[r])
                    trial[r] = *key[r];
            std::size_t rest = c;
            for (auto r : open) {
                const auto& set = candidates[r];
                auto it = set.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(rest % set.size()));
                rest /= set.size();
                trial[r] = *it;
            }
            const std::u16string plain = Decode(s, trial);
            if (AllDigits(plain) && hashes.count(Md5HexUpper(Ascii(plain)))) {
                found = trial;
                ++matches;
            }
        }
        if (matches == 1)
            for (auto r : open)
                key[r] = (*found)[r];
    }
    return true;
}

bool AllSet(const OpenKey& key)
{
    return std::all_of(key.begin(), key.end(), [](const auto& k) { return k.has_value(); });
}

// How a phone's file paths start, the longer first so that a body is read
// with the most it can tell.
constexpr std::array<std::string_view, 12> kPathStarts = {
    "/storage/emulated/0/Android/data/com.tencent.mobileqq/Tencent/MobileQQ/",
    "/storage/emulated/0/Tencent/MobileQQ/",
    "/storage/emulated/0/tencent/MobileQQ/",
    "/storage/sdcard0/Tencent/MobileQQ/",
    "/mnt/sdcard/Tencent/MobileQQ/",
    "/sdcard/Tencent/MobileQQ/",
    "/data/user/0/com.tencent.mobileqq/",
    "/data/data/com.tencent.mobileqq/",
    "/storage/emulated/0/",
    "/storage/sdcard0/",
    "/mnt/sdcard/",
    "/sdcard/",
};

// Keys are text a person could type: printable ASCII.
bool IsKeyByte(unsigned v)
{
    return v > 0x20 && v < 0x7F;
}

// A start must agree with this many places already known before it counts:
// that is what tells a right start (and key length) from a wrong one.
constexpr std::size_t kMinAgreeing = 4;

// Where the path starts in a body and how long it may be. A picture record
// opens with field 1's tag and length, read with the places known so far;
// nothing when they are not known or do not make sense.
std::optional<std::pair<std::size_t, std::size_t>> PathSpan(const KeyEvidence::PathBody& body,
                                                            const OpenKey& key)
{
    const std::string& b = body.stored;
    if (!body.record)
        return std::pair{std::size_t{0}, b.size()};
    const auto plain = [&](std::size_t at) -> std::optional<unsigned> {
        const auto& k = key[at % key.size()];
        if (!k || at >= b.size())
            return std::nullopt;
        return static_cast<unsigned>(static_cast<unsigned char>(b[at]) ^ (*k & 0xFF));
    };
    if (plain(0) != 0x0Au) // field 1, length-delimited
        return std::nullopt;
    std::size_t length = 0, at = 1;
    for (unsigned shift = 0;; shift += 7) {
        const auto v = plain(at++);
        if (!v || shift > 14)
            return std::nullopt;
        length |= static_cast<std::size_t>(*v & 0x7F) << shift;
        if (!(*v & 0x80))
            break;
    }
    if (at + length > b.size())
        return std::nullopt;
    return std::pair{at, length};
}

// Settles open places from the paths' known starts: each body is read with
// the longest start that agrees with the places known, and each open place
// takes the value that the most bodies give it. False when none gave any.
bool SettleFromPaths(OpenKey& key, const std::vector<KeyEvidence::PathBody>& paths)
{
    const std::size_t n = key.size();
    std::vector<std::map<char16_t, std::size_t>> votes(n);
    for (const auto& body : paths) {
        const auto span = PathSpan(body, key);
        if (!span)
            continue;
        for (std::string_view start : kPathStarts) {
            if (start.size() > span->second)
                continue;
            OpenKey local(n);
            std::size_t agreeing = 0;
            bool ok = true;
            for (std::size_t i = 0; i < start.size() && ok; ++i) {
                const std::size_t at = span->first + i;
                const auto k = static_cast<char16_t>(static_cast<unsigned char>(body.stored[at]) ^
                                                     static_cast<unsigned char>(start[i]));
                auto& known = key[at % n];
                auto& mine = local[at % n];
                if (!IsKeyByte(k)) {
                    ok = false;
                } else if (known) {
                    ok = *known == k;
                    agreeing += ok ? 1 : 0;
                } else if (mine) {
                    ok = *mine == k;
                } else {
                    mine = k;
                }
            }
            if (!ok || agreeing < kMinAgreeing)
                continue;
            for (std::size_t r = 0; r < n; ++r)
                if (local[r])
                    ++votes[r][*local[r]];
            break;
        }
    }
    bool any = false;
    for (std::size_t r = 0; r < n; ++r) {
        if (key[r] || votes[r].empty())
            continue;
        key[r] = std::max_element(votes[r].begin(), votes[r].end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                 })->first;
        any = true;
    }
    return any;
}

// Keys longer than this are not looked for.
constexpr std::size_t kLongestKey = 32;

} // namespace

bool TextsFit(const KeyEvidence& evidence, const XorKey& key)
{
    std::size_t bad = 0;
    for (const auto& body : evidence.texts) {
        const std::string plain = key.DecodeBlob(body);
        if (SanitizeUtf8(plain) != plain || std::any_of(plain.begin(), plain.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F;
            }))
            ++bad;
    }
    return bad <= AllowedStrays(evidence.texts.size());
}

std::optional<RecoveredKey> RecoverKey(const KeyEvidence& evidence)
{
    const std::u16string owner = Utf8ToUtf16KeepingSurrogates(evidence.ownerUin);
    if (!AllDigits(owner))
        return std::nullopt;
    std::vector<std::u16string> samples;
    std::map<std::u16string, std::size_t> counts;
    std::size_t longest = owner.size();
    for (const auto& raw : evidence.digits) {
        std::u16string s = Utf8ToUtf16KeepingSurrogates(raw);
        // A value already all digits was stored in the clear: a printable key
        // never maps a digit onto a digit.
        if (s.empty() || AllDigits(s) || counts[s]++ > 0)
            continue;
        longest = std::max(longest, s.size());
        samples.push_back(std::move(s));
    }
    // The owner's own uin is the sender of every message they sent, so it is
    // among the most frequent values of its length: try those first, and
    // only a few, since each try checks every sample.
    std::vector<std::u16string> owners;
    for (const auto& s : samples)
        if (s.size() == owner.size())
            owners.push_back(s);
    std::stable_sort(owners.begin(), owners.end(),
                     [&](const auto& a, const auto& b) { return counts[a] > counts[b]; });
    if (owners.size() > 64)
        owners.resize(64);
    std::size_t stored = 0;
    for (const auto& [value, count] : counts)
        stored += count;
    const std::unordered_set<std::string> hashes(evidence.tableHashes.begin(), evidence.tableHashes.end());

    // Past the longest uin only the paths can tell the places.
    const std::size_t most = evidence.paths.empty() ? longest : std::max(longest, kLongestKey);
    std::optional<RecoveredKey> best;
    for (std::size_t n = 1; n <= most; ++n) {
        for (const auto& s : owners) {
            OpenKey key(n);
            bool consistent = true;
            for (std::size_t i = 0; i < owner.size() && consistent; ++i) {
                const auto k = static_cast<char16_t>(s[i] ^ owner[i]);
                auto& slot = key[i % n];
                if (slot && *slot != k)
                    consistent = false;
                slot = k;
            }
            // Strays are counted as often as they were stored, as CheckKey
            // counts them.
            auto fits = [&](const OpenKey& k) {
                const std::size_t allowed = AllowedStrays(stored);
                std::size_t bad = 0;
                for (const auto& t : samples)
                    if (!DecodesToDigits(t, k) && (bad += counts[t]) > allowed)
                        return false;
                return true;
            };
            if (!consistent || !fits(key) || !SettleOpenPlaces(key, samples, hashes))
                continue;
            const bool fromPaths = !AllSet(key);
            if (fromPaths && (!SettleFromPaths(key, evidence.paths) || !AllSet(key)))
                continue;
            if (!fits(key))
                continue;
            std::vector<char16_t> units(n);
            for (std::size_t r = 0; r < n; ++r)
                units[r] = *key[r];
            RecoveredKey found{XorKey::FromUnits(units), 0, fromPaths};
            if (!TextsFit(evidence, found.key))
                continue;
            for (const auto& t : samples)
                if (hashes.count(Md5HexUpper(Ascii(Decode(t, units)))))
                    ++found.confirmedByTables;
            // Most uins confirmed by a table wins: a wrong length can still
            // turn every sample into digits, but not into the right ones.
            // On a tie the shorter key wins (its multiples fit as well).
            if (!best || found.confirmedByTables > best->confirmedByTables)
                best = std::move(found);
        }
    }
    return best;
}

} // namespace quarnel::chats::qq

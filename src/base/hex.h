#pragma once
// Bytes as lower-case hexadecimal, and back: digests in the manifest, keys,
// file names made from hashes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

std::string Hex(const void* data, std::size_t size);
inline std::string Hex(std::string_view bytes)
{
    return Hex(bytes.data(), bytes.size());
}

// Upper-case digits, for the formats that want them.
std::string HexUpper(const void* data, std::size_t size);

// The low `digits` hexadecimal digits of `value`, lower case, zero-padded
// ("00ff" for 255 and 4): counters and hashes spelt into names.
std::string HexNumber(unsigned long long value, int digits);

// The bytes `text` spells (either case, two digits a byte); nothing when it
// has an odd length or any other character.
std::optional<std::string> FromHex(std::string_view text);

// `text` with its letters in lower case, when it is all hexadecimal digits
// (either case); nothing when it holds any other character. Hashes spelt in
// names come in either case and are compared in one.
std::optional<std::string> LowerHex(std::string_view text);

} // namespace quarnel

#pragma once
// A small reader of the protocol-buffer wire format: enough to walk the
// message bodies QQ stores (varints, fixed fields, length-delimited fields),
// with every length checked against what is left.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::chats::qq {

struct ProtoField {
    std::uint32_t number = 0;
    std::uint32_t wireType = 0; // 0 varint, 1 fixed64, 2 length-delimited, 5 fixed32
    std::uint64_t varint = 0;   // wire types 0, 1, 5
    std::string_view bytes;     // wire type 2
};

// Splits `data` into its fields; nullopt when it is not a well-formed message
// (a length past the end, a group or an unknown wire type, field number 0).
std::optional<std::vector<ProtoField>> ParseProto(std::string_view data);

// Every string in a message body that reads as text, depth first, in order.
// A length-delimited field is taken as a nested message when it parses as one
// and is not plainly text; otherwise as text when it is valid UTF-8 without
// control characters.
std::vector<std::string> ProtoTexts(std::string_view data, int depth = 0);

// Valid UTF-8, not empty, with no control characters but line breaks and tabs.
bool LooksLikeText(std::string_view s);

// Writing, for the tests and the sample maker's cross-checks.
void ProtoPutVarint(std::string& out, std::uint32_t number, std::uint64_t value);
void ProtoPutBytes(std::string& out, std::uint32_t number, std::string_view bytes);

} // namespace quarnel::chats::qq

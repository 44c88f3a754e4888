#include "chats/qq/protobuf.h"

namespace quarnel::chats::qq {
namespace {

bool ReadVarint(std::string_view data, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= data.size())
            return false;
        const auto b = static_cast<unsigned char>(data[at++]);
        value |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

void PutRawVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    out += static_cast<char>(value);
}

} // namespace

bool LooksLikeText(std::string_view s)
{
    if (s.empty())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = p[i];
        std::size_t len = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
        if (len == 0 || i + len > s.size())
            return false;
        if (len == 1 && b < 0x20 && b != '\n' && b != '\r' && b != '\t')
            return false;
        if (len == 1 && b == 0x7F)
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::optional<std::vector<ProtoField>> ParseProto(std::string_view data)
{
    std::vector<ProtoField> fields;
    std::size_t at = 0;
    while (at < data.size()) {
        std::uint64_t tag = 0;
        if (!ReadVarint(data, at, tag))
            return std::nullopt;
        ProtoField f;
        f.number = static_cast<std::uint32_t>(tag >> 3);
        f.wireType = static_cast<std::uint32_t>(tag & 7);
        if (f.number == 0 || (tag >> 3) > 0x1FFFFFFF)
            return std::nullopt;
        switch (f.wireType) {
        case 0:
            if (!ReadVarint(data, at, f.varint))
                return std::nullopt;
            break;
        case 1:
        case 5: {
            const std::size_t size = f.wireType == 1 ? 8 : 4;
            if (data.size() - at < size)
                return std::nullopt;
            for (std::size_t k = 0; k < size; ++k)
                f.varint |= std::uint64_t(static_cast<unsigned char>(data[at + k])) << (8 * k);
            at += size;
            break;
        }
        case 2: {
            std::uint64_t len = 0;
            if (!ReadVarint(data, at, len) || len > data.size() - at)
                return std::nullopt;
            f.bytes = data.substr(at, static_cast<std::size_t>(len));
            at += static_cast<std::size_t>(len);
            break;
        }
        default:
            return std::nullopt;
        }
        fields.push_back(f);
    }
    return fields;
}

std::vector<std::string> ProtoTexts(std::string_view data, int depth)
{
    std::vector<std::string> texts;
    if (depth > 16)
        return texts;
    const auto fields = ParseProto(data);
    if (!fields)
        return texts;
    for (const auto& f : *fields) {
        if (f.wireType != 2 || f.bytes.empty())
            continue;
        // Short ASCII text often parses as a message too ("hi" is field 13,
        // wire type 0...): text that is clean UTF-8 with a letter beyond
        // ASCII, or whose nested parse holds no text, is text.
        const bool text = LooksLikeText(f.bytes);
        std::vector<std::string> inner;
        if (ParseProto(f.bytes))
            inner = ProtoTexts(f.bytes, depth + 1);
        if (text && inner.empty())
            texts.emplace_back(f.bytes);
        else
            texts.insert(texts.end(), inner.begin(), inner.end());
    }
    return texts;
}

void ProtoPutVarint(std::string& out, std::uint32_t number, std::uint64_t value)
{
    PutRawVarint(out, std::uint64_t(number) << 3);
    PutRawVarint(out, value);
}

void ProtoPutBytes(std::string& out, std::uint32_t number, std::string_view bytes)
{
    PutRawVarint(out, (std::uint64_t(number) << 3) | 2);
    PutRawVarint(out, bytes.size());
    out.append(bytes);
}

} // namespace quarnel::chats::qq

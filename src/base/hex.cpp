#include "base/hex.h"

namespace quarnel {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

std::string HexWith(const void* data, std::size_t size, const char* digits)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Hex(const void* data, std::size_t size)
{
    return HexWith(data, size, kLowerDigits);
}

std::string HexUpper(const void* data, std::size_t size)
{
    return HexWith(data, size, "0123456789ABCDEF");
}

std::string HexNumber(unsigned long long value, int digits)
{
    std::string out(static_cast<std::size_t>(digits > 0 ? digits : 0), '0');
    for (auto i = out.size(); i-- > 0; value >>= 4)
        out[i] = kLowerDigits[value & 15];
    return out;
}

std::optional<std::string> FromHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = DigitValue(text[2 * i]);
        const int low = DigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<char>(high * 16 + low);
    }
    return out;
}

std::optional<std::string> LowerHex(std::string_view text)
{
    std::string out(text.size(), '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = DigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        out[i] = kLowerDigits[value];
    }
    return out;
}

} // namespace quarnel

/*
 * Turns a password into the master key of an encrypted backup and decrypts the payload with it.
 * UnlockMasterKey spells the password as bytes in up to two ways, stretches each into a user key,
 * and has OpenBlob decrypt the key blob and compare its checksum; the first spelling that passes
 * yields the MasterKey. A CbcDecryptor built from it takes the payload through Update in file
 * order, then Finish once, because the cipher context carries the chaining from call to call. A
 * wrong password gives an empty optional, while a failing PBKDF2 or Update throws.
 */
#include "stream/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <vector>

namespace quarnel::stream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The password's UTF-16 code units, from UTF-8 (bytes that are not valid
// UTF-8 pass as themselves, as a lenient reader takes them).
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            len = 4;
            // The lead byte keeps its payload bits and each following byte adds six: E4 BD A0
            // starts at 4, becomes 0x13D and ends as U+4F60.
            cp = b & 0x07u;
        } else if (b >= 0xE0) {
            len = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xC0) {
            len = 2;
            cp = b & 0x1Fu;
        }
        // The length test keeps the loop below from reading past the end of the text. 0xC0 and
        // 0xC1 could only begin overlong forms; a lone 0x80 to 0xBF has length 1 and passes as
        // itself.
        bool ok = i + len <= text.size() && b < 0xF8 && (len == 1 || b >= 0xC2);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            ok = (c & 0xC0u) == 0x80u;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Only the lead byte is used up, so what follows is looked at afresh: C3 41 gives U+00C3,
        // then "A".
        if (!ok) {
            cp = b;
            len = 1;
        }
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Java's PBKDF2 keys take the password's characters as bytes in one of two
// ways: their low 8 bits (format version 1) or UTF-8 (later versions).
Bytes LowBytes(const std::u16string& chars)
{
    // One byte for each code unit, the high half dropped: U+4F60 leaves 0x60, and a surrogate pair
    // leaves two bytes.
    Bytes out;
    for (char16_t c : chars)
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    return out;
}

// A surrogate pair is joined and gives four bytes; an unpaired surrogate takes the three-byte
// branch as it stands.
Bytes Utf8(const std::u16string& chars)
{
    Bytes out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        std::uint32_t cp = chars[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
            chars[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<std::uint8_t>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<std::uint8_t>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The 32 bytes serve as an AES-256 key or as a checksum to compare. The size tests come before the
// call in the same condition, so a length that does not fit an int is never cast.
Bytes Pbkdf2(const Bytes& password, const Bytes& salt, std::uint32_t rounds)
{
    Bytes key(32);
    if (password.size() > INT_MAX || salt.size() > INT_MAX ||
        PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password.data()),
                               static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                               static_cast<int>(rounds), static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

// Owns one OpenSSL context. Copying is off because two owners would free the same pointer.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    CipherCtx()
    {
        if (!p)
            throw std::bad_alloc();
    }
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};

// The whole blob, unpadded; nothing when it does not unpad.
std::optional<Bytes> DecryptAll(const Bytes& key, const Bytes& iv, const Bytes& data)
{
    CipherCtx ctx;
    Bytes out(data.size() + 16);
    int n = 0, tail = 0;
    // The final call checks the padding. A wrong key still unpads by chance about once in 256
    // times, so success here does not prove the password; OpenBlob's checksum does.
    if (EVP_DecryptInit_ex(ctx.p, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_DecryptUpdate(ctx.p, out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.p, out.data() + n, &tail) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// The master key as password characters: each byte sign-extended.
std::u16string KeyAsChars(const std::uint8_t* key, std::size_t size)
{
    std::u16string chars;
    // 0x7F stays 0x007F but 0x80 becomes 0xFF80. LowBytes turns that back into 80, Utf8 into EF BE
    // 80, so the two forms differ for a key with any byte above 0x7F.
    for (std::size_t i = 0; i < size; ++i)
        chars.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(key[i]))));
    return chars;
}

std::optional<MasterKey> OpenBlob(const Encryption& e, const Bytes& userKey)
{
    const std::optional<Bytes> blob = DecryptAll(userKey, e.userIv, e.masterKeyBlob);
    if (!blob)
        return std::nullopt;
    // Three fields, each a length byte and its bytes: IV, key, checksum.
    std::size_t at = 0;
    // With a 32-byte checksum the length bytes sit at 0, 17 and 50 and the fields end at 83;
    // anything after the third is ignored.
    Bytes fields[3];
    for (Bytes& f : fields) {
        if (at >= blob->size())
            return std::nullopt;
        const std::size_t len = (*blob)[at++];
        if (at + len > blob->size())
            return std::nullopt;
        f.assign(blob->begin() + static_cast<std::ptrdiff_t>(at),
                 blob->begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    // The copies into the fixed arrays below rely on these exact sizes.
    if (fields[0].size() != 16 || fields[1].size() != 32)
        return std::nullopt;
    const std::u16string chars = KeyAsChars(fields[1].data(), fields[1].size());
    // Writers differ in how the key became password bytes; either form
    // proves the password.
    bool matches = false;
    // Both forms are derived even when the first one matches. The size comparison must precede
    // CRYPTO_memcmp, which reads the same count from both sides.
    for (const Bytes& asPassword : {LowBytes(chars), Utf8(chars)}) {
        const Bytes sum = Pbkdf2(asPassword, e.checksumSalt, e.rounds);
        matches = matches || (sum.size() == fields[2].size() &&
                              CRYPTO_memcmp(sum.data(), fields[2].data(), sum.size()) == 0);
    }
    if (!matches)
        return std::nullopt;
    MasterKey mk;
    std::copy(fields[0].begin(), fields[0].end(), mk.iv.begin());
    std::copy(fields[1].begin(), fields[1].end(), mk.key.begin());
    OPENSSL_cleanse(fields[1].data(), fields[1].size());
    return mk;
}

} // namespace

// Each user key costs one PBKDF2 run, and two more if its blob parses, so a password with two
// distinct forms takes at most six runs. For U+00E9 version 1 tries E9 first, then C3 A9; other
// versions go the other way round.
std::optional<MasterKey> UnlockMasterKey(const Encryption& e, int version, const std::string& password)
{
    const std::u16string chars = Utf16(password);
    // The version's own form first; the other only matters for a password
    // with characters beyond ASCII, where writers have not all agreed.
    const Bytes first = version == 1 ? LowBytes(chars) : Utf8(chars);
    const Bytes second = version == 1 ? Utf8(chars) : LowBytes(chars);
    for (const Bytes* form : {&first, &second}) {
        // A plain ASCII password has the same bytes in both forms, so a second try would repeat
        // the slow derivation for nothing.
        if (form == &second && second == first)
            break;
        Bytes userKey = Pbkdf2(*form, e.userSalt, e.rounds);
        std::optional<MasterKey> mk = OpenBlob(e, userKey);
        // Wiped before the result is looked at, so both the return and the next round leave no
        // user key in this buffer.
        OPENSSL_cleanse(userKey.data(), userKey.size());
        if (mk)
            return mk;
    }
    return std::nullopt;
}

// Defined here so that the header needs no OpenSSL types.
struct CbcDecryptor::Ctx {
    CipherCtx cipher;
};

CbcDecryptor::CbcDecryptor(const MasterKey& key) : ctx_(std::make_unique<Ctx>())
{
    if (EVP_DecryptInit_ex(ctx_->cipher.p, EVP_aes_256_cbc(), nullptr, key.key.data(), key.iv.data()) != 1)
        throw std::runtime_error("AES-256-CBC is not available");
}

// Must stand after Ctx is complete, since the unique_ptr deletes it here.
CbcDecryptor::~CbcDecryptor() = default;

// A fresh decryptor given 16 bytes returns 0, and the next 16 bring out the first block. Pieces
// need not be whole blocks, but they must come in order.
std::size_t CbcDecryptor::Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::size_t total = 0;
    // EVP takes int sizes: large pieces go through in steps.
    while (size > 0) {
        // 1 << 30 fits an int and is a multiple of the 16-byte block.
        const int step = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
        int n = 0;
        if (EVP_DecryptUpdate(ctx_->cipher.p, out + total, &n, in, step) != 1)
            throw std::runtime_error("AES-256-CBC failed");
        total += static_cast<std::size_t>(n);
        in += step;
        size -= static_cast<std::size_t>(step);
    }
    return total;
}

// Gives 0 to 15 bytes; 0 is a success, when the last block was all padding. Call it once, after
// the last Update.
std::optional<std::size_t> CbcDecryptor::Finish(std::uint8_t* out)
{
    int n = 0;
    if (EVP_DecryptFinal_ex(ctx_->cipher.p, out, &n) != 1)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

} // namespace quarnel::stream

#include "base/digest.h"

#include "base/hex.h"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace quarnel {

struct Digest::Impl {
    EVP_MD_CTX* ctx = nullptr;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Kind kind) : impl_(std::make_unique<Impl>())
{
    impl_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = kind == Kind::Sha256 ? EVP_sha256() : EVP_md5();
    // Only a libcrypto without these digests (a broken install) gets here.
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, md, nullptr) != 1)
        throw std::runtime_error(kind == Kind::Sha256 ? "SHA-256 is not available" : "MD5 is not available");
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::Add(const void* data, std::size_t size)
{
    if (size > 0)
        EVP_DigestUpdate(impl_->ctx, data, size);
}

std::string Digest::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx, digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Digest::FinishHex()
{
    return Hex(Finish());
}

std::string Sha256Hex(std::string_view bytes)
{
    Digest d(Digest::Kind::Sha256);
    d.Add(bytes);
    return d.FinishHex();
}

std::string Md5Hex(std::string_view bytes)
{
    Digest d(Digest::Kind::Md5);
    d.Add(bytes);
    return d.FinishHex();
}

std::array<unsigned char, 16> Md5Bytes(std::string_view bytes)
{
    Digest d(Digest::Kind::Md5);
    d.Add(bytes);
    const std::string raw = d.Finish();
    std::array<unsigned char, 16> out{};
    std::memcpy(out.data(), raw.data(), out.size());
    return out;
}

} // namespace quarnel

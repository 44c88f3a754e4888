#pragma once
// SHA-256 and MD5 through libcrypto, whole or piece by piece. SHA-256 names
// every written file in the manifest; MD5 is what the apps derive their keys
// and file names with.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarnel {

// A running digest; Add() any number of times, then Finish() once.
class Digest {
public:
    enum class Kind { Sha256, Md5 };
    explicit Digest(Kind kind);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const void* data, std::size_t size);
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    // The digest's bytes (32 for SHA-256, 16 for MD5).
    std::string Finish();
    // The same as lower-case hexadecimal.
    std::string FinishHex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whole-buffer forms, lower-case hexadecimal.
std::string Sha256Hex(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
// The 16 raw bytes.
std::array<unsigned char, 16> Md5Bytes(std::string_view bytes);

} // namespace quarnel

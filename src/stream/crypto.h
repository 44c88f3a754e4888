#pragma once
// The encryption of Android backup streams: the master key unlocked with the
// user's password, and the payload's AES-256-CBC decrypted as it is read.

#include "stream/backup_header.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarnel::stream {

struct MasterKey {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 16> iv{};
};

// Derives the user key from `password` (UTF-8), opens the master-key blob and
// checks its checksum in either of the two forms writers have used. Nothing
// when the password is wrong (or the blob damaged: the two look the same).
std::optional<MasterKey> UnlockMasterKey(const Encryption& e, int version, const std::string& password);

// AES-256-CBC with PKCS#5 padding, decrypted piece by piece.
class CbcDecryptor {
public:
    explicit CbcDecryptor(const MasterKey& key);
    ~CbcDecryptor();
    CbcDecryptor(const CbcDecryptor&) = delete;
    CbcDecryptor& operator=(const CbcDecryptor&) = delete;

    // Decrypts `size` bytes into `out`, which has room for size + 16; returns
    // how many came out (the last block is held back until Finish).
    std::size_t Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // The held-back block without its padding (`out` has room for 16);
    // nothing when the data is not whole blocks or the padding is wrong.
    std::optional<std::size_t> Finish(std::uint8_t* out);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

} // namespace quarnel::stream

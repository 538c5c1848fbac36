#pragma once

// The cipher both keyed versions share: ChaCha20-Poly1305 (IETF) over the payload that follows a
// header of header bytes, the whole header authenticated, the nonce its bytes 12 .. 23 (the sender
// id's upper half and the counter). Version 3's header is 24 bytes, version 4's sealed one 52.

#include "device/service/wire/Protocol.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelvo::wire::cipher {

inline constexpr std::size_t kNonceAt = 24 - crypto_aead_chacha20poly1305_ietf_NPUBBYTES;

/** Encrypts plain's payload into out, whose first header bytes are laid already, and adds the tag. */
inline void sealAfter(const std::uint8_t* key, std::size_t header, std::span<const std::uint8_t> plain,
                      std::vector<std::uint8_t>& out) {
    const std::size_t from = std::min(plain.size(), kHeaderSize);
    const std::size_t payload = plain.size() - from;
    out.resize(header + payload + crypto_aead_chacha20poly1305_ietf_ABYTES);
    std::uint8_t* body = out.data() + header;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(body, body + payload, nullptr, plain.data() + from,
                                                       payload, out.data(), header, nullptr,
                                                       out.data() + kNonceAt, key);
}

/**
 * Decrypts into plain as the version-1 datagram (the tag is checked in constant time before
 * anything is decrypted); false, plain empty, when the tag does not fit.
 */
inline bool openAfter(const std::uint8_t* key, std::size_t header, std::span<const std::uint8_t> datagram,
                      std::vector<std::uint8_t>& plain) {
    const std::size_t payload = datagram.size() - header - crypto_aead_chacha20poly1305_ietf_ABYTES;
    plain.resize(kHeaderSize + payload);
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(
            plain.data() + kHeaderSize, nullptr, datagram.data() + header, payload,
            datagram.data() + header + payload, datagram.data(), header, datagram.data() + kNonceAt,
            key) != 0) {
        plain.clear();
        return false;
    }
    std::copy_n(datagram.begin(), kHeaderSize, plain.begin());
    plain[4] = kVersion;
    return true;
}

} // namespace qelvo::wire::cipher

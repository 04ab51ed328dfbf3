#pragma once

#include <QByteArray>
#include <cstddef>

struct evp_md_ctx_st;

// An incremental SHA-256 (OpenSSL EVP): feed pieces, then take the 32-byte digest.
// Moveable, not copyable; `update` and `finish` after a failure keep failing.
class Sha256Digest
{
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(Sha256Digest &&other) noexcept;
    Sha256Digest &operator=(Sha256Digest &&other) noexcept;
    Sha256Digest(const Sha256Digest &) = delete;
    Sha256Digest &operator=(const Sha256Digest &) = delete;

    bool update(const void *data, size_t size);
    // The digest (32 bytes), or empty when hashing failed. Ends the digest.
    QByteArray finish();

private:
    evp_md_ctx_st *m_ctx = nullptr;
};

/*
 * Wraps one OpenSSL EVP context for SHA-256. Any failed step frees the context and leaves it null,
 * and every later call treats that as failure.
 */
#include "finders/Sha256Digest.h"

#include <openssl/evp.h>

#include <utility>

Sha256Digest::Sha256Digest()
    : m_ctx(EVP_MD_CTX_new())
{
    // EVP_MD_CTX_new may return null. Both that and a failed init leave m_ctx null.
    if (m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

Sha256Digest::~Sha256Digest() { EVP_MD_CTX_free(m_ctx); }

Sha256Digest::Sha256Digest(Sha256Digest &&other) noexcept
    : m_ctx(std::exchange(other.m_ctx, nullptr))
{
}

Sha256Digest &Sha256Digest::operator=(Sha256Digest &&other) noexcept
{
    // Swapping hands this object's old context to other, whose destructor frees it.
    std::swap(m_ctx, other.m_ctx);
    return *this;
}

bool Sha256Digest::update(const void *data, size_t size)
{
    if (!m_ctx)
        return false;
    if (EVP_DigestUpdate(m_ctx, data, size) != 1) {
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
        return false;
    }
    return true;
}

QByteArray Sha256Digest::finish()
{
    if (!m_ctx)
        return {};
    // Sized for the largest digest EVP supports, then cut to the length that Final reports.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    const bool ok = EVP_DigestFinal_ex(m_ctx, reinterpret_cast<unsigned char *>(out.data()), &length) == 1;
    EVP_MD_CTX_free(m_ctx);
    m_ctx = nullptr;
    if (!ok)
        return {};
    out.resize(length);
    return out;
}

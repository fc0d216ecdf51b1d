/*
 * Checks Ed25519 signatures of the update list with OpenSSL and turns the deployment's base64
 * public key into raw key bytes. DecodePublicKey's result feeds Verify's publicKey. Both reject
 * wrong sizes on their own, so an empty key from a bad text simply makes Verify fail.
 */
#include "UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

const int kKeyBytes = 32;
const int kSignatureBytes = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

} // namespace

namespace UpdateSignature {

QByteArray DecodePublicKey(const QString& qsBase64)
{
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        qsBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict: a stray character fails it as surely as a wrong length does. Only
    // surrounding whitespace is trimmed beforehand.
    if (!decoded || decoded.decoded.size() != kKeyBytes)
        return QByteArray();
    return decoded.decoded;
}

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    if (signature.size() != kSignatureBytes || publicKey.size() != kKeyBytes)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(kKeyBytes)));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, hence the null digest type and the one-shot
    // EVP_DigestVerify below rather than update/final calls. The unique_ptr deleters free the key
    // and the context on every return.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

} // namespace UpdateSignature

/*
 * Signs the update host's XML lists with an Ed25519 key kept as PEM in the data folder. ensureKey
 * runs first: it keeps a readable existing key or generates and writes a new one. publicKeyBase64
 * and signLists each reload the key from disk through loadKey, which rejects any key that is not
 * Ed25519. signLists signs the whole bytes of each list in one call and writes NAME.sig beside it.
 */
#include "UpdateSigning.h"

#include "ServicePem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = svc::pem::PkeyPtr;

Pkey loadKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Pkey();
    // Only the first 64 KiB are read, which is enough for an Ed25519 PEM key.
    const QByteArray pem = file.read(64 * 1024);
    svc::pem::BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Rejecting other key types keeps the fixed sizes used elsewhere valid: a 64-byte signature
    // and a 32-byte public key.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

bool sign(EVP_PKEY* key, const QByteArray& message, QByteArray* signature)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no digest, so the digest argument is null and signing must be the one-shot
    // EVP_DigestSign over the whole message.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1)
        return false;
    // len is the buffer capacity going in and the bytes written coming out; anything other than 64
    // counts as failure.
    size_t len = 64;
    signature->resize(int(len));
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature->data()), &len,
            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1
        || len != 64)
        return false;
    return true;
}

} // namespace

namespace UpdateSigning {

QString keyPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("update-sign.pem"));
}

bool ensureKey(const QString& dataDir, QString* error)
{
    const QString path = keyPath(dataDir);
    // An existing file is never replaced, so a damaged or non-Ed25519 key fails here instead of
    // being silently regenerated.
    if (QFileInfo::exists(path)) {
        if (loadKey(path))
            return true;
        *error = QStringLiteral("%1 is not an Ed25519 private key").arg(path);
        return false;
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        *error = QStringLiteral("cannot make the update signing key");
        return false;
    }
    const Pkey key(raw);
    const QByteArray pem = svc::pem::privateKey(key.get());
    if (pem.isEmpty()) {
        *error = QStringLiteral("cannot encode the update signing key");
        return false;
    }
    if (!svc::pem::writeFile(path, pem, true)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

QString publicKeyBase64(const QString& dataDir)
{
    const Pkey key = loadKey(keyPath(dataDir));
    QByteArray raw(32, '\0');
    size_t len = size_t(raw.size());
    if (!key
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1
        || len != 32)
        return QString();
    return QString::fromLatin1(raw.toBase64());
}

QStringList signLists(const QString& dataDir, const QString& updateDir, QString* error)
{
    QStringList signedNames;
    const Pkey key = loadKey(keyPath(dataDir));
    if (!key) {
        *error = QStringLiteral("no update signing key");
        return signedNames;
    }
    const QDir dir(updateDir);
    const QStringList lists = dir.entryList({ QStringLiteral("*.xml") },
        QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : lists) {
        QFile list(dir.filePath(name));
        QByteArray signature;
        if (!list.open(QIODevice::ReadOnly) || !sign(key.get(), list.readAll(), &signature)) {
            // Only the first failure is recorded; the loop goes on so the remaining lists still
            // get signed.
            if (error->isEmpty())
                *error = QStringLiteral("cannot sign %1").arg(name);
            continue;
        }
        // QSaveFile only replaces the target on commit, so a failed write leaves any earlier
        // NAME.sig untouched.
        QSaveFile out(dir.filePath(name + QStringLiteral(".sig")));
        if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit()) {
            if (error->isEmpty())
                *error = QStringLiteral("cannot write %1.sig").arg(name);
            continue;
        }
        signedNames.append(name);
    }
    return signedNames;
}

} // namespace UpdateSigning

/*
 * Turns OpenSSL keys and certificates into PEM text through memory BIOs, and writes such text to
 * disk either readable by its owner only or by everyone.
 */
#include "ServicePem.h"

#include "ServiceDisk.h"

#include <openssl/pem.h>

namespace svc::pem {

namespace {

QByteArray textOf(BIO* bio)
{
    // BIO_get_mem_data points into the BIO's own buffer; the QByteArray copies that text before
    // the caller frees the BIO.
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

} // namespace

QByteArray privateKey(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    return textOf(bio.get());
}

QByteArray certificate(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return QByteArray();
    return textOf(bio.get());
}

bool writeFile(const QString& path, const QByteArray& pem, bool secret)
{
    // The owner can always read and write; only a non-secret file also gets read access for group
    // and others.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return disk::writeFileDurably(
        path, pem, secret ? owner : owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace svc::pem

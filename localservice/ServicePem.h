#pragma once

// PEM text of keys and certificates, and the files that keep them: shared by
// the TLS files and the update signing key.

#include <QByteArray>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace svc::pem {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Unencrypted; empty when the key cannot be encoded.
QByteArray privateKey(EVP_PKEY* key);
// Empty when the certificate cannot be encoded.
QByteArray certificate(X509* cert);

// Written durably; a secret is readable by the owner only, from before it is
// in the file, anything else by everyone.
bool writeFile(const QString& path, const QByteArray& pem, bool secret);

} // namespace svc::pem

/*
 * On first use, creates a private certificate authority and a server certificate signed by it,
 * each with a fresh P-256 key, and keeps them as three PEM files in a folder. makeCertificate
 * builds either kind, signing with the certificate's own key when no issuer is given. addExtension
 * attaches each v3 extension in the context of subject and issuer. New files are made only when
 * one of the three is missing, and then all three are written anew.
 */
#include "ServiceTls.h"

#include "ServicePem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using svc::pem::PkeyPtr;

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names issuer and subject so that "hash" can compute the subject key identifier
    // and "keyid" can copy the issuer's.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

X509Ptr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa)
{
    X509Ptr cert(X509_new());
    if (!cert)
        return nullptr;
    // X.509 version numbers are zero-based, so 2 marks a v3 certificate, which the extensions
    // require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial a positive ASN.1 integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour before now, so a clock running slightly behind still accepts it, until
    // 3650 days (about ten years) ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 3650);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Keldo Local Service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and is signed with its own key.
    X509* issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    bool ok = true;
    if (isCa) {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok
            && addExtension(
                cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        ok = ok && addExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        ok = ok && addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
        // keyid copies the CA's subject key identifier, which the CA branch adds.
        ok = ok && addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid");
    }
    // X509_sign returns the signature size, or 0 on failure; a failed extension also yields null.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

} // namespace

bool ensureTlsFiles(const QString& folder, TlsFiles* files, QString* error)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Only the CA path is made absolute; the other two stay as joined from folder.
    files->caPath = QFileInfo(dir.filePath(QStringLiteral("ca.pem"))).absoluteFilePath();
    files->certPath = dir.filePath(QStringLiteral("server.pem"));
    files->keyPath = dir.filePath(QStringLiteral("server.key"));
    // All three files must exist to be reused. If any one is missing, the whole set is
    // regenerated, CA included, so the server key and certificate come from the same run.
    if (QFile::exists(files->caPath) && QFile::exists(files->certPath) && QFile::exists(files->keyPath))
        return true;

    PkeyPtr caKey(EVP_EC_gen("P-256"));
    PkeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        *error = QStringLiteral("cannot generate keys");
        return false;
    }
    X509Ptr ca = makeCertificate(caKey.get(), "Keldo Local Service CA", nullptr, nullptr, true);
    if (!ca) {
        *error = QStringLiteral("cannot make the CA certificate");
        return false;
    }
    X509Ptr server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!server) {
        *error = QStringLiteral("cannot make the server certificate");
        return false;
    }
    // Only the key is written as a secret. The server file holds the chain, server certificate
    // first and then the CA.
    const QByteArray keyPem = svc::pem::privateKey(serverKey.get());
    const QByteArray serverPem = svc::pem::certificate(server.get());
    const QByteArray caPem = svc::pem::certificate(ca.get());
    if (keyPem.isEmpty() || serverPem.isEmpty() || caPem.isEmpty()) {
        *error = QStringLiteral("cannot encode the certificate files");
        return false;
    }
    // The CA key is not kept: nothing else is ever signed with it.
    if (!svc::pem::writeFile(files->keyPath, keyPem, true)
        || !svc::pem::writeFile(files->certPath, serverPem + caPem, false)
        || !svc::pem::writeFile(files->caPath, caPem, false)) {
        *error = QStringLiteral("cannot write the certificate files in %1").arg(folder);
        return false;
    }
    return true;
}

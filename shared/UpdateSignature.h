#pragma once

#include <QByteArray>
#include <QString>

// The detached signature of the update list: Ed25519 over the list's bytes as
// served, kept as the raw 64-byte signature. The public key is a deployment
// value ("UpdatePublicKey"): base64 of the raw 32-byte key.
namespace UpdateSignature {

// The raw 32-byte key from its base64 text; empty when the text is not
// strict base64 of exactly 32 bytes.
QByteArray DecodePublicKey(const QString& qsBase64);

// True when signature is exactly 64 bytes and a valid Ed25519 signature of
// message under the raw 32-byte publicKey.
bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

} // namespace UpdateSignature

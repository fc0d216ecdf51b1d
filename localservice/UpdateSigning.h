#pragma once

#include <QString>
#include <QStringList>

// The update host's signing key and the detached signatures of its lists.
// The key is Ed25519, kept as PEM in the data folder (mode 0600) and made on
// first start. A list is any "*.xml" file of the update folder; its
// signature is the raw 64-byte Ed25519 signature of its bytes, written
// beside it as NAME.sig and served like any other file there.
namespace UpdateSigning {

QString keyPath(const QString& dataDir); // DATA/update-sign.pem

// Makes the key when missing; false (with error) when it cannot be made or
// the file present is not an Ed25519 private key.
bool ensureKey(const QString& dataDir, QString* error);

// Base64 of the raw 32-byte public key, the deployment value
// "UpdatePublicKey"; empty when the key cannot be read.
QString publicKeyBase64(const QString& dataDir);

// (Re)signs every list in updateDir (regular files only, no symlinks).
// Returns the names of the lists signed; error names the first failure.
QStringList signLists(const QString& dataDir, const QString& updateDir, QString* error);

} // namespace UpdateSigning

#pragma once

#include <QString>

// The service's own certificate authority and server certificate, made on
// first start and kept in the data folder. The server certificate names
// IP 127.0.0.1 and DNS localhost, so clients verify it against caPath.
struct TlsFiles {
    QString caPath;
    QString certPath;
    QString keyPath;
};

bool ensureTlsFiles(const QString& folder, TlsFiles* files, QString* error);

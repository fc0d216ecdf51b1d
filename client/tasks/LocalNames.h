#pragma once

#include <QString>

// A name that came from the service, made fit to be one component of a local
// path: empty, ".", "..", separators and control characters never let it
// leave the folder it is put in. Other names come back unchanged.
QString SafeLocalName(const QString& qsName);

// qsFolder joined with the safe form of qsName.
QString SafeLocalPath(const QString& qsFolder, const QString& qsName);

#pragma once

#include <QString>

// A name that came from the service, made fit to be one component of a local
// path: empty, ".", "..", separators, control characters (C0, DEL, C1) and
// bidirectional embeddings, overrides and isolates never let it leave the
// folder it is put in nor disguise what it is. Other names come back
// unchanged.
QString SafeLocalName(const QString& qsName);

// qsFolder joined with the safe form of qsName.
QString SafeLocalPath(const QString& qsFolder, const QString& qsName);

// Text from the service made safe to print on a terminal: the same control
// and bidirectional characters are shown as escapes ("\x1b", "\u202e"), so
// none reaches the terminal raw. Other text comes back unchanged.
QString PrintableText(const QString& qsText);

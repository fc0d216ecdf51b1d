#pragma once

#include <QString>

#include "Utilities.h"

// Small stateless helpers of the client: local marker files, text shaping and
// checks for display, identity values.

bool IsFirstRunDone();
// Creates "FirstInstall.txt"; false when it already existed or could not be made.
bool MarkFirstRun();
bool UpdateFailed();
void ClearUpdateFailed();

QString JoinAscii(const QString& qsText, const char* suffix);
QString RandomDigits(int nCount);
// Counts each CJK ideograph as two characters (microblog length rules).
QString WideCharWidthText(const QString& qsText);
bool IsValidEmail(const QString& qsText);
QString NumberedName(const QString& qsText, int nNumber);
// Breaks a long name into lines of about fifty characters for tooltips and icons.
QString WrapLongName(const QString& qsText);
QString Shorten(const QString& qsText, int nLimit);
// Hardware address of the network interface with index 2, or empty text.
QString MachineHardwareAddress();

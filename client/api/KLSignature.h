#pragma once

#include <QByteArray>

// The application identity and the sign-in signature.
namespace KLSign {

extern const char kAppKey[];
extern const char kAppSecret[];
extern const char kAppType[];

// "account=..&appkey=..&password=..&time=.." from the raw bytes, each value
// placed once (a "%2" inside a password stays as typed).
QByteArray BaseString(const QByteArray& account, const QByteArray& password, const QByteArray& time);
// HMAC-SHA256 keyed with the 32-character secret text, as 64 lower-case hex digits.
QByteArray Sign(const QByteArray& base);

} // namespace KLSign

/*
 * Builds the sign-in base string from account, password and time, then signs it with HMAC-SHA256
 * keyed by the application secret, as hex text.
 */
#include "KLSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace KLSign {

const char kAppKey[] = "613857";
const char kAppSecret[] = "7d9db8dfc4911366f045bdc47ee36f9a";
const char kAppType[] = "hocko";

QByteArray BaseString(const QByteArray& account, const QByteArray& password, const QByteArray& time)
{
    // The fields go in a fixed alphabetical order and are joined raw with no escaping, so an '&'
    // or '=' inside a value lands in the string as typed.
    return QByteArrayLiteral("account=") + account + QByteArrayLiteral("&appkey=") + kAppKey
        + QByteArrayLiteral("&password=") + password + QByteArrayLiteral("&time=") + time;
}

QByteArray Sign(const QByteArray& base)
{
    return QMessageAuthenticationCode::hash(base, QByteArray(kAppSecret), QCryptographicHash::Sha256).toHex();
}

} // namespace KLSign

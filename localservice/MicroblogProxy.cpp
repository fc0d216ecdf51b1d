// The microblog proxy: profile and status update with basic authentication.
#include "LocalService.h"

#include "LocalServicePrivate.h"
#include "ServiceSupport.h"

#include <QVector>

#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <thread>

using namespace svc;

namespace {

// Builds the error body; the code goes out as a string in error_code, whatever HTTP status is sent
// with it.
Json::Value microblogError(const char* code, const char* message)
{
    Json::Value v(Json::objectValue);
    v["error_code"] = code;
    v["error"] = message;
    return v;
}

// A character of U+4E00..U+9FA5 weighs 2, any other 1.
int statusWeight(const QString& text)
{
    // Counts Unicode code points, not UTF-16 units, so a character outside the BMP weighs 1; for
    // example "ab中" weighs 1 + 1 + 2 = 4.
    int weight = 0;
    for (const uint cp : text.toUcs4())
        weight += (cp >= 0x4E00 && cp <= 0x9FA5) ? 2 : 1;
    return weight;
}

} // namespace

void LocalService::handleMicroblog(
    const std::string& action, const httplib::Request& req, const FormFields& form, httplib::Response& res)
{
    // Counting comes before the fault is taken, so a call is counted even when an injected fault
    // answers it below.
    m_faults.count(action);
    const Fault fault = m_faults.take(action);
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return;
    // An injected HTTP status is sent with a body whose error_code stays "500"; an injected error
    // code goes out with status 400 instead.
    if (fault.httpStatus) {
        sendJson(res, microblogError("500", "injected HTTP status"), fault, fault.httpStatus);
        return;
    }
    if (fault.errCode) {
        sendJson(res, microblogError(std::to_string(fault.errCode).c_str(), "injected error"), fault, 400);
        return;
    }
    // Both actions must carry the expected source query parameter before credentials are even
    // read.
    if (req.get_param_value("source") != kMicroblogSource) {
        sendJson(res, microblogError("10004", "unknown application source"), fault, 400);
        return;
    }
    const std::string header = req.get_header_value("Authorization");
    QString account, password;
    // The decoded text is split at its first colon, so a password may itself hold colons; a colon
    // at position 0 leaves the account empty, which fails below.
    if (header.rfind("Basic ", 0) == 0) {
        const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6)));
        const int colon = decoded.indexOf(':');
        if (colon > 0) {
            decodeUtf8(decoded.left(colon).toStdString(), &account);
            decodeUtf8(decoded.mid(colon + 1).toStdString(), &password);
        }
    }
    // The database lock is held for the rest of the handler, covering the account read and the
    // status insert.
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    Query q(m_db, "SELECT uid, password, microblog, screen_name FROM accounts WHERE name=?1");
    q.bind(1, account);
    // An empty account, an unknown name or a password that differs from the stored text all get
    // the same 401 with a Basic challenge.
    if (account.isEmpty() || !q.next() || q.text(1) != password) {
        res.set_header("WWW-Authenticate", "Basic realm=\"chirpa\"");
        sendJson(res, microblogError("401", "authentication failed"), fault, 401);
        return;
    }
    const qint64 uid = q.integer(0);
    if (q.integer(2) == 0) {
        sendJson(res, microblogError("403", "not a microblog account"), fault, 403);
        return;
    }
    if (action == "users.show_profile") {
        Json::Value v(Json::objectValue);
        v["id"] = Json::Int64(uid);
        v["idstr"] = str(uid);
        v["name"] = str(account);
        v["screen_name"] = str(q.text(3));
        v["profile_image_url"] = str(QStringLiteral("%1/avatar/%2.png").arg(apiBase()).arg(uid));
        sendJson(res, v, fault);
        return;
    }
    // Any action other than users.show_profile is handled as a status update.
    QString text;
    if (!form.has("status") || !decodeUtf8(form.value("status"), &text) || text.isEmpty()) {
        sendJson(res, microblogError("10008", "missing or unreadable status"), fault, 400);
        return;
    }
    // The limit is on weight: 140 characters of the U+4E00..U+9FA5 range weigh 280 and pass, one
    // more weighs 282 and is refused.
    if (statusWeight(text) > 280) {
        sendJson(res, microblogError("400", "text too long"), fault, 400);
        return;
    }
    Transaction t(m_db);
    Query ins(m_db, "INSERT INTO statuses(uid, text, created) VALUES(?1, ?2, ?3)");
    ins.bind(1, uid).bind(2, text).bind(3, now());
    if (!ins.exec()) {
        sendJson(res, microblogError("500", "cannot store the status"), fault, 500);
        return;
    }
    const qint64 id = m_db.lastInsertId();
    if (!t.commit()) {
        sendJson(res, microblogError("500", "cannot store the status"), fault, 500);
        return;
    }
    Json::Value v(Json::objectValue);
    v["id"] = Json::Int64(id);
    v["idstr"] = str(id);
    v["text"] = str(text);
    v["created_at"] = str(now());
    sendJson(res, v, fault);
}

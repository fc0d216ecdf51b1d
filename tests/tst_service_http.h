#pragma once

// Plain libcurl calls for the local service's own tests: they check its
// statuses and bodies byte for byte, with none of the client's code between.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPair>
#include <QString>

#include <curl/curl.h>

namespace ServiceHttp {

using Fields = QList<QPair<QByteArray, QByteArray>>;

struct Reply {
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    int errCode() const { return json().value(QStringLiteral("err_code")).toInt(-1); }
    QJsonObject data() const { return json().value(QStringLiteral("data")).toObject(); }
};

// The "file" part of a form: a file on disk, or bytes sent as "body.bin"
// (the caller keeps them alive); none by default.
struct FilePart {
    FilePart() = default;
    FilePart(const QString& localPath)
        : path(localPath)
    {
    }
    FilePart(const QByteArray* content)
        : bytes(content)
    {
    }
    bool isSet() const { return !path.isEmpty() || bytes; }

    QString path;
    const QByteArray* bytes = nullptr;
};

inline size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<QByteArray*>(out)->append(data, int(size * n));
    return size * n;
}

// One request: a multipart POST of the fields (and the file part, when set),
// an empty POST without either, or a GET when `post` is false.
inline Reply request(const QString& url, const Fields& fields = {}, const FilePart& file = {},
    const QString& caPath = {}, const QString& userPwd = {}, bool post = true)
{
    Reply r;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_mime* mime = nullptr;
    const QByteArray u = url.toUtf8();
    const QByteArray ca = QFile::encodeName(caPath);
    const QByteArray up = userPwd.toUtf8();
    const QByteArray filePath = QFile::encodeName(file.path);
    curl_easy_setopt(h, CURLOPT_URL, u.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    if (!caPath.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    if (!userPwd.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERPWD, up.constData());
    if (post && (!fields.isEmpty() || file.isSet())) {
        mime = curl_mime_init(h);
        for (const auto& f : fields) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, f.first.constData());
            curl_mime_data(part, f.second.constData(), size_t(f.second.size()));
        }
        if (file.bytes) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "file");
            curl_mime_filename(part, "body.bin");
            curl_mime_data(part, file.bytes->constData(), size_t(file.bytes->size()));
        } else if (!file.path.isEmpty()) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "file");
            curl_mime_filedata(part, filePath.constData());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    } else if (post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    r.rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return r;
}

inline Reply get(const QString& url, const QString& caPath = {})
{
    return request(url, {}, {}, caPath, {}, false);
}

// The sign-in signature, as the client computes it.
inline QByteArray signature(const QByteArray& account, const QByteArray& password, const QByteArray& time)
{
    const QByteArray base = "account=" + account + "&appkey=613857&password=" + password + "&time=" + time;
    return QMessageAuthenticationCode::hash(
        base, "7d2f0c91b4e85a36c1f9e047ab6d2358", QCryptographicHash::Sha256)
        .toHex();
}

} // namespace ServiceHttp

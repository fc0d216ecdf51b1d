/*
 * Performs one blocking libcurl GET that streams the body through WriteBody into a TargetFile.
 * TargetFile opens its file only on the first write and counts the received bytes against an
 * optional cap. HttpFileDownload sets up the handle, runs the transfer, closes the file and maps
 * the outcome to a return code. TraceTransfer only routes curl's verbose output to a debug logging
 * category. libcurl's global setup runs once per process, before the first handle is made.
 */
#include "HttpFileDownload.h"

#include <QFile>
#include <QLoggingCategory>

#include <curl/curl.h>

#include <mutex>

Q_LOGGING_CATEGORY(lcFileDownload, "keldo.update.download", QtWarningMsg)

namespace {

struct TargetFile {
    QFile file;
    bool failed = false;
    qint64 maxBytes = -1;
    qint64 received = 0;
    bool tooLong = false;
};

// Returning anything other than the byte count makes curl abort with a write error, so each
// refusal here ends the download. Example: with maxBytes 100 and two blocks of 60, received
// reaches 120 on the second call, which sets tooLong and stops the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* target = static_cast<TargetFile*>(user);
    const size_t bytes = size * count;
    if (!target->file.isOpen()) {
        if (target->failed || !target->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            target->failed = true;
            return 0;
        }
    }
    if (bytes == 0)
        return 0;
    target->received += qint64(bytes);
    if (target->maxBytes >= 0 && target->received > target->maxBytes) {
        target->tooLong = true;
        return 0;
    }
    return target->file.write(data, qint64(bytes)) == qint64(bytes) ? bytes : 0;
}

// The transfer runs verbose; its trace goes to a logging category that is
// off unless asked for, instead of cluttering standard error.
int TraceTransfer(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)
        qCDebug(lcFileDownload).noquote() << QString::fromLatin1(data, int(size)).trimmed();
    return 0;
}

} // namespace

int HttpFileDownload(const QString& qsUrl, const QString& qsPath, qint64 nMaxBytes)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });

    CURL* curl = curl_easy_init();
    if (!curl)
        return 99;

    TargetFile target;
    target.file.setFileName(qsPath);
    target.maxBytes = nMaxBytes;
    const QByteArray url = qsUrl.toUtf8();
    // An "Expect:" header with no value removes curl's default Expect header from the request.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, TraceTransfer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A silent host must not hold the client's start-up for ever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A transfer that stays below 1 byte per second for 60 seconds is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // With this option curl refuses early when the server announces a larger size; WriteBody's own
    // count covers bodies sent without a size.
    if (nMaxBytes >= 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(nMaxBytes));

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    bool written = true;
    if (target.file.isOpen()) {
        written = target.file.flush();
        target.file.close();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (target.tooLong)
        target.file.remove();
    if (code != CURLE_OK || !written) {
        qCDebug(lcFileDownload) << "download failed" << qsUrl << curl_easy_strerror(code);
        return 23;
    }
    return int(status);
}

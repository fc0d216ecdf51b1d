// The object store: signed multipart uploads streamed to disk, and
// downloads from signed, expiring addresses.
#include "LocalService.h"

#include "LocalServicePrivate.h"
#include "MultipartReader.h"
#include "ServiceDisk.h"
#include "ServiceListener.h"
#include "ServiceSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <httplib.h>
#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

using namespace svc;

namespace {

// The body's length when it is sent plainly with one: anything else
// (chunked, compressed, no or a doubtful length) is left to the library.
bool plainLength(const httplib::Request& req, uint64_t* length)
{
    // Any transfer or content encoding, or a Content-Length that is missing or repeated, leaves
    // the body to the library, because then the bytes on the connection are not simply the form's
    // bytes.
    if (req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding")
        || req.get_header_value_count("Content-Length") != 1)
        return false;
    const std::string text = req.get_header_value("Content-Length");
    // At most 18 digits keeps std::stoull in range, since 18 nines is below 2^64, so it cannot
    // throw; an empty value, a sign or a space fails the digit check.
    if (text.empty() || text.size() > 18
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *length = std::stoull(text);
    return true;
}

// Reads a multipart body, handing each part's name and bytes on. The
// library's own multipart reading copies and scans a byte at a time over
// 4 KiB reads, which cost a large upload as much CPU as hashing it, so a
// plain body with a length is read here straight from the connection in
// large blocks.
bool readMultipart(const httplib::Request& req, const httplib::ContentReader& reader, const Fault& fault,
    const std::function<bool(const std::string&)>& partStart,
    const std::function<bool(const char*, size_t)>& partData)
{
    // Without a stream or a plain length, the library's reader is used; in both paths only the
    // part's name reaches partStart and the filename is dropped.
    httplib::Stream* stream = currentStream();
    uint64_t left = 0;
    if (!stream || !plainLength(req, &left)) {
        return reader([&](const httplib::MultipartFormData& header) { return partStart(header.name); },
            [&](const char* data, size_t len) { return partData(data, len); });
    }
    // A paced or cut-off body (test faults) is read in the library's small
    // steps, so the fault acts as finely as before.
    const uint64_t step = fault.rateBytesPerSec > 0 || fault.dropAfterBytes >= 0 ? 4096 : UINT64_MAX;
    // Never reads past the declared length, so nothing after this body is taken from the
    // connection. A read of 0 or less before the length is used up counts as a failure (-1), not
    // as the end. Example: with left=100, n=1 MiB and step 4096, at most 100 bytes are asked for.
    const auto source = [&](char* p, size_t n) -> ssize_t {
        if (left == 0)
            return 0;
        const ssize_t r = stream->read(p, size_t(std::min<uint64_t>(std::min<uint64_t>(n, left), step)));
        if (r <= 0)
            return -1;
        left -= uint64_t(r);
        return r;
    };
    // Read on after a malformed body, so the caller gets the answer
    // rather than a reset.
    const auto drain = [&] {
        // Throws the rest of the declared length away in 16 KiB reads; it stops at the end of the
        // length or at the first failed read.
        char sink[16384];
        while (source(sink, sizeof sink) > 0) { }
    };
    std::string boundary;
    // A Content-Type without a valid boundary makes the whole body malformed; it is drained before
    // false is returned.
    if (!MultipartReader::boundaryOf(req.get_header_value("Content-Type"), &boundary)) {
        drain();
        return false;
    }
    MultipartReader body(boundary);
    const MultipartReader::Result r = body.run(
        source, [&](const std::string& name, const std::string&) { return partStart(name); }, partData);
    // Only Malformed drains. After Stopped or ReadFailed the rest of the body stays unread.
    if (r == MultipartReader::Malformed)
        drain();
    // Malformed, Stopped and ReadFailed all give false; the upload handler tells them apart by its
    // own flags.
    return r == MultipartReader::Complete;
}

} // namespace

// Collects the fields before the file, checks the signed policy when the file part begins, and
// streams the file to a temporary path while hashing it. After the body ends it checks the policy
// again, makes the file durable, renames it into place and records it under the policy's key. Most
// failures during reading only set a flag and read on, so the answer comes after the body.
void LocalService::handleStoreUpload(
    const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
{
    m_faults.count("store.upload");
    const Fault fault = m_faults.take("store.upload");
    disk::takeNoSpace();
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    const auto xml = "application/xml";
    // A body that is not multipart is still read through readForm, up to kFormLimit, before the
    // 400 goes out.
    if (!req.is_multipart_form_data()) {
        FormFields ignored;
        std::string raw;
        readForm(req, reader, &ignored, &raw, kFormLimit);
        res.set_header("Connection", "close");
        sendBody(res, 400, xmlError("MalformedPOSTRequest", "multipart/form-data expected"), xml, Fault());
        return;
    }

    // The random hex name is used twice: the temporary file under tmp/ and the final blob name
    // that the rename gives it.
    const QString blob = randomHex(16);
    const QString tmpPath = QDir(m_blobDir).filePath(QStringLiteral("tmp/%1.part").arg(blob));
    int fd = -1;
    bool sawFile = false;
    bool writeFailed = false;
    bool noSpace = false; // out of disk space: the body is read on and dropped
    bool tooLarge = false;
    bool dropped = false;
    bool refused = false;
    qint64 fileBytes = 0;
    qint64 bodyBytes = 0;
    qint64 limit = -1; // from the policy, once it has been read and checked
    size_t fieldBytes = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string current;
    // Hashes exactly the file bytes that are written. The hex digest becomes the ETag and the sha1
    // column.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha1(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(sha1.get(), EVP_sha1(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Pieces of 64 KiB or more go straight to disk when nothing is pending. Smaller ones gather in
    // pending until it holds 1 MiB; the reserve covers a full chunk plus one small piece.
    const size_t kWriteChunk = 1 << 20;
    const size_t kDirectWrite = 64 * 1024;
    off_t written = 0;
    std::string pending;
    pending.reserve(kWriteChunk + 65536);
    off_t syncStarted = 0;
    // Of failed writes, only ENOSPC and EDQUOT set noSpace; any other errno stays a plain write
    // failure for partData.
    const auto writeOut = [&](const char* data, size_t len) {
        if (!disk::writeAll(fd, data, len)) {
            noSpace = errno == ENOSPC || errno == EDQUOT;
            return false;
        }
        written += off_t(len);
        // Start write-back now, so the final fdatasync has little left to do.
        if (written - syncStarted >= off_t(kWriteChunk)) {
            ::sync_file_range(fd, syncStarted, written - syncStarted, SYNC_FILE_RANGE_WRITE);
            // Example: writes adding up to 1.2 MiB from syncStarted 0 start write-back for that
            // range, and syncStarted moves to 1.2 MiB.
            syncStarted = written;
        }
        return true;
    };
    // Pending is cleared only after a successful write, so after a failure it still holds the
    // bytes until dropBody clears it.
    const auto flushPending = [&] {
        if (!writeOut(pending.data(), pending.size()))
            return false;
        pending.clear();
        return true;
    };
    // Closes and removes the temporary file but leaves the flags as they are, so later file bytes
    // are counted and no longer stored. Setting fd to -1 makes discard skip the close.
    const auto dropBody = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        pending.clear();
        QFile::remove(tmpPath);
    };

    // The policy may come before the file; when it does, its size limit is
    // enforced while the body streams in.
    const auto checkPolicy
        = [&](const std::vector<std::pair<std::string, std::string>>& f, Json::Value* policy) {
              // Only the first key, policy and signature fields count, so a later duplicate field
              // cannot replace a value that was checked.
              std::string key, pol, sig;
              for (const auto& p : f) {
                  if (p.first == "key" && key.empty())
                      key = p.second;
                  else if (p.first == "policy" && pol.empty())
                      pol = p.second;
                  else if (p.first == "signature" && sig.empty())
                      sig = p.second;
              }
              if (key.empty() || pol.empty() || sig.empty())
                  return false;
              // The signature covers the base64 policy text exactly as sent. The length is checked
              // first, and CRYPTO_memcmp takes the same time wherever the bytes differ.
              const QString expected = sign(QByteArray::fromStdString(pol));
              if (sig.size() != size_t(expected.size())
                  || CRYPTO_memcmp(sig.data(), expected.toLatin1().constData(), sig.size()) != 0)
                  return false;
              // The policy must decode to a JSON object whose key equals the form's key field,
              // which binds that field to the signed one.
              const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(pol));
              if (!parseJson(decoded.toStdString(), policy) || !policy->isObject())
                  return false;
              return (*policy)["key"].asString() == key;
          };

    // The part's name goes into current so that partData knows where the bytes belong. Parts after
    // the file are not recorded.
    const auto partStart = [&](const std::string& name) {
        current = name;
        if (current == "file") {
            if (sawFile)
                return false; // one file per POST
            sawFile = true;
            // As in other object stores, the signed fields come before the
            // file; nothing unsigned reaches the disk.
            Json::Value policy;
            // Checks the fields seen so far. On failure, refused makes partData swallow the file,
            // and a 403 follows.
            if (!checkPolicy(fields, &policy) || policy["expires"].asInt64() < now()) {
                refused = true; // read on without storing, so the client sees the answer
                return true;
            }
            // Never more than the room left now: other bodies stored since
            // the form was signed count too.
            {
                // Example: max_bytes 10 MB, quota 100 MB and 95 MB used give a limit of 5 MB.
                // Usage above the quota gives 0, never a negative limit.
                std::lock_guard<std::recursive_mutex> guard(m_db.lock());
                const qint64 uid = policy["uid"].asInt64();
                const QString key = QString::fromStdString(policy["key"].asString());
                limit = std::max<qint64>(
                    0, std::min<qint64>(policy["max_bytes"].asInt64(), quotaOf(uid) - usedBytes(uid, key)));
            }
            // Without the reserve the disk is (nearly) full: what space
            // there is belongs to deletes, not to new bodies.
            if (!disk::reserveHeld() && !disk::ensureReserve()) {
                noSpace = true;
                return true;
            }
            // O_TRUNC empties any file already at this random name.
            fd = ::open(
                QFile::encodeName(tmpPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // A failed open stops the read and leads to a 500.
            if (fd < 0) {
                writeFailed = true;
                return false;
            }
        } else if (!sawFile) {
            // Each field before the file gets an entry here, and partData appends its bytes to
            // fields.back().
            fields.emplace_back(current, std::string());
        }
        return true;
    };
    const auto partData = [&](const char* data, size_t len) {
        // Counts every part's bytes. The fault's cut-off and pacing use this total.
        bodyBytes += qint64(len);
        if (fault.dropAfterBytes >= 0 && bodyBytes > fault.dropAfterBytes) {
            dropped = true;
            dropConnection(req);
            return false;
        }
        pace(start, bodyBytes, fault.rateBytesPerSec);
        if (current == "file") {
            fileBytes += qint64(len);
            // The limit is checked before hashing or writing, so the piece that crosses it is
            // never stored; the file is removed as soon as it is exceeded.
            if (limit >= 0 && fileBytes > limit && !tooLarge) {
                tooLarge = true;
                dropBody();
            }
            if (refused || tooLarge || noSpace)
                return true;
            EVP_DigestUpdate(sha1.get(), data, len);
            // Small pieces are gathered and written in large ones.
            bool ok;
            if (pending.empty() && len >= kDirectWrite) {
                ok = writeOut(data, len);
            } else {
                pending.append(data, len);
                // Example: pending at 1 MiB minus 10 bytes plus a 20-byte piece reaches 1 MiB, and
                // the whole 1 MiB + 10 is written.
                ok = pending.size() < kWriteChunk || flushPending();
            }
            if (!ok) {
                if (noSpace) {
                    dropBody(); // read on, so the caller gets the answer
                    return true;
                }
                // Any other write error stops the read, and a 500 follows.
                writeFailed = true;
                return false;
            }
            return true;
        }
        if (sawFile)
            return true; // fields after the file are not signed; ignored
        fieldBytes += len;
        // All field values together are capped at 64 KiB; data with no field entry to hold it is
        // refused as well.
        if (fieldBytes > 65536 || fields.empty())
            return false;
        fields.back().second.append(data, len);
        return true;
    };
    const bool readOk = readMultipart(req, reader, fault, partStart, partData);

    // Unlike dropBody, this leaves pending alone; every path that calls it returns right after.
    const auto discard = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        QFile::remove(tmpPath);
    };
    // After the fault has cut the connection, no answer is sent.
    if (dropped) {
        discard();
        return;
    }
    res.set_header("Connection", "close");
    // The flags are checked in this order, so an upload with both tooLarge and noSpace set gets a
    // 413.
    if (tooLarge) {
        discard();
        sendBody(
            res, 413, xmlError("EntityTooLarge", "the file exceeds the signed size (quota)"), xml, fault);
        return;
    }
    if (noSpace) {
        discard();
        sendBody(res, 507, xmlError("InsufficientStorage", "no space left for the body"), xml, fault);
        return;
    }
    if (writeFailed) {
        discard();
        sendBody(res, 500, xmlError("InternalError", "cannot store the body"), xml, fault);
        return;
    }
    if (refused) {
        discard();
        sendBody(
            res, 403, xmlError("AccessDenied", "bad, expired or missing policy before the file"), xml, fault);
        return;
    }
    if (!readOk) {
        discard();
        sendBody(res, 400, xmlError("MalformedPOSTRequest", "the multipart body is malformed"), xml, fault);
        return;
    }
    // The whole policy check runs again over the final fields. This covers bodies that never
    // reached a file part.
    Json::Value policy;
    if (!checkPolicy(fields, &policy)) {
        discard();
        sendBody(res, 403, xmlError("AccessDenied", "bad or missing policy signature"), xml, fault);
        return;
    }
    // Expiry is checked again here, so a form that expired during a long upload is refused.
    if (policy["expires"].asInt64() < now()) {
        discard();
        sendBody(res, 403, xmlError("AccessDenied", "the upload form has expired"), xml, fault);
        return;
    }
    if (!sawFile) {
        discard();
        sendBody(res, 400, xmlError("InvalidArgument", "no file part"), xml, fault);
        return;
    }
    // Compares with the signed maximum alone, whatever the quota-derived limit was.
    if (fileBytes > policy["max_bytes"].asInt64()) {
        discard();
        sendBody(
            res, 413, xmlError("EntityTooLarge", "the file exceeds the signed size (quota)"), xml, fault);
        return;
    }
    if (fault.hasBody || fault.httpStatus) {
        discard();
        if (sendInjected(res, fault))
            return;
        sendBody(res, fault.httpStatus, xmlError("InjectedFault", "injected status"), xml, fault);
        return;
    }
    // Durable before any record points at it.
    bool synced = flushPending() && disk::syncData(fd);
    // The value from disk::takeNoSpace joins noSpace, which chooses between the 507 and the 500
    // below.
    noSpace = noSpace || disk::takeNoSpace();
    // Close runs even after a failed sync, and its own failure also counts, because errors from
    // delayed writes may appear only at close.
    synced = ::close(fd) == 0 && synced;
    fd = -1;
    // The blob appears under its final name only after its data has been synced, and the rename
    // replaces the name in one step.
    if (!synced
        || ::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(blobPath(blob)).constData())
            != 0) {
        discard();
        if (noSpace)
            sendBody(res, 507, xmlError("InsufficientStorage", "no space left for the body"), xml, fault);
        else
            sendBody(res, 500, xmlError("InternalError", "cannot store the body"), xml, fault);
        return;
    }
    // Syncs the blob directory after the rename, before any record points at the blob.
    syncPath(m_blobDir);

    const QString key = QString::fromStdString(policy["key"].asString());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_DigestFinal_ex(sha1.get(), md, &mdLen);
    const QString digest
        = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(mdLen)).toHex());
    QString oldBlob;
    bool stored = false;
    bool claimed = false;
    bool overQuota = false;
    {
        // The quota check, the lookup of an existing row and the insert all happen under the
        // database lock and in one immediate transaction, so uploads to the same key or uid are
        // decided one after another.
        std::lock_guard<std::recursive_mutex> guard(m_db.lock());
        const qint64 uid = policy["uid"].asInt64();
        // Counted from now on, so concurrent or unconfirmed uploads cannot
        // together store more than the quota.
        overQuota = usedBytes(uid, key) + fileBytes > quotaOf(uid);
        Transaction t(m_db);
        Query old(m_db, "SELECT blob, claimed FROM objects WHERE key=?1");
        old.bind(1, key);
        // A claimed key is never replaced. An unclaimed one is overwritten, and its old blob is
        // passed on after the commit.
        if (old.next()) {
            oldBlob = old.text(0);
            claimed = old.integer(1) != 0;
        }
        if (!claimed && !overQuota) {
            Query q(m_db,
                "INSERT OR REPLACE INTO objects(key, uid, blob, size, sha1, created, claimed, expires) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
            q.bind(1, key).bind(2, uid).bind(3, blob).bind(4, fileBytes).bind(5, digest);
            q.bind(6, now()).bind(7, policy["expires"].asInt64());
            stored = q.exec() && t.commit();
        }
    }
    // The renamed blob is removed. Its size goes to disk::freed only if the removal succeeded. A
    // claimed key takes precedence over the quota in the answer.
    if (!stored) {
        const qint64 size = QFileInfo(blobPath(blob)).size();
        if (QFile::remove(blobPath(blob)))
            disk::freed(size);
        if (claimed)
            sendBody(res, 403, xmlError("AccessDenied", "this key has already been used"), xml, fault);
        else if (overQuota)
            sendBody(res, 413, xmlError("EntityTooLarge", "the file exceeds the room left in the quota"), xml,
                fault);
        else if (disk::takeNoSpace())
            sendBody(
                res, 507, xmlError("InsufficientStorage", "no space left to record the object"), xml, fault);
        else
            sendBody(res, 500, xmlError("InternalError", "cannot record the object"), xml, fault);
        return;
    }
    // Runs after the lock scope has ended and only once the new row is committed.
    if (!oldBlob.isEmpty())
        dropUnusedBlobs({ oldBlob });

    // The first success_action_status field wins. Only fields sent before the file are in the
    // list.
    const std::string status = [&] {
        for (const auto& p : fields) {
            if (p.first == "success_action_status")
                return p.second;
        }
        return std::string();
    }();
    const std::string etag = "\"" + digest.toStdString() + "\"";
    res.set_header("ETag", etag);
    // Only 200 and 201 get an XML body. Any other or missing value gives a 204 that carries just
    // the ETag.
    if (status == "200" || status == "201") {
        const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PostResponse><Location>"
            + htmlEscape(apiBase()) + "/store/" + blob.toStdString() + "</Location><Key>" + htmlEscape(key)
            + "</Key><ETag>" + etag + "</ETag></PostResponse>\n";
        sendBody(res, status == "201" ? 201 : 200, body, xml, fault);
    } else {
        res.status = 204;
    }
}

void LocalService::handleStoreDownload(
    const httplib::Request& req, httplib::Response& res, const std::string& blob)
{
    m_faults.count("store.download");
    const Fault fault = m_faults.take("store.download");
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    const auto xml = "application/xml";
    if (sendInjected(res, fault))
        return;
    if (fault.httpStatus) {
        sendBody(res, fault.httpStatus, xmlError("InjectedFault", "injected status"), xml, fault);
        return;
    }
    const QString path = blobPath(QString::fromStdString(blob));
    // The name must pass isHex(blob, 32) and be an existing file; otherwise the answer is 404.
    if (!isHex(blob, 32) || !QFileInfo(path).isFile()) {
        sendBody(res, 404, xmlError("NoSuchKey", "the object does not exist"), xml, fault);
        return;
    }
    const std::string expires = req.get_param_value("expires");
    const std::string signature = req.get_param_value("signature");
    // Signs GET, the blob and expires, joined by newlines, the same text downloadUrl signs; a
    // change to one must be made in both.
    const QString expected = sign(
        QByteArray("GET\n") + QByteArray::fromStdString(blob) + '\n' + QByteArray::fromStdString(expires));
    if (signature.size() != size_t(expected.size())
        || CRYPTO_memcmp(signature.data(), expected.toLatin1().constData(), signature.size()) != 0) {
        sendBody(res, 403, xmlError("AccessDenied", "bad signature"), xml, fault);
        return;
    }
    // Expiry is compared only after the signature has matched.
    if (parseId(expires) < now()) {
        sendBody(res, 403, xmlError("AccessDenied", "the address has expired"), xml, fault);
        return;
    }
    // An open failure (for example, the file was removed since the check) is answered as a missing
    // object.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        sendBody(res, 404, xmlError("NoSuchKey", "the object does not exist"), xml, fault);
        return;
    }
    streamFile(res, fd, QFileInfo(path).size(), fault);
}

// Example: with now() at 1000 and urlTtl at 3600, expires is 4600 and the signature covers GET,
// the blob and 4600.
QString LocalService::downloadUrl(const QString& blob)
{
    const QString expires = QString::number(now() + m_options.urlTtl);
    const QString signature = sign("GET\n" + blob.toLatin1() + '\n' + expires.toLatin1());
    return QStringLiteral("%1/store/%2?expires=%3&signature=%4").arg(apiBase(), blob, expires, signature);
}

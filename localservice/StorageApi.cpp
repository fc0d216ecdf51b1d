// The storage API: sign-in, folders and files, recycle bin, catalogue, sharing.
#include "LocalService.h"

#include "LocalServicePrivate.h"
#include "ServiceDisk.h"
#include "ServiceSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <json/json.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>

using namespace svc;

void LocalService::readEntry(const Query& q, Entry* e)
{
    // Reads by position: kEntryColumns must select id, uid, pid, name, is_dir, size, sha1, blob,
    // ctime, mtime, trashed, trash_group and dtime, in that order.
    e->id = q.integer(0);
    e->uid = q.integer(1);
    e->pid = q.integer(2);
    e->name = q.text(3);
    e->isDir = q.integer(4) != 0;
    e->size = q.integer(5);
    e->sha1 = q.text(6);
    e->blob = q.text(7);
    e->ctime = q.integer(8);
    e->mtime = q.integer(9);
    e->trashed = q.integer(10) != 0;
    e->trashGroup = q.integer(11);
    e->dtime = q.integer(12);
}

bool LocalService::loadEntry(qint64 id, Entry* e)
{
    // The row is loaded whatever its owner or bin state; callers check those fields themselves.
    Query q(m_db, (std::string(kEntryColumns) + "WHERE id=?1").c_str());
    q.bind(1, id);
    if (!q.next())
        return false;
    readEntry(q, e);
    return true;
}

bool LocalService::liveEntry(qint64 uid, qint64 id, bool dir, Entry* e)
{
    // id > 0 rules out the root (0, which has no row) and parseId's -1. The entry must also belong
    // to uid, be outside the bin and be of the requested kind.
    return id > 0 && loadEntry(id, e) && e->uid == uid && !e->trashed && e->isDir == dir;
}

bool LocalService::liveFolderExists(qint64 uid, qint64 id)
{
    Entry e;
    // Folder 0 is every account's root and has no record, so it always counts as existing.
    return id == 0 || liveEntry(uid, id, true, &e);
}

bool LocalService::liveChild(qint64 uid, qint64 pid, const QString& name, Entry* e)
{
    // Only live entries match here, so a trashed entry with the same name in the same folder does
    // not block a new one.
    Query q(m_db, (std::string(kEntryColumns) + "WHERE uid=?1 AND pid=?2 AND name=?3 AND trashed=0").c_str());
    q.bind(1, uid).bind(2, pid).bind(3, name);
    if (!q.next())
        return false;
    readEntry(q, e);
    return true;
}

// True when `candidate` is `folder` or lies below it.
bool LocalService::isInside(qint64 uid, qint64 folder, qint64 candidate)
{
    qint64 cur = candidate;
    // Walks up the parent chain from candidate until it reaches the root (0). Example: with 9
    // inside 7 inside 5, isInside(uid, 5, 9) is true, so folder 5 may not move into 9. The
    // 10000-step bound ends the walk even if the records form a loop.
    for (int depth = 0; cur != 0 && depth < 10000; ++depth) {
        if (cur == folder)
            return true;
        Entry e;
        // A missing record, or one owned by another account, ends the walk with false.
        if (!loadEntry(cur, &e) || e.uid != uid)
            return false;
        cur = e.pid;
    }
    return false;
}

qint64 LocalService::usedBytes(qint64 uid, const QString& exceptKey)
{
    // A body in the store takes room from the moment it is stored, not only
    // once upload_back confirms it; confirming moves it into the files' sum.
    Query q(m_db,
        "SELECT (SELECT COALESCE(SUM(size), 0) FROM entries WHERE uid=?1 AND is_dir=0) + "
        "(SELECT COALESCE(SUM(size), 0) FROM objects WHERE uid=?1 AND claimed=0 AND expires>=?2 "
        "AND key<>?3)");
    // Expired unclaimed objects no longer count. Example: 300 bytes of files plus pending objects
    // of 50 and 20 bytes, with the 20-byte object's key passed as exceptKey, gives 350.
    q.bind(1, uid).bind(2, now()).bind(3, exceptKey);
    return q.next() ? q.integer(0) : 0;
}

qint64 LocalService::quotaOf(qint64 uid)
{
    Query q(m_db, "SELECT quota FROM accounts WHERE uid=?1");
    q.bind(1, uid);
    // An unknown account gets quota 0, so any room check against it fails.
    return q.next() ? q.integer(0) : 0;
}

// Moves an entry with its whole live subtree into the recycle bin as one group.
bool LocalService::trash(qint64 uid, qint64 id)
{
    // The recursive query gathers id and every live descendant owned by uid, and all of them take
    // trash_group=id; trash_group equal to its own id marks a group's root. Descendants already in
    // the bin keep their own group and deletion time.
    Query q(m_db,
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
        "SELECT e.id FROM entries e JOIN sub ON e.pid=sub.id WHERE e.uid=?2 AND e.trashed=0) "
        "UPDATE entries SET trashed=1, trash_group=?1, dtime=?3 WHERE id IN (SELECT id FROM sub)");
    q.bind(1, id).bind(2, uid).bind(3, now());
    // Runs inside the caller's transaction and returns false when the statement fails.
    return q.exec();
}

bool LocalService::purgeGroups(qint64 uid, const std::vector<qint64>& groups, std::vector<QString>* blobs)
{
    for (qint64 g : groups) {
        // Body names are collected before their records are deleted, so the caller can remove the
        // bodies once its transaction has committed.
        Query b(m_db,
            "SELECT DISTINCT blob FROM entries WHERE uid=?1 AND trash_group=?2 AND trashed=1 AND blob<>''");
        b.bind(1, uid).bind(2, g);
        while (b.next())
            blobs->push_back(b.text(0));
        Query d(m_db, "DELETE FROM entries WHERE uid=?1 AND trash_group=?2 AND trashed=1");
        d.bind(1, uid).bind(2, g);
        if (!d.exec())
            return false;
        // Every share whose file record no longer exists is removed, not only the shares of this
        // group.
        Query s(m_db, "DELETE FROM shares WHERE fid NOT IN (SELECT id FROM entries)");
        if (!s.exec())
            return false;
    }
    // An empty group list deletes nothing and succeeds.
    return true;
}

// Removes bodies that no record points at any more (after the records' commit).
void LocalService::dropUnusedBlobs(const std::vector<QString>& blobs)
{
    // Runs after the callers' commits, so it takes the database lock itself.
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    bool removed = false;
    for (const QString& blob : blobs) {
        // References are counted across all accounts, since saved catalogue copies share one body;
        // unclaimed store objects also keep their bodies.
        Query q(m_db,
            "SELECT (SELECT COUNT(*) FROM entries WHERE blob=?1) + "
            "(SELECT COUNT(*) FROM objects WHERE blob=?1 AND claimed=0)");
        q.bind(1, blob);
        // Only a body with no reference left is removed. Its size is read before removal and then
        // passed to disk::freed.
        if (q.next() && q.integer(0) == 0 && !blob.isEmpty()) {
            const qint64 size = QFileInfo(blobPath(blob)).size();
            if (QFile::remove(blobPath(blob))) {
                disk::freed(size);
                removed = true;
            }
        }
    }
    // Freed space may be enough to hold the reserve back again.
    if (removed && !disk::reserveHeld())
        disk::ensureReserve();
}

// Store objects whose signed form has expired: a confirmed one's key can no
// longer be posted to, and an unconfirmed one's body is garbage.
void LocalService::sweepExpiredObjects()
{
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    // One instant for both statements: a second ticking between them would
    // delete rows whose bodies were never collected.
    const qint64 at = now();
    std::vector<QString> bodies;
    {
        // A claimed object's body now belongs to a file record, so only unclaimed bodies are
        // candidates, and dropUnusedBlobs still checks each one for other references.
        Query q(m_db, "SELECT blob, claimed FROM objects WHERE expires<?1");
        q.bind(1, at);
        bool any = false;
        while (q.next()) {
            any = true;
            if (q.integer(1) == 0)
                bodies.push_back(q.text(0));
        }
        // When nothing has expired, no delete is run.
        if (!any)
            return;
    }
    Query d(m_db, "DELETE FROM objects WHERE expires<?1");
    d.bind(1, at);
    // Bodies are dropped only after the rows are gone, because dropUnusedBlobs counts unclaimed
    // object rows as references.
    if (d.exec())
        dropUnusedBlobs(bodies);
}

// Bodies in blobs/ that no file record and no store object names.
void LocalService::sweepOrphanBodies()
{
    std::lock_guard<std::recursive_mutex> guard(m_db.lock());
    const QDir dir(m_blobDir);
    std::vector<QString> orphans;
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Only names of exactly 32 lowercase hex digits are considered; any other file in the
        // folder is left alone.
        if (!isHex(name.toStdString(), 32))
            continue;
        // Unlike in dropUnusedBlobs, any object row here protects its body, whether claimed or
        // expired.
        Query q(m_db,
            "SELECT EXISTS(SELECT 1 FROM entries WHERE blob=?1) OR EXISTS(SELECT 1 FROM objects WHERE "
            "blob=?1)");
        q.bind(1, name);
        if (q.next() && q.integer(0) == 0)
            orphans.push_back(name);
        else if (!q.ok())
            return; // unreadable records: keep everything
    }
    // Files are removed only after every name has been checked, so a query failing part way
    // through leaves all of them in place.
    for (const QString& name : orphans)
        QFile::remove(dir.filePath(name));
}

QString LocalService::shareLink(qint64 uid, qint64 fid)
{
    // There is one code per owner and file, so sharing the same file again returns the first link.
    Query q(m_db, "SELECT code FROM shares WHERE uid=?1 AND fid=?2");
    q.bind(1, uid).bind(2, fid);
    QString code;
    if (q.next()) {
        code = q.text(0);
    } else {
        // 8 random bytes give a 16-character hex code.
        code = randomHex(8);
        Query ins(m_db, "INSERT INTO shares(code, uid, fid, created) VALUES(?1, ?2, ?3, ?4)");
        ins.bind(1, code).bind(2, uid).bind(3, fid).bind(4, now());
        // An empty result tells the caller the insert failed; the insert runs within the caller's
        // transaction.
        if (!ins.exec())
            return QString();
    }
    return QStringLiteral("%1/s/%2").arg(apiBase(), code);
}

// ---- storage API -------------------------------------------------------------

Json::Value LocalService::apiGetToken(Context& c)
{
    // All five fields must be present before anything else is checked.
    for (const char* name : { "account", "password", "appkey", "time", "signature" }) {
        if (!c.has(name))
            return failure(kMissingField, "missing field");
    }
    if (c.field("appkey") != kAppKey)
        return failure(kBadAppKey, "unknown application key");
    const bool microblogLogin = c.has("app_type");
    if (microblogLogin && c.field("app_type") != kAppType)
        return failure(kBadAppKey, "unknown application type");
    const qint64 stamp = parseId(c.field("time"));
    // Example: with timeSkew 300, a stamp 400 seconds from now is refused; a time that is not
    // decimal gives -1 and is refused too.
    if (stamp < 0 || std::llabs(stamp - now()) > m_options.timeSkew)
        return failure(kClockSkew, "time stamp too far from the service clock");

    QString account, password;
    if (!decodeUtf8(c.field("account"), &account) || !decodeUtf8(c.field("password"), &password))
        return failure(kWrongPassword, "wrong account or password");
    // Joined from the raw field texts: a "%2" inside an account or password
    // must stay as typed, not be filled in by a later placeholder.
    const QByteArray base = QByteArray("account=") + account.toUtf8() + "&appkey=" + kAppKey
        + "&password=" + password.toUtf8() + "&time=" + QByteArray::fromStdString(c.field("time"));
    // The expected signature is the lowercase hex HMAC-SHA256 of the fields in alphabetical order,
    // keyed with the application secret.
    const QByteArray expected
        = QMessageAuthenticationCode::hash(base, QByteArray(kAppSecret), QCryptographicHash::Sha256).toHex();
    const std::string given = c.field("signature");
    // The lengths are compared first because CRYPTO_memcmp compares a fixed count of bytes; it
    // takes the same time wherever the texts differ.
    if (given.size() != size_t(expected.size())
        || CRYPTO_memcmp(given.data(), expected.constData(), given.size()) != 0)
        return failure(kBadSignature, "bad signature");

    Query q(m_db, "SELECT uid, password, microblog FROM accounts WHERE name=?1");
    q.bind(1, account);
    // An unknown account, a wrong password and undecodable text all give the same failure.
    if (!q.next() || q.text(1) != password)
        return failure(kWrongPassword, "wrong account or password");
    const qint64 uid = q.integer(0);
    // A microblog account must sign in with app_type, and any other account must sign in without
    // it.
    if ((q.integer(2) != 0) != microblogLogin)
        return failure(
            kAccountType, microblogLogin ? "not a microblog account" : "a microblog account needs app_type");

    const QString token = randomHex(16);
    Transaction t(m_db);
    Query purge(m_db, "DELETE FROM tokens WHERE expires<?1");
    // Tokens that expired more than a day ago are deleted in the same transaction that adds the
    // new one.
    purge.bind(1, now() - 86400);
    Query ins(m_db, "INSERT INTO tokens(token, uid, expires) VALUES(?1, ?2, ?3)");
    ins.bind(1, token).bind(2, uid).bind(3, now() + m_options.tokenTtl);
    if (!purge.exec() || !ins.exec() || !t.commit())
        return failure(kInternal, "cannot record the token");
    Json::Value data(Json::objectValue);
    data["token"] = str(token);
    data["uid"] = str(uid);
    data["expires_in"] = Json::Int64(m_options.tokenTtl);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetList(Context& c)
{
    if (!c.has("dir_id"))
        return failure(kMissingField, "missing dir_id");
    const qint64 dir = parseId(c.field("dir_id"));
    // The root (0) needs no record; any other id must be a live folder of the caller.
    if (dir < 0 || !liveFolderExists(c.uid, dir))
        return failure(kUnknownFolder, "unknown folder");
    // Folders first, then files, each ordered by id; trashed entries are left out.
    Query q(m_db,
        (std::string(kEntryColumns) + "WHERE uid=?1 AND pid=?2 AND trashed=0 ORDER BY is_dir DESC, id")
            .c_str());
    q.bind(1, c.uid).bind(2, dir);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Entry e;
        readEntry(q, &e);
        Json::Value item(Json::objectValue);
        item["name"] = str(e.name);
        item["ltime"] = str(e.mtime);
        item["ctime"] = str(e.ctime);
        if (e.isDir) {
            item["sha1"] = "";
            // Example: folder 6 inside folder 3 gives "id": 6 and "pid": 3 as integers, while
            // folder 7 in the root gives "id": "7" and "pid": 0.
            item["id"] = idValue(e.id, e.id % 2 == 0);
            item["pid"] = idValue(e.pid, e.pid % 2 != 0 || e.pid == 0);
        } else {
            item["sha1"] = str(e.sha1);
            item["id"] = str(e.id);
            item["dir_id"] = str(e.pid);
            // A file's length is a string for an even id and an integer for an odd one; its id and
            // dir_id are always strings.
            item["length"] = e.id % 2 == 0 ? Json::Value(str(e.size)) : Json::Value(Json::Int64(e.size));
        }
        list.append(item);
    }
    Json::Value data(Json::objectValue);
    data["list"] = list;
    data["dir_id"] = str(dir);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetQuota(Context& c)
{
    Json::Value data(Json::objectValue);
    // used includes bodies still waiting in the store; both values go out as strings.
    data["used"] = str(usedBytes(c.uid));
    data["total"] = str(quotaOf(c.uid));
    return envelope(kOk, data);
}

Json::Value LocalService::apiCreateDir(Context& c)
{
    if (!c.has("create_name") || !c.has("parent_id"))
        return failure(kMissingField, "missing create_name or parent_id");
    QString name;
    if (checkName(c.field("create_name"), &name) != kOk)
        return failure(kBadName, "bad folder name");
    const qint64 parent = parseId(c.field("parent_id"));
    if (parent < 0 || !liveFolderExists(c.uid, parent))
        return failure(kUnknownFolder, "unknown parent folder");
    Entry clash;
    // A live entry of either kind with the same name blocks the new folder.
    if (liveChild(c.uid, parent, name, &clash))
        return failure(kNameExists, "the name exists in the target folder");
    Transaction t(m_db);
    Query q(m_db, "INSERT INTO entries(uid, pid, name, is_dir, ctime, mtime) VALUES(?1, ?2, ?3, 1, ?4, ?4)");
    q.bind(1, c.uid).bind(2, parent).bind(3, name).bind(4, now());
    if (!q.exec())
        return failure(kInternal, "cannot create the folder");
    // Read before the commit, while this insert is still the connection's last one.
    const qint64 id = m_db.lastInsertId();
    if (!t.commit())
        return failure(kInternal, "cannot create the folder");
    Json::Value data(Json::objectValue);
    data["dir_id"] = str(id);
    data["name"] = str(name);
    data["pid"] = str(parent);
    return envelope(kOk, data);
}

// The folder ("dir_id") or file ("fid") a call names, if it is live in the
// caller's tree; otherwise the failure to answer with.
Json::Value LocalService::findLive(Context& c, bool isDir, Entry* e)
{
    const char* idField = isDir ? "dir_id" : "fid";
    if (!c.has(idField))
        return failure(kMissingField, isDir ? "missing dir_id" : "missing fid");
    if (!liveEntry(c.uid, parseId(c.field(idField)), isDir, e))
        return failure(isDir ? kUnknownFolder : kUnknownFile, isDir ? "unknown folder" : "unknown file");
    // A null value means the entry was found and filled in, which is why callers test isNull.
    return Json::Value();
}

// Renames and moves of folders and files share every check; they differ in
// field names, the folder-into-itself rule, and whether the reply's id comes
// as an integer (alternating, so the client's "integer or string" reading is
// exercised).
Json::Value LocalService::changeEntry(Context& c, bool isDir, const char* targetField)
{
    const char* idField = isDir ? "dir_id" : "fid";
    if (!c.has("new_name") || (targetField && !c.has(targetField)))
        return failure(kMissingField, "missing a field of the change");
    Entry e;
    const Json::Value missing = findLive(c, isDir, &e);
    if (!missing.isNull())
        return missing;
    QString name;
    if (checkName(c.field("new_name"), &name) != kOk)
        return failure(kBadName, isDir ? "bad folder name" : "bad file name");
    // A rename keeps the entry's current parent as the target.
    qint64 target = e.pid;
    if (targetField) {
        target = parseId(c.field(targetField));
        if (target < 0 || !liveFolderExists(c.uid, target))
            return failure(kUnknownFolder, "unknown target folder");
        // The walk runs upward from the target, so moving a folder into itself or into any folder
        // below it is refused.
        if (isDir && isInside(c.uid, e.id, target))
            return failure(kIntoItself, "a folder cannot move into itself");
    }
    Entry clash;
    // The entry does not clash with itself, so renaming to the same name or moving into its own
    // folder succeeds.
    if (liveChild(c.uid, target, name, &clash) && clash.id != e.id)
        return failure(kNameExists, "the name exists in the target folder");
    Transaction t(m_db);
    // A folder's time follows its renames and moves; a file's stays its upload time.
    Query q(m_db,
        isDir ? "UPDATE entries SET name=?1, pid=?2, mtime=?3 WHERE id=?4"
              : "UPDATE entries SET name=?1, pid=?2 WHERE id=?4");
    q.bind(1, name).bind(2, target).bind(4, e.id);
    // The file statement has no ?3, so only the folder statement binds the time.
    if (isDir)
        q.bind(3, now());
    if (!q.exec() || !t.commit())
        return failure(kInternal, targetField ? "cannot move" : "cannot rename");
    Json::Value data(Json::objectValue);
    // Example: a moved folder with id 4 or a moved file with id 5 gets an integer id, while folder
    // 5 or file 4 gets a string.
    if (targetField)
        data[idField] = idValue(e.id, (e.id % 2 == 0) == isDir);
    else
        data[idField] = str(e.id);
    data["name"] = str(name);
    return envelope(kOk, data);
}

Json::Value LocalService::apiRenameDir(Context& c)
{
    return changeEntry(c, true, nullptr);
}
Json::Value LocalService::apiMoveDir(Context& c)
{
    return changeEntry(c, true, "to_parent_id");
}
Json::Value LocalService::apiRenameFile(Context& c)
{
    return changeEntry(c, false, nullptr);
}
Json::Value LocalService::apiMoveFile(Context& c)
{
    return changeEntry(c, false, "to_dir_id");
}

// A deleted folder goes to the recycle bin with its whole subtree.
Json::Value LocalService::deleteEntry(Context& c, bool isDir)
{
    Entry e;
    const Json::Value missing = findLive(c, isDir, &e);
    if (!missing.isNull())
        return missing;
    Transaction t(m_db);
    // The entry's live subtree goes to the bin with it as one group, as trash builds it.
    if (!trash(c.uid, e.id) || !t.commit())
        return failure(kInternal, "cannot delete");
    return envelope(kOk);
}

Json::Value LocalService::apiDeleteDir(Context& c)
{
    return deleteEntry(c, true);
}
Json::Value LocalService::apiDeleteFile(Context& c)
{
    return deleteEntry(c, false);
}

Json::Value LocalService::apiUploadSign(Context& c)
{
    if (!c.has("file_name"))
        return failure(kMissingField, "missing file_name");
    QString name;
    if (checkName(c.field("file_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    // The room left at signing time becomes the policy's max_bytes; an account at or over its
    // quota gets no form.
    const qint64 room = quotaOf(c.uid) - usedBytes(c.uid);
    if (room <= 0)
        return failure(kQuotaExceeded, "quota exceeded");
    // The key is the uid, a slash and 32 hex digits, so it names its owner.
    const QString key = QStringLiteral("%1/%2").arg(c.uid).arg(randomHex(16));
    const qint64 expires = now() + m_options.urlTtl;
    Json::Value policy(Json::objectValue);
    policy["key"] = str(key);
    policy["uid"] = Json::Int64(c.uid);
    policy["expires"] = Json::Int64(expires);
    policy["max_bytes"] = Json::Int64(room);
    policy["file_name"] = str(name);
    // The policy is compact JSON in base64, and the signature covers that base64 text exactly as
    // the client will post it back.
    const QByteArray encoded = QByteArray::fromStdString(toJson(policy)).toBase64();
    // Root members, no envelope: the client posts every one of them back.
    Json::Value v(Json::objectValue);
    v["post_url"] = str(apiBase() + QStringLiteral("/store"));
    v["key"] = str(key);
    v["policy"] = encoded.toStdString();
    v["signature"] = str(sign(encoded));
    v["expires"] = Json::Int64(expires);
    v["success_action_status"] = 201;
    return v;
}

Json::Value LocalService::apiUploadBack(Context& c)
{
    for (const char* f : { "dir_id", "file_name", "key", "fover" }) {
        if (!c.has(f))
            return failure(kMissingField, "missing field");
    }
    const std::string fover = c.field("fover");
    // "yes" overwrites a live file of the same name in place; "rename" moves that file to the bin
    // and records the upload as a new file.
    if (fover != "yes" && fover != "rename")
        return failure(kBadValue, "fover must be yes or rename");
    QString name;
    if (checkName(c.field("file_name"), &name) != kOk)
        return failure(kBadName, "bad file name");
    const qint64 dir = parseId(c.field("dir_id"));
    if (dir < 0 || !liveFolderExists(c.uid, dir))
        return failure(kUnknownFolder, "unknown folder");
    const QString key = QString::fromStdString(c.field("key"));
    // The object must belong to the caller and must not be claimed yet.
    Query obj(m_db, "SELECT uid, blob, size, sha1, claimed, expires FROM objects WHERE key=?1");
    obj.bind(1, key);
    // Once its form has expired the body is swept, whether or not the sweep has run yet.
    if (!obj.next() || obj.integer(0) != c.uid || obj.integer(4) != 0 || obj.integer(5) < now())
        return failure(kUnknownObject, "no such object in the store (or already used, or expired)");
    const QString blob = obj.text(1);
    const qint64 size = obj.integer(2);
    const QString sha1 = obj.text(3);

    Entry existing;
    const bool clash = liveChild(c.uid, dir, name, &existing);
    if (clash && existing.isDir)
        return failure(kNameExists, "a folder of that name exists");
    const bool replace = clash && fover == "yes";
    // Example: quota 1200, and used 1000 of which 200 is this object, so usedBytes without this
    // key gives 800. Replacing a 100-byte file with this 200-byte body gives 800 - 100 + 200 =
    // 900, which fits.
    const qint64 freed = replace ? existing.size : 0;
    // The object is already counted while pending: leave it out, then add it
    // once as the file it becomes.
    if (usedBytes(c.uid, key) - freed + size > quotaOf(c.uid))
        return failure(kQuotaExceeded, "quota exceeded");

    const qint64 t0 = now();
    qint64 fid = 0;
    QString oldBlob;
    Transaction t(m_db);
    if (replace) {
        // The record keeps its id, name and ctime; only size, hash, body and time change.
        Query q(m_db, "UPDATE entries SET size=?1, sha1=?2, blob=?3, mtime=?4 WHERE id=?5");
        q.bind(1, size).bind(2, sha1).bind(3, blob).bind(4, t0).bind(5, existing.id);
        if (!q.exec())
            return failure(kInternal, "cannot record the file");
        fid = existing.id;
        // The replaced body may be shared with other records, so it is only handed to
        // dropUnusedBlobs after the commit.
        oldBlob = existing.blob;
    } else {
        // "rename": the file of that name goes to the recycle bin, nothing is lost.
        if (clash && !trash(c.uid, existing.id))
            return failure(kInternal, "cannot record the file");
        Query q(m_db,
            "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
            "VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?7)");
        q.bind(1, c.uid).bind(2, dir).bind(3, name).bind(4, size).bind(5, sha1).bind(6, blob).bind(7, t0);
        if (!q.exec())
            return failure(kInternal, "cannot record the file");
        fid = m_db.lastInsertId();
    }
    // The claim is in the same transaction, so a failed commit leaves the object unclaimed and the
    // upload can be confirmed again.
    Query claim(m_db, "UPDATE objects SET claimed=1 WHERE key=?1");
    claim.bind(1, key);
    if (!claim.exec() || !t.commit())
        return failure(kInternal, "cannot record the file");
    // The old body is removed only if no record still refers to it.
    if (!oldBlob.isEmpty())
        dropUnusedBlobs({ oldBlob });
    Json::Value data(Json::objectValue);
    data["fid"] = str(fid);
    data["sha1"] = str(sha1);
    data["name"] = str(name);
    data["size"] = Json::Int64(size);
    // ltime is an integer here, though listings send it as a string.
    data["ltime"] = Json::Int64(t0);
    data["dir_id"] = str(dir);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetFileInfo(Context& c)
{
    Entry e;
    const Json::Value missing = findLive(c, false, &e);
    if (!missing.isNull())
        return missing;
    Json::Value data(Json::objectValue);
    data["s3_url"] = str(downloadUrl(e.blob));
    data["fid"] = str(e.id);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    data["sha1"] = str(e.sha1);
    return envelope(kOk, data);
}

Json::Value LocalService::apiGetFileInfoAnon(Context& c)
{
    if (!c.has("uid") || !c.has("fid"))
        return failure(kMissingField, "missing uid or fid");
    const qint64 owner = parseId(c.field("uid"));
    Entry e;
    // A zero, negative or malformed uid or fid fails here, before any check of whether the file is
    // published.
    if (owner <= 0 || !liveEntry(owner, parseId(c.field("fid")), false, &e))
        return failure(kUnknownFile, "unknown file");
    // Only what its owner published (catalogue) or shared is readable by others.
    Query pub(
        m_db, "SELECT (SELECT COUNT(*) FROM hot WHERE id=?1) + (SELECT COUNT(*) FROM shares WHERE fid=?1)");
    pub.bind(1, e.id);
    // An owner reads its own files whether or not they are published; anyone else gets the same
    // failure whether or not the file exists.
    if (owner != c.uid && (!pub.next() || pub.integer(0) == 0))
        return failure(kUnknownFile, "unknown file");
    Json::Value data(Json::objectValue);
    data["s3_url"] = str(downloadUrl(e.blob));
    data["fid"] = str(e.id);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    return envelope(kOk, data);
}

Json::Value LocalService::apiRecycleList(Context& c)
{
    const qint64 pageSize = c.has("page_size") ? parseId(c.field("page_size")) : 5000;
    const qint64 page = c.has("page") ? parseId(c.field("page")) : 1;
    // Default page size 5000, default page 1; page 0 is accepted and served as page 1.
    if (pageSize <= 0 || pageSize > 100000 || page < 0 || page > 1000000000)
        return failure(kBadValue, "bad page or page_size");
    // Only group roots (trash_group=id) are listed, newest deletions first. What was inside a
    // deleted folder is restored or purged along with it, never on its own.
    Query q(m_db,
        (std::string(kEntryColumns)
            + "WHERE uid=?1 AND trashed=1 AND trash_group=id ORDER BY dtime DESC, id DESC LIMIT ?2 OFFSET ?3")
            .c_str());
    // Example: page 3 with page_size 50 starts at offset 100.
    q.bind(1, c.uid).bind(2, pageSize).bind(3, (std::max<qint64>(page, 1) - 1) * pageSize);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Entry e;
        readEntry(q, &e);
        Json::Value item(Json::objectValue);
        item["id"] = str(e.id);
        item["name"] = str(e.name);
        item["dir_id"] = str(e.pid);
        // A folder has an empty size; a file always its decimal size.
        item["size"] = e.isDir ? std::string() : str(e.size);
        item["is_dir"] = e.isDir ? "1" : "0";
        item["dtime"] = str(e.dtime);
        item["ctime"] = str(e.ctime);
        list.append(item);
    }
    // data is the bare array here, not an object.
    return envelope(kOk, list);
}

Json::Value LocalService::apiRecycleDelete(Context& c, bool dir)
{
    const char* field = dir ? "dir_id" : "fid";
    if (!c.has(field))
        return failure(kMissingField, "missing id");
    Entry e;
    const qint64 id = parseId(c.field(field));
    // Only the root of a bin group can be removed, and only when it is of the requested kind and
    // owned by the caller; the whole group goes with it.
    if (id <= 0 || !loadEntry(id, &e) || e.uid != c.uid || !e.trashed || e.trashGroup != e.id
        || e.isDir != dir)
        return failure(dir ? kUnknownFolder : kUnknownFile, "not in the recycle bin");
    std::vector<QString> blobs;
    {
        Transaction t(m_db);
        if (!purgeGroups(c.uid, { e.id }, &blobs) || !t.commit())
            return failure(kInternal, "cannot delete");
    }
    // Bodies are removed only after the commit, and only when nothing else refers to them.
    dropUnusedBlobs(blobs);
    return envelope(kOk);
}

Json::Value LocalService::apiRestore(Context& c, bool dir)
{
    const char* field = dir ? "dir_id" : "fid";
    if (!c.has(field))
        return failure(kMissingField, "missing id");
    Entry e;
    const qint64 id = parseId(c.field(field));
    if (id <= 0 || !loadEntry(id, &e) || e.uid != c.uid || !e.trashed || e.trashGroup != e.id
        || e.isDir != dir)
        return failure(dir ? kUnknownFolder : kUnknownFile, "not in the recycle bin");
    // A parent that is gone (deleted or in the bin itself) sends it to the root.
    const qint64 target = liveFolderExists(c.uid, e.pid) ? e.pid : 0;
    Entry clash;
    // Only the root's name is checked against the target folder; its contents come back inside it.
    if (liveChild(c.uid, target, e.name, &clash))
        return failure(kAlreadyThere, "an entry of that name is already there");
    Transaction t(m_db);
    // Every row of the group comes back out of the bin, and only the root may change parent.
    Query q(m_db,
        "UPDATE entries SET trashed=0, trash_group=0, dtime=0 WHERE uid=?1 AND trash_group=?2 AND trashed=1");
    q.bind(1, c.uid).bind(2, e.id);
    Query p(m_db, "UPDATE entries SET pid=?1 WHERE id=?2");
    p.bind(1, target).bind(2, e.id);
    if (!q.exec() || !p.exec() || !t.commit())
        return failure(kInternal, "cannot restore");
    Json::Value data(Json::objectValue);
    data[dir ? "dir_id" : "fid"] = str(e.id);
    data["pid"] = str(target);
    return envelope(kOk, data);
}

Json::Value LocalService::apiTruncateRecycle(Context& c)
{
    std::vector<qint64> groups;
    // All of the caller's group roots are purged in one transaction; an empty bin succeeds and
    // removes nothing.
    Query q(m_db, "SELECT id FROM entries WHERE uid=?1 AND trashed=1 AND trash_group=id");
    q.bind(1, c.uid);
    while (q.next())
        groups.push_back(q.integer(0));
    std::vector<QString> blobs;
    {
        Transaction t(m_db);
        if (!purgeGroups(c.uid, groups, &blobs) || !t.commit())
            return failure(kInternal, "cannot empty the recycle bin");
    }
    dropUnusedBlobs(blobs);
    return envelope(kOk);
}

Json::Value LocalService::apiCateList(Context& c)
{
    const std::string pidText = c.field("pid");
    // A missing or empty pid lists the top-level categories; a pid that is not decimal is refused.
    const qint64 pid = pidText.empty() ? 0 : parseId(pidText);
    if (pid < 0)
        return failure(kUnknownCategory, "unknown category");
    if (pid != 0) {
        Query k(m_db, "SELECT id FROM categories WHERE id=?1");
        k.bind(1, pid);
        if (!k.next())
            return failure(kUnknownCategory, "unknown category");
    }
    Query q(m_db, "SELECT id, pid, name FROM categories WHERE pid=?1 ORDER BY id");
    q.bind(1, pid);
    Json::Value list(Json::arrayValue);
    while (q.next()) {
        Json::Value item(Json::objectValue);
        const qint64 id = q.integer(0);
        // The parity of the category's own id decides both forms: an even id comes as an integer
        // with its pid as a string, and an odd id the other way round.
        item["id"] = idValue(id, id % 2 == 0);
        item["pid"] = idValue(q.integer(1), id % 2 != 0);
        item["name"] = str(q.text(2));
        list.append(item);
    }
    return envelope(kOk, list);
}

Json::Value LocalService::apiHot(Context& c)
{
    const std::string cidText = c.field("cid");
    // An empty cid means all categories. page_no 0 is served as page 1, and pages above 10^9 are
    // clamped.
    const qint64 cid = cidText.empty() ? 0 : parseId(cidText);
    qint64 page = c.has("page_no") ? parseId(c.field("page_no")) : 1;
    const qint64 pageSize = c.has("page_size") ? parseId(c.field("page_size")) : 50;
    if (cid < 0)
        return failure(kUnknownCategory, "unknown category");
    if (page < 0 || pageSize <= 0 || pageSize > 5000)
        return failure(kBadValue, "bad page_no or page_size");
    if (cid != 0) {
        Query k(m_db, "SELECT id FROM categories WHERE id=?1");
        k.bind(1, cid);
        if (!k.next())
            return failure(kUnknownCategory, "unknown category");
    }
    page = std::min<qint64>(std::max<qint64>(page, 1), 1000000000);
    // A non-zero cid matches the category and its direct subcategories, one level down only; files
    // in the bin are left out.
    const char* filter = "FROM hot h JOIN entries e ON e.id=h.id WHERE e.trashed=0 AND "
                         "(?1=0 OR h.cid=?1 OR h.cid IN (SELECT id FROM categories WHERE pid=?1)) ";
    Query n(m_db, (std::string("SELECT COUNT(*) ") + filter).c_str());
    n.bind(1, cid);
    // total counts every match, not only the rows on the page returned.
    const qint64 total = n.next() ? n.integer(0) : 0;
    Query q(m_db,
        (std::string("SELECT e.id, e.name, e.size, h.type, e.ctime, e.uid, h.count ") + filter
            + "ORDER BY h.count DESC, e.id LIMIT ?2 OFFSET ?3")
            .c_str());
    q.bind(1, cid).bind(2, pageSize).bind(3, (page - 1) * pageSize);
    Json::Value items(Json::arrayValue);
    while (q.next()) {
        Json::Value item(Json::objectValue);
        item["id"] = str(q.integer(0));
        item["name"] = str(q.text(1));
        item["size"] = str(q.integer(2));
        item["type"] = str(q.text(3));
        item["ctime"] = str(q.integer(4));
        item["vuid"] = str(q.integer(5));
        item["count"] = str(q.integer(6));
        items.append(item);
    }
    Json::Value data(Json::objectValue);
    // An integer on odd pages, a string on even ones.
    data["total"] = page % 2 ? Json::Value(Json::Int64(total)) : Json::Value(str(total));
    data["items"] = items;
    data["page_no"] = str(page);
    return envelope(kOk, data);
}

Json::Value LocalService::apiSaveToMyBox(Context& c)
{
    if (!c.has("fid"))
        return failure(kMissingField, "missing fid");
    const qint64 id = parseId(c.field("fid"));
    Query h(m_db, "SELECT h.id FROM hot h JOIN entries e ON e.id=h.id WHERE h.id=?1 AND e.trashed=0");
    h.bind(1, id);
    Entry e;
    // The file must be in the catalogue and outside the bin, whoever owns it.
    if (id <= 0 || !h.next() || !loadEntry(id, &e))
        return failure(kUnknownFile, "not in the catalogue");
    Entry clash;
    // The copy always goes into the root under the original name. If a live entry of that name is
    // already there, the reply is kAlreadyThere with that entry's id and nothing is copied.
    if (liveChild(c.uid, 0, e.name, &clash)) {
        Json::Value data(Json::objectValue);
        data["fid"] = str(clash.id);
        data["name"] = str(clash.name);
        Json::Value v = envelope(kAlreadyThere, data);
        v["err_msg"] = "already in your space";
        return v;
    }
    // The copy counts in full against the saver's quota, even though the body is shared.
    if (usedBytes(c.uid) + e.size > quotaOf(c.uid))
        return failure(kQuotaExceeded, "quota exceeded");
    Transaction t(m_db);
    // A copy of the record; the body is shared, not copied.
    Query q(m_db,
        "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
        "VALUES(?1, 0, ?2, 0, ?3, ?4, ?5, ?6, ?6)");
    q.bind(1, c.uid).bind(2, e.name).bind(3, e.size).bind(4, e.sha1).bind(5, e.blob).bind(6, now());
    if (!q.exec())
        return failure(kInternal, "cannot save");
    const qint64 fid = m_db.lastInsertId();
    // The catalogue count goes up by one for each save.
    Query cnt(m_db, "UPDATE hot SET count=count+1 WHERE id=?1");
    cnt.bind(1, id);
    if (!cnt.exec() || !t.commit())
        return failure(kInternal, "cannot save");
    Json::Value data(Json::objectValue);
    data["fid"] = str(fid);
    data["name"] = str(e.name);
    data["size"] = str(e.size);
    data["sha1"] = str(e.sha1);
    return envelope(kOk, data);
}

Json::Value LocalService::apiShareFile(Context& c)
{
    Entry e;
    const Json::Value missing = findLive(c, false, &e);
    if (!missing.isNull())
        return missing;
    Transaction t(m_db);
    // A new share code is inserted inside this transaction; an existing code is reused.
    const QString link = shareLink(c.uid, e.id);
    if (link.isEmpty() || !t.commit())
        return failure(kInternal, "cannot share");
    Json::Value data(Json::objectValue);
    data["chirpa_url"] = str(link);
    data["fid"] = str(e.id);
    return envelope(kOk, data);
}

Json::Value LocalService::apiEmailShare(Context& c)
{
    if (!c.has("to_email"))
        return failure(kMissingField, "missing to_email");
    Entry e;
    const Json::Value missing = findLive(c, false, &e);
    if (!missing.isNull())
        return missing;
    QString to;
    // Exactly one @, no spaces or control characters on either side, and a dot in the domain part;
    // 254 characters at most.
    static const QRegularExpression pattern(
        QStringLiteral("^[^@\\s\\x00-\\x1f]+@[^@\\s\\x00-\\x1f]+\\.[^@\\s\\x00-\\x1f]+$"));
    if (!decodeUtf8(c.field("to_email"), &to) || to.size() > 254 || !pattern.match(to).hasMatch())
        return failure(kBadEmail, "bad e-mail address");
    Transaction t(m_db);
    const QString link = shareLink(c.uid, e.id);
    // No mail is sent here: the request is recorded in outbox with its link and time, and the file
    // gets a share code if it had none.
    Query q(m_db, "INSERT INTO outbox(uid, fid, to_email, link, sent) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.bind(1, c.uid).bind(2, e.id).bind(3, to).bind(4, link).bind(5, now());
    if (link.isEmpty() || !q.exec() || !t.commit())
        return failure(kInternal, "cannot send");
    return envelope(kOk);
}

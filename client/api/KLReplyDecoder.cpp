/*
 * Turns raw reply bodies from the storage service and the microblog proxy into the values
 * KLApiClient hands its callers. Parse builds a jsoncpp tree, and every decoder then reads it only
 * through Member, Text, Local8 and HasText, so a missing member or one of the wrong type yields a
 * shared null value or empty text rather than an exception. Envelope results come from ErrCode or
 * MicroblogError. The list decoders append entries in reply order and skip those without an id.
 * DecodeAll runs every decoder over one body for fuzzing.
 */
#include "KLReplyDecoder.h"

#include <QFileInfo>

#include <json/reader.h>

#include <cstring>
#include <limits>
#include <memory>

namespace KLReply {

namespace {

// Name of the folder at which DirEntries stops reading a listing; this entry and every entry after
// it are dropped.
const QString kPrivateMessageFolder = QStringLiteral("啾啾私信文件");

// The string's bytes exactly as jsoncpp holds them, located by begin and end rather than by a
// terminator; empty for a non-string.
QByteArray rawString(const Json::Value& v)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v.isString() || !v.getString(&begin, &end) || !begin)
        return {};
    return QByteArray(begin, int(end - begin));
}

// The text straight from jsoncpp's buffer, without an intermediate copy.
QString utf8Text(const Json::Value& v)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v.isString() || !v.getString(&begin, &end) || !begin)
        return {};
    return QString::fromUtf8(begin, int(end - begin));
}

// The int64 check comes first, so negatives keep their sign; the uint64 branch only sees values
// above the int64 range. jsoncpp's checks also accept a double with no fraction, so 12.0 gives
// "12" while 12.5 gives empty text.
QString integerText(const Json::Value& v)
{
    if (v.isInt64())
        return QString::number(v.asInt64());
    if (v.isUInt64())
        return QString::number(v.asUInt64());
    return {};
}

bool isIntegerNumber(const Json::Value& v)
{
    return v.isInt64() || v.isUInt64();
}

// One shared null that Member and element return by reference, so a failed lookup never copies a
// value or adds a member.
const Json::Value& nullValue()
{
    static const Json::Value null;
    return null;
}

// An index past the end, or a value that is not an array, gives the shared null.
const Json::Value& element(const Json::Value& array, Json::ArrayIndex i)
{
    return array.isArray() && i < array.size() ? array[i] : nullValue();
}

Json::ArrayIndex arraySize(const Json::Value& v)
{
    return v.isArray() ? v.size() : 0;
}

// A sign reply member as the store expects it: text as sent, any other
// scalar as an unsigned integer in decimal (null and false "0", true "1",
// fractions cut towards zero). Negative numbers, numbers beyond 64 bits,
// objects and arrays have no such reading and are left out.
bool signFormValue(const Json::Value& v, QString& out)
{
    switch (v.type()) {
    case Json::stringValue:
        out = utf8Text(v);
        return true;
    case Json::nullValue:
        out = QStringLiteral("0");
        return true;
    case Json::booleanValue:
        out = v.asBool() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case Json::intValue:
    case Json::uintValue:
        // Negative integers fail here: -1 is left out instead of wrapping to a huge unsigned
        // value.
        if (!v.isUInt64())
            return false;
        out = QString::number(v.asUInt64());
        return true;
    case Json::realValue: {
        const double d = v.asDouble();
        // 2^64: the first value a 64-bit unsigned integer cannot hold.
        if (!(d >= 0.0 && d < 18446744073709551616.0))
            return false;
        out = QString::number(quint64(d));
        return true;
    }
    default:
        return false;
    }
}

// Saturates instead of truncating the high bits: 5000000000 becomes 2147483647.
int clampToInt(qint64 n)
{
    if (n > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(n);
}

} // namespace

bool Parse(const QByteArray& body, Json::Value& root)
{
    if (body.isEmpty())
        return false;
    try {
        // A reader keeps no state between documents; one per thread spares
        // building the settings for every reply.
        thread_local const std::unique_ptr<Json::CharReader> reader = [] {
            Json::CharReaderBuilder builder;
            builder["collectComments"] = true;
            builder["stackLimit"] = 256;
            return std::unique_ptr<Json::CharReader>(builder.newCharReader());
        }();
        Json::Value parsed;
        std::string errors;
        if (!reader->parse(body.constData(), body.constData() + body.size(), &parsed, &errors))
            return false;
        // root changes only on success; after a failed parse the caller's value is as it was.
        root.swap(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

const Json::Value& Member(const Json::Value& v, const char* name)
{
    if (!v.isObject())
        return nullValue();
    const Json::Value* found = v.find(name, name + strlen(name));
    return found ? *found : nullValue();
}

QString Text(const Json::Value& v)
{
    if (v.isString())
        return utf8Text(v);
    return integerText(v);
}

QString Local8(const Json::Value& v)
{
    if (v.isString())
        return QString::fromLocal8Bit(rawString(v));
    return integerText(v);
}

bool HasText(const Json::Value& v)
{
    return v.isString() || isIntegerNumber(v);
}

int ErrCode(const Json::Value& root)
{
    if (!root.isObject())
        return KLApiClient::NoReply;
    const Json::Value& code = Member(root, "err_code");
    if (code.isNull())
        return 0;
    // Only values that fit an int are taken; 1e10 or a larger integer falls through to NoReply.
    if (code.isInt())
        return code.asInt();
    if (code.isString()) {
        bool ok = false;
        // " 42 " reads as 42; an empty string or "4x" gives NoReply.
        const int n = QString::fromUtf8(rawString(code)).trimmed().toInt(&ok, 10);
        return ok ? n : int(KLApiClient::NoReply);
    }
    return KLApiClient::NoReply;
}

int DecodeNowTime(const QByteArray& body, qint64& nSeconds)
{
    Json::Value root;
    if (!Parse(body, root))
        return KLApiClient::NoReply;
    if (isIntegerNumber(root))
        nSeconds = root.isInt64() ? root.asInt64() : qint64(root.asUInt64() & 0x7fffffffffffffffULL);
    else if (root.isString())
        nSeconds = QString::fromUtf8(rawString(root)).toUInt(nullptr, 10);
    // Returns 0 whenever parsing succeeded, even when the root was neither a number nor a string
    // and nSeconds stayed untouched.
    return 0;
}

int DecodeToken(const QByteArray& body, QByteArray& token, QByteArray& uid)
{
    Json::Value root;
    if (!Parse(body, root))
        return KLApiClient::NoReply;
    const Json::Value& data = Member(root, "data");
    // Written even when err_code is non-zero or the root is not an object; in that case both
    // become empty.
    token = Text(Member(data, "token")).toUtf8();
    uid = Text(Member(data, "uid")).toUtf8();
    return ErrCode(root);
}

QList<FileInfo> DirEntries(const Json::Value& root)
{
    QList<FileInfo> entries;
    const Json::Value& list = Member(Member(root, "data"), "list");
    const Json::ArrayIndex count = arraySize(list);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& e = element(list, i);
        FileInfo info;
        info.sha1 = Text(Member(e, "sha1"));
        info.name = Text(Member(e, "name"));
        // break, not continue: entries that come after this folder in the listing are dropped too.
        if (info.name == kPrivateMessageFolder)
            break;
        info.ltime = Text(Member(e, "ltime"));
        info.id = Text(Member(e, "id"));
        // An entry with no sha1 counts as a folder, and its parent comes from "pid"; files take
        // their parent from "dir_id".
        if (info.sha1.isEmpty()) {
            info.isDir = true;
            info.parentId = Text(Member(e, "pid"));
        } else {
            info.isDir = false;
            info.parentId = Text(Member(e, "dir_id"));
            const Json::Value& length = Member(e, "length");
            // Without a readable length, the length field is not assigned and keeps FileInfo's
            // default.
            if (HasText(length))
                info.length = Text(length);
        }
        // An entry without an id is skipped. An id-less private-message folder still ends the
        // list, because that check comes first.
        if (info.id.isEmpty())
            continue;
        entries.append(info);
    }
    return entries;
}

void Quota(const Json::Value& root, quint64& nUsed, quint64& nTotal)
{
    const Json::Value& data = Member(root, "data");
    // A missing, non-numeric or negative value reads as 0, because "-5" fails toULongLong.
    nUsed = Text(Member(data, "used")).toULongLong(nullptr, 10);
    nTotal = Text(Member(data, "total")).toULongLong(nullptr, 10);
}

int SignForm(const Json::Value& root, SignedForm& form)
{
    const int result = ErrCode(root);
    if (result != 0)
        return result;
    // Every root member is tried, err_code itself included. A key the caller already put into form
    // keeps the caller's value.
    for (auto it = root.begin(); it != root.end(); ++it) {
        QString value;
        if (!signFormValue(*it, value))
            continue;
        const QString name = QString::fromUtf8(it.name().c_str(), int(it.name().size()));
        if (!form.contains(name))
            form.insert(name, value);
    }
    return 0;
}

void UploadBackData(const Json::Value& root, QString& qsPath, QString& qsFileId, QString& qsSha1,
    QString& qsSize, QString& qsLtime)
{
    const Json::Value& data = Member(root, "data");
    qsFileId = Text(Member(data, "fid"));
    qsSha1 = Text(Member(data, "sha1"));
    qsPath = Text(Member(data, "name"));
    qsSize = Text(Member(data, "size"));
    qsLtime = Text(Member(data, "ltime"));
}

void RecycleList(const Json::Value& root, ListItemMap& items, QStringList& ids)
{
    const Json::Value& data = Member(root, "data");
    // Here data itself is the array, unlike the listing, which reads data.list.
    const Json::ArrayIndex count = arraySize(data);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& e = element(data, i);
        ListItemInfo item;
        item.field1 = Text(Member(e, "id"));
        item.field2 = Text(Member(e, "name"));
        // id and name are decoded as UTF-8 and the other columns with the local 8-bit codec;
        // field5 is not set.
        item.field3 = Local8(Member(e, "dir_id"));
        item.field4 = Local8(Member(e, "size"));
        item.field6 = Local8(Member(e, "dtime"));
        item.field7 = Local8(Member(e, "ctime"));
        if (item.field1.isEmpty())
            continue;
        items.insert(item.field1, item);
        ids.append(item.field1);
    }
}

void CateList(const Json::Value& root, CateMap& cates)
{
    const Json::Value& data = Member(root, "data");
    const Json::ArrayIndex count = arraySize(data);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& e = element(data, i);
        CateInfo cate;
        cate.id = Text(Member(e, "id"));
        cate.parentId = Text(Member(e, "pid"));
        cate.name = Text(Member(e, "name"));
        if (cate.id.isEmpty())
            continue;
        cates.insert(cate.id, cate);
    }
}

void HotFiles(const Json::Value& root, ListItemMap& items, QStringList& ids, int& nTotal)
{
    const Json::Value& data = Member(root, "data");
    const Json::Value& total = Member(data, "total");
    // nTotal is left untouched when total is absent or of another type. An unsigned-only value
    // lies above the int64 range, so it saturates at the int maximum. A string goes through
    // toUInt, so "5000000000" fails and gives 0.
    if (total.isInt64())
        nTotal = clampToInt(total.asInt64());
    else if (total.isUInt64())
        nTotal = std::numeric_limits<int>::max();
    else if (total.isString())
        nTotal = clampToInt(QString::fromUtf8(rawString(total)).toUInt(nullptr, 10));

    const Json::Value& list = Member(data, "items");
    const Json::ArrayIndex count = arraySize(list);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& e = element(list, i);
        ListItemInfo item;
        item.field1 = Text(Member(e, "name"));
        item.field2 = Local8(Member(e, "size"));
        item.field3 = Local8(Member(e, "type"));
        item.field4 = Local8(Member(e, "ctime"));
        item.field5 = Local8(Member(e, "vuid"));
        item.field6 = Local8(Member(e, "count"));
        // Keyed by the id held in field7, unlike RecycleList, which keys by field1.
        item.field7 = Text(Member(e, "id"));
        if (item.field7.isEmpty())
            continue;
        items.insert(item.field7, item);
        ids.append(item.field7);
    }
}

int MicroblogError(const Json::Value& root)
{
    if (!root.isObject())
        return KLApiClient::NoReply;
    const Json::Value& code = Member(root, "error_code");
    if (code.isNull())
        return 0;
    // A boolean, a fractional number, an object or an array gives NoReply; an integral number is
    // read through its decimal text.
    if (!HasText(code))
        return KLApiClient::NoReply;
    const QString text = Text(code).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // The parse is unsigned, so "-3" fails and gives NoReply, as does any value above the int
    // maximum.
    const uint n = text.toUInt(&ok, 10);
    if (!ok || n > uint(std::numeric_limits<int>::max()))
        return KLApiClient::NoReply;
    return int(n);
}

QString DownloadSizeText(double dTotal)
{
    // The test is strictly greater: exactly 1048576 bytes gives "1024K", while 1572864 gives
    // "1.5M". The float cast drops digits beyond single precision.
    if (dTotal > 1048576.0)
        return QStringLiteral("%1M").arg(double(float(dTotal / 1048576.0)));
    return QStringLiteral("%1K").arg(double(float(dTotal / 1024.0)));
}

void DecodeAll(const QByteArray& body)
{
    // Every result is discarded; the aim is only to run each decoder, including the two that parse
    // the body themselves.
    qint64 seconds = 0;
    DecodeNowTime(body, seconds);
    QByteArray token, uid;
    DecodeToken(body, token, uid);

    Json::Value root;
    if (!Parse(body, root))
        return;
    ErrCode(root);
    DirEntries(root);
    quint64 used = 0, total = 0;
    Quota(root, used, total);
    SignedForm form;
    SignForm(root, form);
    QString path, fid, sha1, size, ltime;
    UploadBackData(root, path, fid, sha1, size, ltime);
    ListItemMap items;
    QStringList ids;
    RecycleList(root, items, ids);
    CateMap cates;
    CateList(root, cates);
    int nTotal = 0;
    HotFiles(root, items, ids, nTotal);
    MicroblogError(root);
    Local8(Member(root, "screen_name"));
}

} // namespace KLReply

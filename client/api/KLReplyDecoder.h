#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <json/value.h>

#include "FileInfo.h"
#include "KLApiClient.h"

// Decoding of reply bodies, kept apart from the transport so that it can be
// tested and fuzzed on its own. Nothing here throws or asserts on a member
// of the wrong JSON type: a member that cannot be read counts as absent.
namespace KLReply {

// Parses a body (any bytes) as JSON. False for an empty body, a body that is
// not JSON or one nested too deeply.
bool Parse(const QByteArray& body, Json::Value& root);

// The envelope's "err_code": absent or null reads 0; integers and decimal
// text are taken as they are; any other value (or a root that is not an
// object) gives NoReply.
int ErrCode(const Json::Value& root);

// The member of an object, or a null value when v is no object or lacks it.
const Json::Value& Member(const Json::Value& v, const char* name);
// A string as text (UTF-8), an integer-valued number in decimal; else empty.
QString Text(const Json::Value& v);
// The same with the local 8-bit decoding.
QString Local8(const Json::Value& v);
// Whether Text() would give something (a string or an integer-valued number).
bool HasText(const Json::Value& v);

// get_now_time: a bare JSON value. 0 when it parsed; nSeconds is set from an
// integer or from a string's decimal value (0 when it is not a number).
int DecodeNowTime(const QByteArray& body, qint64& nSeconds);
// get_token: err_code, and token/uid (empty when absent) when the reply parsed.
int DecodeToken(const QByteArray& body, QByteArray& token, QByteArray& uid);

// One folder listing page: the entries of data.list in order, ending before
// the private-message folder. Entries without an id are left out.
QList<FileInfo> DirEntries(const Json::Value& root);
void Quota(const Json::Value& root, quint64& nUsed, quint64& nTotal);

// upload_sign: result of the sign reply and, with result 0, the root members:
// strings as they are, other scalars as unsigned integers in decimal.
int SignForm(const Json::Value& root, SignedForm& form);
void UploadBackData(const Json::Value& root, QString& qsPath, QString& qsFileId, QString& qsSha1,
    QString& qsSize, QString& qsLtime);

void RecycleList(const Json::Value& root, ListItemMap& items, QStringList& ids);
void CateList(const Json::Value& root, CateMap& cates);
void HotFiles(const Json::Value& root, ListItemMap& items, QStringList& ids, int& nTotal);

// The microblog proxy's "error_code": absent or empty 0, a decimal number as
// that number, anything else NoReply.
int MicroblogError(const Json::Value& root);

// The size text of the download progress: "<n>M" above 1048576 bytes, else "<n>K".
QString DownloadSizeText(double dTotal);

// Runs every decoder over one body; the fuzzing target's entry point.
void DecodeAll(const QByteArray& body);

} // namespace KLReply

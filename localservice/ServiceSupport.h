#pragma once

// Small helpers shared by the service's source files: JSON, names, ids,
// random text, and response bodies with injected faults applied.

#include "FaultPlan.h"
#include "LocalService.h"

#include <QString>

#include <json/value.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
}

namespace svc {

// Result codes of the storage API (documented in README.md).
enum ErrCode {
    kOk = 0,
    kMissingField = 1,
    kBadValue = 2,
    kUnknownAction = 3,
    kAlreadyThere = 4,
    kBadName = 5,
    kNameExists = 6,
    kIntoItself = 7,
    kQuotaExceeded = 8,
    kWrongPassword = 10,
    kBadSignature = 11,
    kClockSkew = 12,
    kBadAppKey = 13,
    kBadEmail = 14,
    kAccountType = 15,
    kUnknownObject = 16,
    kInternal = 500,
    kBadToken = 702,
    kUnknownFile = 900,
    kUnknownFolder = 901,
    kUnknownCategory = 902,
};

inline constexpr char kAppKey[] = "613857";
inline constexpr char kAppSecret[] = "7d2f0c91b4e85a36c1f9e047ab6d2358";
inline constexpr char kAppType[] = "hocko";
inline constexpr char kMicroblogSource[] = "2904318865";
inline constexpr size_t kFormLimit = 1 << 20;
inline constexpr int kMaxNameChars = 255;

std::string toJson(const Json::Value& v);
bool parseJson(const std::string& text, Json::Value* out);
Json::Value envelope(int code, const Json::Value& data = Json::Value(Json::objectValue));
Json::Value failure(int code, const char* message);
std::string str(const QString& s);
std::string str(qint64 n);

// A decimal id (no sign, no spaces); -1 when the text is not one.
qint64 parseId(const std::string& text);
bool decodeUtf8(const std::string& raw, QString* out);
// 0 or kBadName: names are one path component of at most 255 characters,
// without control characters or bidirectional overrides.
int checkName(const std::string& raw, QString* name);
QString randomHex(int bytes);
bool isHex(const std::string& s, size_t len);
// Ids go out as integers in some replies and as strings in others.
Json::Value idValue(qint64 id, bool asInteger);

// Reads a POST body as multipart fields (in wire order) or as raw bytes, at
// most `limit` bytes. False when the body was larger or malformed.
bool readForm(const httplib::Request& req, const httplib::ContentReader& reader, FormFields* form,
    std::string* raw, size_t limit);
std::string actionName(const std::string& m, const std::string& a);
// Text for the request log: control characters (a forged log line) escaped.
std::string logSafe(const std::string& text);
// A query string for the log, with the values of signatures and other
// credentials left out.
std::string redactQuery(const std::string& query);

// Cuts the TCP connection a request arrived on (fault injection).
void dropConnection(const httplib::Request& req);
// Sleeps so that `sent` bytes since `start` do not exceed `rate` per second.
void pace(std::chrono::steady_clock::time_point start, qint64 sent, qint64 rate);
// Sends a body; a fault may cut it short or pace it.
void sendBody(httplib::Response& res, int status, std::string body, const char* type, const Fault& fault);
// Streams an open file (closed when done) as the body; a fault may cut or pace it.
void streamFile(httplib::Response& res, int fd, qint64 size, const Fault& fault);
void sendJson(httplib::Response& res, const Json::Value& v, const Fault& fault, int status = 200);
// A fault with a body answers it verbatim (status 200 unless it names one).
bool sendInjected(httplib::Response& res, const Fault& fault);
// Answers an injected fault of a storage-service call (after its delay) the
// way the API answers errors; false when the call should go on normally.
bool sendApiFault(httplib::Response& res, const Fault& fault);
std::string xmlError(const char* code, const char* message);
std::string htmlEscape(const QString& text);
std::string htmlPage(const std::string& title, const std::string& body);
// A small PNG picture (solid colour with a white border).
std::string makePng(int size, quint32 rgb);
bool syncPath(const QString& path);

} // namespace svc

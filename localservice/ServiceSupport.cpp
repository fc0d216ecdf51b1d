/*
 * Helpers shared across the service: compact JSON and the err_code/err_msg/data reply envelope,
 * checks of ids, names and hex text, log escaping and query redaction, and response writers.
 * sendBody and streamFile give the library content providers that apply a Fault's byte cut-off and
 * rate through pace. sendApiFault applies a fault's delay, then an injected body, status or error
 * code, and returns false when the handler should go on normally. dropConnection finds a request's
 * socket among the process's descriptors by matching its ports.
 */
#include "ServiceSupport.h"

#include <QFileInfo>
#include <QTextCodec>
#include <QUrl>

#include <httplib.h>
#include <json/json.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace svc {

std::string toJson(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

bool parseJson(const std::string& text, Json::Value* out)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    // The parser's error text is thrown away; callers learn only whether the parse succeeded.
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

Json::Value envelope(int code, const Json::Value& data)
{
    Json::Value v(Json::objectValue);
    // Every reply carries err_code and data; failure() adds err_msg to an empty data object.
    v["err_code"] = code;
    v["data"] = data;
    return v;
}

Json::Value failure(int code, const char* message)
{
    Json::Value v = envelope(code);
    v["err_msg"] = message;
    return v;
}

std::string str(const QString& s)
{
    return s.toStdString();
}

std::string str(qint64 n)
{
    return std::to_string(n);
}

// A decimal id (no sign, no spaces); -1 when the text is not one.
qint64 parseId(const std::string& text)
{
    // At most 18 digits keeps the value below 10^18, so v * 10 never overflows qint64. "0" gives
    // 0, while "-5" and "" give -1.
    if (text.empty() || text.size() > 18)
        return -1;
    qint64 v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

bool decodeUtf8(const std::string& raw, QString* out)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    *out = codec->toUnicode(raw.data(), int(raw.size()), &state);
    // An invalid byte sequence, or one cut off at the end, counts as failure, although out still
    // holds the decoded text.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// 0 or kBadName: names are one path component of at most 255 characters.
int checkName(const std::string& raw, QString* name)
{
    // UTF-8 uses at most 4 bytes per character, so anything over 1020 bytes is refused before it
    // is decoded.
    if (raw.empty() || raw.size() > 4 * kMaxNameChars || !decodeUtf8(raw, name))
        return kBadName;
    // The 255 limit counts UTF-16 units of the decoded QString, so a character outside the basic
    // plane uses two of them.
    if (*name == QLatin1String(".") || *name == QLatin1String("..") || name->size() > kMaxNameChars
        || name->trimmed().isEmpty())
        return kBadName;
    for (const QChar ch : *name) {
        const ushort u = ch.unicode();
        // C0 and C1 controls, and the bidirectional overrides and isolates,
        // which make a name display as something else ("exe.txt" shown for "txt.exe").
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
            || (u >= 0x2066 && u <= 0x2069) || ch == QLatin1Char('/') || ch == QLatin1Char('\\'))
            return kBadName;
    }
    return kOk;
}

QString randomHex(int bytes)
{
    QByteArray buf(bytes, '\0');
    // Each byte becomes two lowercase hex digits. For example, randomHex(16) yields 32 characters,
    // which is the form isHex(s, 32) accepts.
    RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), bytes);
    return QString::fromLatin1(buf.toHex());
}

bool isHex(const std::string& s, size_t len)
{
    if (s.size() != len)
        return false;
    for (char c : s) {
        // Only lowercase digits pass, as toHex produces them, so "ABCD" fails.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Ids go out as integers in some replies and as strings in others, so the
// client's "integer or string" reading is exercised on every listing.
Json::Value idValue(qint64 id, bool asInteger)
{
    return asInteger ? Json::Value(Json::Int64(id)) : Json::Value(str(id));
}

// Cuts the TCP connection a request arrived on (fault injection).
void dropConnection(const httplib::Request& req)
{
    rlimit lim {};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Descriptors below 3 are the standard streams. The scan stops at the soft descriptor limit or
    // at 65536, whichever is lower.
    const int maxFd = int(std::min<rlim_t>(lim.rlim_cur, 65536));
    for (int fd = 3; fd < maxFd; ++fd) {
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        // Only IPv4 sockets are compared; a connection over IPv6 is never found, and the call then
        // does nothing.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
            continue;
        if (ntohs(peer.sin_port) != req.remote_port)
            continue;
        sockaddr_in self {};
        len = sizeof self;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0)
            continue;
        // The local port is checked only when the request carries one, which tells apart two
        // listeners that see the same client port.
        if (req.local_port > 0 && ntohs(self.sin_port) != req.local_port)
            continue;
        // shutdown ends the TCP connection but leaves the descriptor open and owned by the
        // library, whose next read or write on it then ends.
        shutdown(fd, SHUT_RDWR);
        return;
    }
}

// Sleeps so that `sent` bytes since `start` do not exceed `rate` per second.
void pace(std::chrono::steady_clock::time_point start, qint64 sent, qint64 rate)
{
    if (rate <= 0)
        return;
    // Example: at a rate of 1000 bytes per second, 2048 bytes sent make the due time 2.048 seconds
    // after start. If that time has already passed, there is no sleep.
    const auto due = start + std::chrono::microseconds(sent * 1000000 / rate);
    std::this_thread::sleep_until(due);
}

// Sends a body; a fault may cut it short or pace it.
void sendBody(httplib::Response& res, int status, std::string body, const char* type, const Fault& fault)
{
    res.status = status;
    // With neither a cut-off nor a rate, the whole body goes out at once through set_content.
    if (fault.dropAfterBytes < 0 && fault.rateBytesPerSec <= 0) {
        res.set_content(body, type);
        return;
    }
    // The body and the start time sit in shared pointers so the provider can use them after this
    // call returns. The clock starts here, before the first chunk is asked for.
    auto data = std::make_shared<std::string>(std::move(body));
    const qint64 drop = fault.dropAfterBytes;
    const qint64 rate = fault.rateBytesPerSec;
    auto start = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_content_provider(
        data->size(), type, [data, drop, rate, start](size_t offset, size_t length, httplib::DataSink& sink) {
            // Paced bodies go out in 1024-byte chunks so the rate is kept smoothly; unpaced ones
            // go out in up to 16384 bytes.
            size_t chunk = std::min<size_t>(length, rate > 0 ? 1024 : 16384);
            // Example: with drop 1500, offset 1024 and chunk 1024, the end at 2048 passes 1500. So
            // the 476 bytes up to the cut are written, and false ends the response early.
            if (drop >= 0 && qint64(offset + chunk) > drop) {
                if (qint64(offset) < drop)
                    sink.write(data->data() + offset, size_t(drop - qint64(offset)));
                return false;
            }
            pace(*start, qint64(offset + chunk), rate);
            return sink.write(data->data() + offset, chunk);
        });
}

// Streams an open file (closed when done) as the body; a fault may cut or pace it.
void streamFile(httplib::Response& res, int fd, qint64 size, const Fault& fault)
{
    const qint64 drop = fault.dropAfterBytes;
    const qint64 rate = fault.rateBytesPerSec;
    const auto start = std::chrono::steady_clock::now();
    res.status = 200;
    // The second callback closes fd once the library is done with the provider, whether the
    // transfer finished or was cut.
    res.set_content_provider(
        size_t(size), "application/octet-stream",
        [fd, drop, rate, start](size_t offset, size_t length, httplib::DataSink& sink) {
            // One 256 KiB buffer per thread, reused by every response served on that thread.
            static thread_local std::vector<char> buf(256 * 1024);
            size_t want = std::min(length, buf.size());
            if (rate > 0)
                want = std::min<size_t>(want, std::max<qint64>(1024, std::min<qint64>(rate / 10, 65536)));
            if (drop >= 0 && qint64(offset + want) > drop) {
                // These are the bytes left before the cut-off, or none when offset has already
                // reached it.
                want = drop > qint64(offset) ? size_t(drop - qint64(offset)) : 0;
                const ssize_t n = want ? ::pread(fd, buf.data(), want, off_t(offset)) : 0;
                if (n > 0)
                    sink.write(buf.data(), size_t(n));
                return false;
            }
            // pread reads at the given offset without a shared file position. Zero or an error, as
            // from a file shorter than size, ends the response.
            const ssize_t n = ::pread(fd, buf.data(), want, off_t(offset));
            if (n <= 0)
                return false;
            pace(start, qint64(offset) + n, rate);
            return sink.write(buf.data(), size_t(n));
        },
        [fd](bool) { ::close(fd); });
}

void sendJson(httplib::Response& res, const Json::Value& v, const Fault& fault, int status)
{
    sendBody(res, status, toJson(v), "application/json; charset=utf-8", fault);
}

// A fault with a body answers it verbatim (status 200 unless it names one).
bool sendInjected(httplib::Response& res, const Fault& fault)
{
    if (!fault.hasBody)
        return false;
    sendBody(
        res, fault.httpStatus ? fault.httpStatus : 200, fault.body, "application/json; charset=utf-8", fault);
    return true;
}

bool sendApiFault(httplib::Response& res, const Fault& fault)
{
    // A fault's parts are tried in this order: the delay, an injected body, a bare HTTP status
    // answered with a kInternal failure, then an err_code answered with status 200.
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    if (sendInjected(res, fault))
        return true;
    if (fault.httpStatus) {
        sendJson(res, failure(kInternal, "injected HTTP status"), fault, fault.httpStatus);
        return true;
    }
    if (fault.errCode) {
        sendJson(res, failure(fault.errCode, "injected error"), fault);
        return true;
    }
    return false;
}

std::string xmlError(const char* code, const char* message)
{
    // code and message go into the XML as given.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>") + code
        + "</Code><Message>" + message + "</Message></Error>\n";
}

std::string htmlEscape(const QString& text)
{
    return text.toHtmlEscaped().toStdString();
}

std::string htmlPage(const std::string& title, const std::string& body)
{
    // The title appears both as the page title and as the heading; title and body are inserted as
    // given, and htmlEscape is the helper for user text.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title
        + "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>\n";
}

// A small PNG picture (solid colour with a lighter border) made with zlib.
std::string makePng(int size, quint32 rgb)
{
    // Appends v big-endian, most significant byte first, which is how PNG stores lengths and CRCs.
    auto be32 = [](std::string& out, quint32 v) {
        out.push_back(char(v >> 24));
        out.push_back(char(v >> 16));
        out.push_back(char(v >> 8));
        out.push_back(char(v));
    };
    // A PNG chunk is the data length, then the type and data, then the CRC-32 of type and data
    // together.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, quint32(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string raw;
    for (int y = 0; y < size; ++y) {
        // Each scanline starts with filter byte 0 (none), followed by three bytes per pixel.
        raw.push_back('\0');
        for (int x = 0; x < size; ++x) {
            // The outer three pixels on each side are white. Size 16 leaves a 10 by 10 block in
            // rgb, and size 6 or less is all border.
            const bool edge = x < 3 || y < 3 || x >= size - 3 || y >= size - 3;
            const quint32 c = edge ? 0xffffff : rgb;
            raw.push_back(char(c >> 16));
            raw.push_back(char(c >> 8));
            raw.push_back(char(c));
        }
    }
    // compressBound is zlib's worst case, so the output always fits; the string is then cut to the
    // length compress actually wrote.
    uLongf packedLen = compressBound(uLong(raw.size()));
    std::string packed(packedLen, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedLen, reinterpret_cast<const Bytef*>(raw.data()),
        uLong(raw.size()));
    packed.resize(packedLen);
    std::string ihdr;
    be32(ihdr, quint32(size));
    be32(ihdr, quint32(size));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    // The PNG file signature, followed by the IHDR, IDAT and IEND chunks.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", std::string());
    return png;
}

bool syncPath(const QString& path)
{
    // Opening read-only lets the same call flush a folder as well as a file. It returns false when
    // the path cannot be opened or fsync fails.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Reads a POST body as multipart fields (in wire order) or as raw bytes, at
// most `limit` bytes. False when the body was larger or malformed.
bool readForm(const httplib::Request& req, const httplib::ContentReader& reader, FormFields* form,
    std::string* raw, size_t limit)
{
    // total counts every body byte across all fields, so the limit bounds the whole body, not each
    // part.
    size_t total = 0;
    bool tooLarge = false;
    bool ok;
    if (req.is_multipart_form_data()) {
        ok = reader(
            [&](const httplib::MultipartFormData& header) {
                // Each part header starts a new field with an empty value; its filename is kept at
                // the same index in filenames.
                form->fields.emplace_back(header.name, std::string());
                form->filenames.push_back(header.filename);
                return true;
            },
            [&](const char* data, size_t len) {
                total += len;
                // Data that arrives before any part header stops the read without setting
                // tooLarge; the reader then returns false, and the whole call fails.
                if (total > limit || form->fields.empty()) {
                    tooLarge = total > limit;
                    return false;
                }
                form->fields.back().second.append(data, len);
                return true;
            });
    } else {
        ok = reader([&](const char* data, size_t len) {
            total += len;
            if (total > limit) {
                tooLarge = true;
                return false;
            }
            raw->append(data, len);
            return true;
        });
    }
    // A reader failure (a malformed or stopped body) or an overrun gives false; fields read up to
    // that point stay in form.
    return ok && !tooLarge;
}

std::string actionName(const std::string& m, const std::string& a)
{
    // Example: ("file", "upload") gives "file.upload", and an empty module gives the bare action.
    return m.empty() ? a : m + "." + a;
}

std::string logSafe(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal "\x0a" in the text cannot pass for an escaped
        // newline. Bytes from 0x80 up pass through, which keeps UTF-8 intact.
        if (u < 0x20 || u == 0x7f || c == '\\') {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string redactQuery(const std::string& query)
{
    std::string out;
    size_t start = 0;
    // The <= bound makes one last pass at the very end, so a trailing '&' keeps an empty last
    // part, and an empty query yields an empty string.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string part = query.substr(start, end - start);
        // A part with no '=' is all name.
        const std::string rawName = part.substr(0, part.find('='));
        // Compared as decoded, so "sig%6Eature" is caught too.
        const QString name = QUrl::fromPercentEncoding(QByteArray::fromStdString(rawName)).toLower();
        if (start > 0)
            out += '&';
        // The name keeps its spelling as sent, and only the value is replaced: "a=1&Token=xyz" is
        // logged as "a=1&Token=(redacted)".
        if (name == QLatin1String("signature") || name == QLatin1String("token")
            || name == QLatin1String("password") || name == QLatin1String("policy"))
            out += logSafe(rawName) + "=(redacted)";
        else
            out += logSafe(part);
        start = end + 1;
    }
    return out;
}

} // namespace svc

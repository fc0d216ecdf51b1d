/*
 * Parses a multipart body streamed from a Source callback through one fixed buffer, handing each
 * part's name and filename to onPart and its bytes to onData. boundaryOf takes the boundary from a
 * Content-Type value; run then steps through the preamble and, for each part, the delimiter, the
 * part head and the data, until the closing delimiter. fill slides unread bytes to the front
 * before each read, so run's searches always see one contiguous stretch. A callback returning
 * false ends the run as Stopped, input ending early as Malformed and a failed read as ReadFailed.
 */
#include "MultipartReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

std::string trimmed(const std::string& s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// The parameters of a header value ("form-data; name=\"a\"; filename=b"),
// names lower-cased. Quoted values may hold ';' and escaped quotes.
std::vector<std::pair<std::string, std::string>> parameters(const std::string& value)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Scanning starts after the first ';', so the leading token such as form-data is never
    // returned, and a segment without '=' is skipped. Example: form-data; name="a;b";
    // filename=c.txt gives (name, a;b) and (filename, c.txt).
    size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;
        const size_t eq = value.find_first_of("=;", i);
        if (eq == std::string::npos || value[eq] == ';') {
            i = eq;
            continue;
        }
        std::string name = trimmed(value.substr(i, eq - i));
        std::transform(
            name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        size_t j = eq + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t'))
            ++j;
        std::string v;
        // A backslash keeps the character after it; anything between the closing quote and the
        // next ';' is dropped, and an unclosed quote runs to the end of the value.
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                v += value[j];
            }
            i = value.find(';', j);
        } else {
            const size_t stop = value.find(';', j);
            v = trimmed(value.substr(j, stop == std::string::npos ? std::string::npos : stop - j));
            i = stop;
        }
        out.emplace_back(std::move(name), std::move(v));
    }
    return out;
}

} // namespace

bool MultipartReader::boundaryOf(const std::string& contentType, std::string* boundary)
{
    for (const auto& p : parameters(contentType)) {
        if (p.first != "boundary")
            continue;
        // Only the first boundary parameter counts; an empty one or one over 70 characters, the
        // multipart limit, is refused.
        if (p.second.empty() || p.second.size() > 70)
            return false;
        *boundary = p.second;
        return true;
    }
    return false;
}

// The buffer size reads m_delimiter.size(), so m_delimiter has to be declared before m_buf.
// Example: block 65536, head limit 8192 and a 20-character boundary (delimiter 24) give 65536 +
// 8192 + 24 + 8 = 73760 bytes.
MultipartReader::MultipartReader(const std::string& boundary, size_t blockSize, size_t maxPartHead)
    : m_delimiter("\r\n--" + boundary)
    , m_maxPartHead(maxPartHead)
    // Room for a whole part head plus a block, so a head never fills it.
    , m_buf(std::max(blockSize, maxPartHead + m_delimiter.size()) + maxPartHead + m_delimiter.size() + 8)
{
}

ssize_t MultipartReader::fill(const Source& source)
{
    if (m_pos > 0) {
        std::memmove(m_buf.data(), m_buf.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    // A full buffer returns -1, which run reports as ReadFailed.
    if (m_end == m_buf.size())
        return -1;
    return source(m_buf.data() + m_end, m_buf.size() - m_end);
}

MultipartReader::Result MultipartReader::run(
    const Source& source, const PartStart& onPart, const PartData& onData)
{
    enum { Preamble, AfterDelimiter, PartHead, Data } state = Preamble;
    const char* const delim = m_delimiter.data();
    const size_t dl = m_delimiter.size();
    // The first delimiter has no line break of its own before it: lend it
    // one, so every delimiter looks alike.
    m_buf[0] = '\r';
    m_buf[1] = '\n';
    m_pos = 0;
    m_end = 2;
    const auto more = [&]() -> int {
        const ssize_t n = fill(source);
        if (n > 0) {
            m_end += size_t(n);
            return 1;
        }
        return n == 0 ? 0 : -1;
    };
    // A source that ends (0) mid-body means a malformed body; a negative result means the read
    // itself failed.
    const auto fail = [](int r) { return r == 0 ? Malformed : ReadFailed; };
    for (;;) {
        char* const at = m_buf.data() + m_pos;
        const size_t have = m_end - m_pos;
        switch (state) {
        case Preamble:
        case Data: {
            const void* hit = ::memmem(at, have, delim, dl);
            // Without a match the last dl - 1 bytes are held back, since a delimiter may begin
            // there and end in the next read; with dl 24 and 100 bytes on hand, 77 are passed on
            // and 23 kept.
            size_t upTo = hit ? size_t(static_cast<const char*>(hit) - at) : have - std::min(have, dl - 1);
            // Preamble bytes are dropped; in Data the CRLF before a delimiter belongs to the
            // delimiter, so it never reaches onData.
            if (state == Data && upTo > 0 && !onData(at, upTo))
                return Stopped;
            m_pos += upTo;
            if (hit) {
                m_pos += dl;
                state = AfterDelimiter;
                continue;
            }
            if (const int r = more(); r <= 0)
                return fail(r);
            continue;
        }
        case AfterDelimiter: {
            // "--" ends the body; otherwise optional white space, then CRLF.
            if (have >= 2 && at[0] == '-' && at[1] == '-') {
                // After the closing delimiter the rest of the input is read and discarded; only a
                // clean end of input counts as Complete.
                char sink[16384];
                ssize_t n;
                while ((n = source(sink, sizeof sink)) > 0) { }
                return n == 0 ? Complete : ReadFailed;
            }
            size_t i = 0;
            while (i < have && (at[i] == ' ' || at[i] == '\t'))
                ++i;
            if (i + 2 <= have) {
                if (at[i] != '\r' || at[i + 1] != '\n')
                    return Malformed;
                // The CRLF stays: a part head is searched for as CRLF ... CRLF CRLF.
                m_pos += i;
                state = PartHead;
                continue;
            }
            // Fewer than two bytes after the white space means more input is needed, but over 256
            // spaces or tabs is refused.
            if (i > 256)
                return Malformed;
            if (const int r = more(); r <= 0)
                return fail(r);
            continue;
        }
        case PartHead: {
            const void* hit = ::memmem(at, have, "\r\n\r\n", 4);
            if (!hit) {
                if (have > m_maxPartHead + 4)
                    return Malformed;
                if (const int r = more(); r <= 0)
                    return fail(r);
                continue;
            }
            const size_t headLen = size_t(static_cast<const char*>(hit) - at);
            if (headLen > m_maxPartHead + 2)
                return Malformed;
            std::string name, filename;
            // The head is the text between the kept CRLF and the blank line; with no header lines
            // headLen is 0 and the head is empty.
            const std::string head(at + 2, headLen >= 2 ? headLen - 2 : 0);
            size_t line = 0;
            while (line < head.size()) {
                size_t stop = head.find("\r\n", line);
                if (stop == std::string::npos)
                    stop = head.size();
                const std::string text = head.substr(line, stop - line);
                static const char kDisposition[] = "content-disposition:";
                // Only Content-Disposition is read, its name matched case-insensitively; a later
                // name or filename parameter overwrites an earlier one.
                if (text.size() >= sizeof kDisposition - 1
                    && ::strncasecmp(text.c_str(), kDisposition, sizeof kDisposition - 1) == 0) {
                    for (const auto& p : parameters(text.substr(sizeof kDisposition - 1))) {
                        if (p.first == "name")
                            name = p.second;
                        else if (p.first == "filename")
                            filename = p.second;
                    }
                }
                line = stop + 2;
            }
            m_pos += headLen + 4;
            if (!onPart(name, filename))
                return Stopped;
            state = Data;
            continue;
        }
        }
    }
}

#pragma once

// A multipart/form-data body read in large blocks. The store's bodies are
// files of up to gigabytes: the delimiter is searched for with memmem over
// whole blocks and a part's bytes are handed on in the blocks they arrived
// in, rather than a byte at a time through small buffers.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class MultipartReader {
public:
    enum Result {
        Complete, // the closing delimiter was seen; what followed it was read and dropped
        Malformed,
        Stopped, // a callback said no
        ReadFailed,
    };
    // Bytes read into p (at most n), 0 at the end of the body, negative on error.
    using Source = std::function<ssize_t(char* p, size_t n)>;
    using PartStart = std::function<bool(const std::string& name, const std::string& filename)>;
    using PartData = std::function<bool(const char* p, size_t n)>;

    // The boundary parameter of a multipart Content-Type; false when it is
    // missing or not a valid boundary (1 to 70 characters).
    static bool boundaryOf(const std::string& contentType, std::string* boundary);

    explicit MultipartReader(
        const std::string& boundary, size_t blockSize = 1 << 20, size_t maxPartHead = 8192);

    // Reads the body to its end. Part data never crosses a delimiter; bytes
    // before the first delimiter (a preamble) are dropped.
    Result run(const Source& source, const PartStart& onPart, const PartData& onData);

private:
    // Moves the unread bytes to the front and reads more after them: >0 bytes
    // read, 0 at the end of the body, <0 on error.
    ssize_t fill(const Source& source);

    const std::string m_delimiter; // CRLF "--" boundary
    const size_t m_maxPartHead;
    std::vector<char> m_buf;
    size_t m_pos = 0;
    size_t m_end = 0;
};

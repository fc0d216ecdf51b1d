// The floor under the service's upload path: a server that does only what
// storing a body needs. Per connection it reads the request head, then
// Content-Length bytes of body in 1 MiB reads, writing each to a file and
// hashing it with SHA-1, then fdatasync, close, remove, and a 204.
//
//   ref_store_server DIR      prints "listening PORT", serves until killed
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loops because send may take fewer bytes than asked; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
bool sendAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Handles one request per connection; serial gives each connection its own file name.
void serve(int fd, const std::string& dir, unsigned serial)
{
    std::vector<char> buf(1 << 20);
    std::string head;
    size_t headEnd = std::string::npos;
    // Reads 1 MiB at a time until the blank line, so head may also hold the start of the body.
    while (headEnd == std::string::npos) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            return;
        head.append(buf.data(), size_t(n));
        headEnd = head.find("\r\n\r\n");
    }
    unsigned long long length = 0;
    // Checks each line that follows a CRLF before headEnd, so the request line is skipped; the
    // last Content-Length wins, and with none the length stays 0 and no body is read.
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos && at < headEnd;) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
            length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
    }
    const std::string path = dir + "/ref-" + std::to_string(serial) + ".part";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr);
    // Hashes and writes each chunk in order; a failed write ends the whole server.
    const auto take = [&](const char* p, size_t n) {
        EVP_DigestUpdate(sha1, p, n);
        while (n > 0) {
            const ssize_t w = ::write(out, p, n);
            if (w <= 0)
                std::exit(1);
            p += w;
            n -= size_t(w);
        }
    };
    unsigned long long left = length;
    const std::string early = head.substr(headEnd + 4);
    // Body bytes that came with the head, clipped to the length, e.g. length 10 with 25 early
    // bytes takes 10.
    const size_t first = size_t(std::min<unsigned long long>(early.size(), left));
    take(early.data(), first);
    left -= first;
    while (left > 0) {
        // Never reads more than is left, so bytes past the body are not consumed.
        const ssize_t n = ::recv(fd, buf.data(), size_t(std::min<unsigned long long>(buf.size(), left)), 0);
        // A peer that closes early leaves left above 0, which gives the 400.
        if (n <= 0)
            break;
        take(buf.data(), size_t(n));
        left -= (unsigned long long)(n);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_DigestFinal_ex(sha1, md, &mdLen);
    EVP_MD_CTX_free(sha1);
    ::fdatasync(out);
    ::close(out);
    ::unlink(path.c_str());
    sendAll(fd,
        left == 0 ? "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
                  : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Loopback only; the zeroed port lets the kernel choose one, which getsockname reads back for
    // the "listening" line.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0)
        return 1;
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("listening %d\n", ntohs(addr.sin_port));
    // Flushed so that a reader on a pipe sees the port at once.
    std::fflush(stdout);
    // Serves one connection at a time; the next accept waits until the current request is done.
    for (unsigned serial = 0;; ++serial) {
        const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        const int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serve(c, argv[1], serial);
        ::close(c);
    }
}

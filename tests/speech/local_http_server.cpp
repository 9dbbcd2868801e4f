/*
 * Answers HTTP requests on one background thread from a table of scripted answers that the test
 * thread may change at any time under a mutex. The thread sleeps in poll on two descriptors, the
 * listening socket and a pipe; a byte in the pipe ends it. Each accepted connection is read up to
 * the blank line, answered and closed before the next is accepted.
 */
#include "speech/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillary::test {

LocalHttpServer::LocalHttpServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname() below reads which, for url().
    addr.sin_port = 0;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Started last, because serve() uses the socket and the pipe at once.
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    char c = 'x';
    (void)!::write(m_stop[1], &c, 1);
    // The descriptors are closed only after the thread has ended, since it polls them until then.
    m_thread.join();
    ::close(m_listen);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

void LocalHttpServer::answer(const std::string& path, HttpAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LocalHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before the socket, so a waiting connection cannot delay the end.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                handle(client);
                ::close(client);
            }
        }
    }
}

void LocalHttpServer::handle(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    // Only requests whose header arrived in full are counted.
    ++m_requests;
    size_t sp1 = request.find(' ');
    size_t sp2 = request.find(' ', sp1 + 1);
    // For "GET /a.zip HTTP/1.1" the blanks are at 3 and 10, which gives the 6 characters "/a.zip".
    std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    HttpAnswer a{404, "", true, ""};
    {
        std::lock_guard lock(m_mutex);
        auto it = m_answers.find(path);
        if (it != m_answers.end()) a = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Scripted\r\nConnection: close\r\n";
    // Without a length, closing the connection marks the end of the body.
    if (a.send_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    if (!a.location.empty()) head += "Location: " + a.location + "\r\n";
    head += "\r\n";
    std::string out = head + a.body;
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
        ssize_t n = ::send(client, p, left, MSG_NOSIGNAL);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace quillary::test

#pragma once
// A small HTTP server on 127.0.0.1 for the download tests: each path answers a scripted
// status and body, with or without a Content-Length. One connection at a time; it stops when
// destroyed.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quillary::test {

struct HttpAnswer {
    int status = 200;
    std::string body;
    bool send_length = true;
    std::string location;  // for redirects
};

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void answer(const std::string& path, HttpAnswer answer);
    std::string url(const std::string& path) const;
    int requests() const { return m_requests.load(); }

private:
    void serve();
    void handle(int client);

    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, HttpAnswer> m_answers;
    std::thread m_thread;
};

}  // namespace quillary::test

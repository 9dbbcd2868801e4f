/*
 * Runs a Python fake service as a child process for tests and talks to it over loopback HTTP. The
 * constructor spawns the script with its standard output on a pipe and waits for a line giving the
 * port, which base() then turns into the address that control() and requests() use. Those two go
 * through one blocking libcurl helper and parse the reply as JSON. The destructor stops and reaps
 * the child.
 */
#include "fake_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace quillary::test {
namespace {

// libcurl may deliver a body in several pieces, so each is appended; returning any other count
// would make the transfer fail.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A plain request to the fake service, outside the program's own call routine.
std::string http(const std::string& method, const std::string& url, const std::string& body) {
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("curl_easy_init failed");
    std::string out;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    // Any method other than POST goes out as libcurl's default GET, and body is ignored.
    if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size is set before the copy so that libcurl takes exactly that many bytes instead of
        // stopping at a NUL.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    // Only transport failures throw; a reply with an HTTP error status still returns its body.
    if (rc != CURLE_OK) throw std::runtime_error(std::string("fake service unreachable: ") + curl_easy_strerror(rc));
    return out;
}

}  // namespace

FakeService::FakeService() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child except for the copy made as descriptor
    // 1. With the parent's write end closed too, a child that dies early shows up as end of file.
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = std::string(QUILLARY_SOURCE_DIR) + "/e2e/fake-service/fake_service.py";
    std::string python = "python3";
    char* argv[] = {python.data(), script.data(), nullptr};
    int rc = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start the fake service");
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        // Waiting in half-second slices lets the loop check the 30-second deadline again when the
        // child stays silent.
        if (::poll(&fd, 1, 500) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("the fake service did not start: " + line);
    }
    // "PORT 8123\n" gives 8123: five characters are skipped and stoi stops at the newline.
    m_port = std::stoi(line.substr(5));
}

FakeService::~FakeService() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // Up to 50 polls 100 ms apart give the child about five seconds to exit before SIGKILL.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        ::usleep(100 * 1000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::string FakeService::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

Json FakeService::control(const std::string& endpoint, const Json& body) const {
    return Json::parse(http("POST", base() + endpoint, body.dump()));
}

Json FakeService::requests() const { return Json::parse(http("GET", base() + "/__requests", "")); }

// Binding to port 0 makes the kernel pick a free port; the socket never listens and is closed, so
// connections there are refused unless another process takes the port.
int refused_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

}  // namespace quillary::test

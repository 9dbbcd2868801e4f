#pragma once
// Runs e2e/fake-service/fake_service.py as a child process on 127.0.0.1 and talks to its
// control endpoints (see the top of that file for what they do).

#include <sys/types.h>

#include <string>

#include "core/json.h"

namespace quillary::test {

class FakeService {
public:
    // Starts the server on a free port and waits until it listens; throws when it does not.
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>", the value for QUILLARY_API_BASE.
    std::string base() const;

    // POSTs `body` to a control endpoint such as "/__script"; answers the parsed reply.
    Json control(const std::string& endpoint, const Json& body = Json::object()) const;
    // Every recorded request, oldest first.
    Json requests() const;
    void reset() const { control("/__reset"); }
    // Queues one scripted answer (an object with "call" and the answer's members).
    void script(const Json& answer) const { control("/__script", answer); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound, then closed again).
int refused_port();

}  // namespace quillary::test

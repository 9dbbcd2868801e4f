/*
 * Runs the minisign and openssl command line tools through the shell, and starts python3 as a
 * child process for the server. The makers write their files into the folder the caller gives and
 * return the paths, so that folder has to exist first. A step that fails is turned into an
 * exception by require, which ends the set-up there. HttpsServer needs the certificate and key
 * that make_test_ca wrote; the child reports its port through a pipe, url() builds addresses from
 * that port, and the destructor stops the child.
 */
#include "release_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quillary::test {

namespace {

// Single quotes keep spaces and other special characters in a path from being read by the shell;
// the path itself must contain no single quote.
std::string sh_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("test set-up failed: " + what);
}

// Port 0 lets the system choose a free port. It is printed once the socket listens, and flushed
// because output to a pipe would otherwise stay in Python's buffer while the constructor waits for
// it.
const char* const kServerScript = R"PY(
import http.server, ssl, sys, os
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        # "/redirect/<address>" answers 302 to that address.
        if self.path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

}  // namespace

bool run_shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string base64_of(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        // Three bytes become four digits: "Man" is 0x4D616E, whose six-bit groups 19, 22, 5 and 46
        // give TWFu.
        for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
    }
    // One byte left over gives two digits and two pads, so "M" becomes TQ==; two give three digits
    // and one pad, so "Ma" becomes TWE=.
    if (i + 1 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

MinisignPair make_minisign_pair(const std::filesystem::path& dir, const std::string& name) {
    MinisignPair pair{dir / (name + ".pub"), dir / (name + ".key")};
    // -W makes a key without a password, so that signing later does not stop at a prompt; -f
    // overwrites files already there.
    require(run_shell("minisign -G -W -f -p " + sh_quoted(pair.public_file) + " -s " + sh_quoted(pair.secret_file)),
            "minisign -G");
    return pair;
}

std::string minisign_sign(const MinisignPair& key, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment) {
    std::filesystem::path sig = file.string() + ".minisig";
    // Removed first, so that the text read below cannot be that of an earlier signature of the
    // same file.
    std::filesystem::remove(sig);
    std::string comment =
        trusted_comment.empty() ? "timestamp:" + std::to_string(::time(nullptr)) + "\tfile:package" : trusted_comment;
    require(run_shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + sh_quoted(key.secret_file) +
                      " -t " + sh_quoted(comment) + " -m " + sh_quoted(file) + " -x " + sh_quoted(sig)),
            "minisign -S");
    return read_text(sig);
}

TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name) {
    auto p = [&](const std::string& suffix) { return dir / (name + suffix); };
    TestCa ca{p("-ca.pem"), p("-server.pem"), p("-server.key")};
    std::filesystem::path ext = p("-ext.cnf");
    write_text(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    require(run_shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                      "'/CN=Quillary test CA " +
                      name + "' -keyout " + sh_quoted(p("-ca.key")) + " -out " + sh_quoted(ca.ca_cert)),
            "openssl CA");
    require(run_shell("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' "
                      "-keyout " +
                      sh_quoted(ca.server_key) + " -out " + sh_quoted(p("-server.csr"))),
            "openssl server key");
    require(run_shell("openssl x509 -req -days 2 -in " + sh_quoted(p("-server.csr")) + " -CA " + sh_quoted(ca.ca_cert) +
                      " -CAkey " + sh_quoted(p("-ca.key")) + " -CAcreateserial -extfile " + sh_quoted(ext) + " -out " +
                      sh_quoted(ca.server_cert)),
            "openssl server certificate");
    return ca;
}

HttpsServer::HttpsServer(const std::filesystem::path& root, const TestCa& ca) {
    int out[2];
    require(::pipe(out) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {
        "python3", "-c", kServerScript, root.string(), ca.server_cert.string(), ca.server_key.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("test set-up failed: python3 could not be started");
    }
    // This waits until the child prints its port. The write end is closed in this process, so if
    // python3 ends first the read returns 0, the line stays empty and the port becomes 0, which
    // fails below.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    m_port = std::atoi(line.c_str());
    require(m_port > 0, "the https server did not start");
}

HttpsServer::~HttpsServer() {
    // kill with a pid of -1 would signal every process this user may signal. The wait below
    // collects the ended child, so no zombie is left.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

}  // namespace quillary::test

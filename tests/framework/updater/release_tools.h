#pragma once
// Throwaway release material made at test run time with Debian's tools: minisign key pairs and
// signatures, an openssl test CA with a certificate for 127.0.0.1, and a python https server
// that serves a folder.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quillary::test {

// Runs a shell command; true when it exited 0. Its output goes to `log` when given.
bool run_shell(const std::string& command);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
std::string base64_of(const std::string& bytes);

struct MinisignPair {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string pubkey_base64() const { return base64_of(read_text(public_file)); }
};

// A key pair without a password in `dir`, named `name`.
MinisignPair make_minisign_pair(const std::filesystem::path& dir, const std::string& name);
// Signs `file` (prehashed, or legacy) and answers the signature file's text. Without a trusted
// comment, the one minisign writes itself: the signing time now and the file's name.
std::string minisign_sign(const MinisignPair& key, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment = "");

struct TestCa {
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};

// A CA and a server certificate for 127.0.0.1 and localhost signed by it, in `dir`.
TestCa make_test_ca(const std::filesystem::path& dir, const std::string& name);

// python3's http.server behind TLS, serving `root` on 127.0.0.1; "/redirect/<address>" answers
// 302 to that address. Stopped by the destructor.
class HttpsServer {
public:
    HttpsServer(const std::filesystem::path& root, const TestCa& ca);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    int port() const { return m_port; }
    std::string url(const std::string& path) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace quillary::test

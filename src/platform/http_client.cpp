/*
 * Sends JSON posts and streaming GETs through libcurl, blocking the calling thread until the
 * exchange ends. Each call builds its own easy handle, hangs callbacks and a stack-held state
 * object on it, runs the transfer and turns curl's outcome into a result or a fault. The post
 * collects the whole answer in memory through the header and body callbacks; the GET passes the
 * body on piece by piece and can stop it midway. An HTTP error status is not a failure in either:
 * the caller gets it as the status.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/text.h"
#include "platform/curl_global.h"

namespace quillary {
namespace {

// The client's functions, from libcurl once it is loaded (curl_global.h).
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_cleanup);
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_getinfo);
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_init);
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_perform);
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_setopt);
QUILLARY_LATE_FUNCTION(curl_library, curl_easy_strerror);
QUILLARY_LATE_FUNCTION(curl_library, curl_free);
QUILLARY_LATE_FUNCTION(curl_library, curl_slist_append);
QUILLARY_LATE_FUNCTION(curl_library, curl_slist_free_all);
QUILLARY_LATE_FUNCTION(curl_library, curl_url);
QUILLARY_LATE_FUNCTION(curl_library, curl_url_cleanup);
QUILLARY_LATE_FUNCTION(curl_library, curl_url_get);
QUILLARY_LATE_FUNCTION(curl_library, curl_url_set);
QUILLARY_LATE_FUNCTION(curl_library, curl_url_strerror);

// One deleter for three kinds of curl object; the pointer type picks the matching release
// function.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// What the header callback learns about the answers of one exchange (redirects included).
struct Exchange {
    // 0 until a status line has been read, and again when one holds no number.
    long status = 0;
    bool has_location = false;
    // Separates a failure before the final answer's head was complete from one while its body was
    // being read.
    bool final_head_done = false;
    std::optional<std::string> content_type;
    std::string body;
};

// Line ends are cut as well as blanks, because curl hands over header lines with their CRLF; the
// blank line that closes a head thus becomes empty.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// 300 and 304 are left out, so such an answer counts as final even when it carries a Location.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Curl calls this once for each header line, and the text is not null-terminated. Returning
// anything but the full size would abort the transfer, so lines that mean nothing here are
// accepted too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (a redirect or an interim 1xx came before it).
        ex->status = 0;
        ex->has_location = false;
        ex->final_head_done = false;
        ex->content_type.reset();
        // For "HTTP/1.1 404 Not Found" the first space is at 8, and the three characters from 9
        // give 404. The version's length does not matter: "HTTP/2 200" has its space at 6 and
        // gives 200.
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos)
            ex->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
        return size * count;
    }
    if (trim_ows(line).empty()) {
        // The blank line ends a head, but maybe not the last one: 100 is below 200 and a 302 with
        // Location leads to another answer, so both leave the flag unset. A 200, or a 302 without
        // Location, sets it.
        if (ex->status >= 200 && !(is_followed_redirect(ex->status) && ex->has_location)) ex->final_head_done = true;
        return size * count;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim_ows(line.substr(colon + 1));
        if (equals_ignoring_ascii_case(name, "content-type") && !ex->content_type)
            ex->content_type = std::string(value);
        if (equals_ignoring_ascii_case(name, "location")) ex->has_location = true;
    }
    return size * count;
}

// Pieces arrive in order and in sizes curl chooses, so they are appended. No cap applies to the
// size of the answer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * count);
    return size * count;
}

// curl's detailed message when it has one (it names the host, port or certificate), else the
// text of the code.
std::string describe(CURLcode code, const char* detail) {
    std::string d = detail ? detail : "";
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    return d.empty() ? curl_easy_strerror(code) : d;
}

Failure send_failure(std::string description) { return fail(Fault::SendFailed, std::move(description)); }

// A header value may not hold control characters: a token with a line break would otherwise
// add headers of its own to the request.
bool is_valid_header_value(std::string_view v) {
    for (char c : v) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast keeps UTF-8 text acceptable.
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
    }
    return true;
}

}  // namespace

Result<HttpAnswer> http_post_json(const std::string& url, std::string_view json_body,
                                  std::optional<std::string_view> bearer_token) {
    // A late-bound curl function ends the program when the library cannot be loaded, so this check
    // precedes the first such call and makes an ordinary failure of it.
    if (!init_curl_once()) return send_failure(curl_library().failure());

    // Only an absolute http or https address is an address; curl would otherwise guess a scheme
    // for "host/path" or read local files.
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    if (!parsed) return send_failure("out of memory");
    if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); uc != CURLUE_OK)
        return send_failure("invalid address \"" + url + "\": " + curl_url_strerror(uc));
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return send_failure("invalid address \"" + url + "\": no scheme");
    // The scheme string belongs to curl's allocator: it is copied first, then given back with
    // curl_free.
    std::string scheme_text = scheme;
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https")
        return send_failure("invalid address \"" + url + "\": unsupported scheme " + scheme_text);

    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return send_failure("could not create the HTTP client");
    CURL* h = handle.get();

    curl_slist* raw_headers = nullptr;
    raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
    // Without this curl holds back bodies over 1 KiB until the server says "100 Continue".
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    if (bearer_token) {
        if (!is_valid_header_value(*bearer_token)) {
            // The list has no owner until the unique_ptr below takes it, so this early return
            // frees it by hand.
            curl_slist_free_all(raw_headers);
            return send_failure("invalid header value for authorization");
        }
        raw_headers = curl_slist_append(raw_headers, ("authorization: Bearer " + std::string(*bearer_token)).c_str());
    }
    std::unique_ptr<curl_slist, CurlDeleter> headers(raw_headers);
    if (!headers) return send_failure("out of memory");

    Exchange ex;
    // Starts empty so that describe() falls back to the code's own text when curl writes no
    // detail.
    char error_text[CURL_ERROR_SIZE] = {0};
    // Hands over the address already parsed and checked above, so curl does not parse the text a
    // second time. The parsed object must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes, or a server could send the client to another
    // protocol.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // When following 301, 302 or 303 curl changes the post to a GET without the body; 307 and 308
    // send the body again.
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The length is given explicitly because a string_view need not end in a null byte. Curl does
    // not copy the body, so the caller's text must stay alive until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_body.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    CURLcode code = curl_easy_perform(h);
    // A refused connection gives SendFailed; a connection cut in the middle of a 200's body gives
    // ReadFailed, and the part already received is dropped.
    if (code != CURLE_OK)
        return fail(ex.final_head_done ? Fault::ReadFailed : Fault::SendFailed, describe(code, error_text));
    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.content_type = std::move(ex.content_type);
    answer.body = std::move(ex.body);
    return answer;
}

namespace {

// State of one GET, reached by the body callback through its user pointer. The options and sink
// are borrowed from the caller, which http_get keeps blocked for the whole transfer.
struct GetTransfer {
    const HttpGetOptions* options;
    const HttpSink* sink;
    CURL* curl;
    bool head_seen = false;
    bool ok_status = false;
    uint64_t received = 0;
    std::optional<std::string> refusal;  // why this side stopped the body
};

std::string too_large_text(uint64_t max_bytes) {
    return "the download is larger than " + std::to_string(max_bytes) + " bytes";
}

// The first piece stands for the arrival of the head: it settles the status, the announced length
// and the call of started. To stop the transfer the callback records a refusal and returns 0,
// which curl takes as a write error.
size_t on_get_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<GetTransfer*>(user);
    size_t n = size * count;
    if (!t->head_seen) {
        t->head_seen = true;
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        t->ok_status = status >= 200 && status < 300;
        if (t->ok_status) {
            // Stays negative when the server announces no length, as with a chunked answer;
            // started then receives nullopt.
            curl_off_t length = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // An announced length over the cap is refused before started or chunk is called, so
            // the sink hears nothing of that download.
            if (length >= 0 && t->options->max_bytes && uint64_t(length) > t->options->max_bytes) {
                t->refusal = too_large_text(t->options->max_bytes);
                return 0;
            }
            if (t->sink->started)
                t->sink->started(length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
        }
    }
    // The body of an error answer is not wanted.
    if (!t->ok_status) return n;
    // Counted before delivery, since the length may be unannounced. With a cap of 1000 and two
    // pieces of 600, the first is delivered and the second, making 1200, is refused; exactly 1000
    // passes.
    t->received += n;
    if (t->options->max_bytes && t->received > t->options->max_bytes) {
        t->refusal = too_large_text(t->options->max_bytes);
        return 0;
    }
    if (t->sink->chunk) {
        // The view points into curl's buffer and is valid only during this call; a sink that keeps
        // the bytes must copy them.
        Status s = t->sink->chunk(std::string_view(data, n));
        if (!s.ok()) {
            t->refusal = s.error();
            return 0;
        }
    }
    return n;
}

}  // namespace

Result<long> http_get(const std::string& url, const HttpGetOptions& options, const HttpSink& sink) {
    if (!init_curl_once()) return send_failure(curl_library().failure());
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return send_failure("the HTTP client could not be started");
    CURL* h = handle.get();
    GetTransfer transfer{&options, &sink, h};
    char error_text[CURL_ERROR_SIZE] = {0};
    // Used for the first address and for redirects alike, so https_only also stops a redirect down
    // to http.
    const char* protocols = options.https_only ? "https" : "http,https";

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to name the host being contacted.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (options.connect_timeout_seconds > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    // Gives up only on a stalled transfer: with 30, one that stays below 1 byte per second for 30
    // seconds. A slow but moving download has no overall time limit.
    if (options.stall_timeout_seconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds);
    }
    if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_get_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    // Looked at before the code, because a refusal also makes curl report a write error, which
    // would otherwise hide the real reason behind SendFailed.
    if (transfer.refusal) return fail(Fault::Refused, std::move(*transfer.refusal));
    if (code != CURLE_OK) return send_failure(describe(code, error_text));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // An empty 2xx body never reached the write callback; its head still counts.
    if (!transfer.head_seen && status >= 200 && status < 300 && sink.started) sink.started(uint64_t(0));
    return status;
}

}  // namespace quillary

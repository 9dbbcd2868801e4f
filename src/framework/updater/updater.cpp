#include "framework/updater/updater.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fs.h"
#include "framework/updater/https_fetch.h"
#include "framework/updater/minisign.h"
#include "framework/updater/package_install.h"

namespace quillary {

namespace {

const char* const kNoEndpointText = "no update endpoint is configured";
const char* const kUnknownUpdateText = "this update is no longer known; check for updates again";
const char* const kInstallRunningText = "an update is being installed already";

// Progress goes to the page in pieces of at least this size, not once per network read.
constexpr uint64_t kProgressStep = 64 * 1024;

bool test_switch_on(const EnvLookup& env) {
    const char* v = env(kUpdateTestSwitch);
    return v && std::strcmp(v, "1") == 0;
}

std::string env_text(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

UpdaterSettings read_updater_settings(const Json& plugin_settings, const SemVer& running,
                                      const std::filesystem::path& program, const EnvLookup& env) {
    UpdaterSettings out;
    out.running = running;
    out.target = program;
    if (plugin_settings.is_object()) {
        auto endpoints = plugin_settings.find("endpoints");
        if (endpoints != plugin_settings.end() && endpoints->is_array()) {
            for (const auto& e : *endpoints) {
                if (e.is_string()) out.endpoints.push_back(e.get<std::string>());
            }
        }
        auto pubkey = plugin_settings.find("pubkey");
        if (pubkey != plugin_settings.end() && pubkey->is_string()) out.pubkey = pubkey->get<std::string>();
    }
    if (test_switch_on(env)) {
        if (auto endpoint = env_text(env, "QUILLARY_UPDATE_ENDPOINT"); !endpoint.empty()) out.endpoints = {endpoint};
        if (auto key = env_text(env, "QUILLARY_UPDATE_PUBKEY"); !key.empty()) out.pubkey = key;
        out.ca_file = env_text(env, "QUILLARY_UPDATE_CA");
        if (auto target = env_text(env, "QUILLARY_UPDATE_TARGET"); !target.empty()) out.target = target;
    }
    out.running_signed_at = installed_signed_at(out.target).value_or(build_time());
    return out;
}

int64_t build_time() { return QUILLARY_BUILD_TIME; }

namespace {

// Beside the program, where the updater writes anyway: the folder is the program's own.
std::filesystem::path signed_at_path(const std::filesystem::path& program) {
    return program.parent_path() / ("." + program.filename().string() + ".signed-at");
}

Result<Json> program_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(system_text(errno));
    return Json::array({uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size)});
}

}  // namespace

// The kept time names the file it belongs to (device, inode, size), so that a program put in
// place by other means falls back to its own build time.
std::optional<int64_t> installed_signed_at(const std::filesystem::path& program) {
    auto text = read_file(signed_at_path(program));
    if (!text.ok()) return std::nullopt;
    auto kept = parse_json_strict(*text);
    auto identity = program_identity(program);
    if (!kept.ok() || !kept->is_object() || !identity.ok()) return std::nullopt;
    auto signed_at = kept->find("signed_at");
    auto file = kept->find("file");
    if (signed_at == kept->end() || !signed_at->is_number_integer() || file == kept->end() || *file != *identity)
        return std::nullopt;
    return signed_at->get<int64_t>();
}

Status keep_installed_signed_at(const std::filesystem::path& program, int64_t signed_at) {
    Json identity = TRY(program_identity(program));
    return write_file_atomic(signed_at_path(program), write_json(Json{{"signed_at", signed_at}, {"file", identity}}));
}

Json update_answer(const AvailableUpdate& update, const SemVer& running) {
    return Json{{"rid", update.rid},
                {"available", true},
                {"currentVersion", running.text()},
                {"version", update.version},
                {"date", update.date ? Json(*update.date) : Json(nullptr)},
                {"body", update.body},
                {"rawJson", update.raw}};
}

// A package whose signature verifies under the configured key and whose signing time is not
// after the program in place would be refused by the install, after its whole download. A
// signature that cannot be read or verified here tells no trustworthy time: the install names
// that fault itself.
bool Updater::signed_too_early(const ReleasePackage& package) {
    auto key = parse_minisign_key_base64(m_settings.pubkey);
    if (!key.ok()) return false;
    auto signature = parse_minisign_signature_base64(package.signature);
    if (!signature.ok() || !verify_trusted_comment(*key, *signature).ok()) return false;
    auto signed_at = signed_timestamp(*signature);
    std::lock_guard lock(m_mutex);
    return !signed_at || *signed_at <= m_running_signed_at;
}

Result<std::optional<AvailableUpdate>> Updater::check_endpoint(const std::string& url) {
    FetchOptions options;
    options.ca_file = m_settings.ca_file;
    options.max_bytes = kMaxManifestBytes;
    std::string body;
    FetchSink sink{nullptr, [&body](std::string_view piece) {
                       body.append(piece);
                       return Status();
                   }};
    auto fetched = TRY(https_get(url, options, sink));
    // "No update" may be said with an empty answer.
    if (fetched.status == 204) return std::optional<AvailableUpdate>();
    if (fetched.status < 200 || fetched.status >= 300)
        return fail("the update server answered " + std::to_string(fetched.status) + " for " + url);
    auto manifest = TRY(read_release_manifest(body));
    if (!is_newer_version(manifest.version, m_settings.running)) return std::optional<AvailableUpdate>();
    auto package = TRY(package_for(manifest, kUpdatePlatform, kUpdatePackageKind));
    if (signed_too_early(package)) {
        std::fprintf(stderr,
                     "[updater] version %s is not offered: its package was not signed after the running release\n",
                     manifest.version.text().c_str());
        return std::optional<AvailableUpdate>();
    }

    AvailableUpdate update;
    update.version = manifest.version.text();
    update.date = manifest.pub_date;
    update.body = manifest.notes;
    update.package = std::move(package);
    auto raw = parse_json_strict(body);
    update.raw = raw.ok() ? std::move(raw).value() : Json(nullptr);
    std::lock_guard lock(m_mutex);
    // The page checks again every few hours and on every focus; the same release keeps its
    // rid, so the kept updates grow only with the releases offered.
    for (const auto& [rid, known] : m_found) {
        if (known.version == update.version && known.package.url == update.package.url &&
            known.package.signature == update.package.signature) {
            update.rid = rid;
            m_found[rid] = update;
            return std::optional<AvailableUpdate>(std::move(update));
        }
    }
    update.rid = m_next_rid++;
    m_found[update.rid] = update;
    return std::optional<AvailableUpdate>(std::move(update));
}

Result<std::optional<AvailableUpdate>> Updater::check() {
    if (m_settings.endpoints.empty()) return fail(kNoEndpointText);
    std::string last_failure;
    for (const auto& url : m_settings.endpoints) {
        auto found = check_endpoint(url);
        if (found.ok()) return found;
        last_failure = found.error();
    }
    return fail(last_failure);
}

Status Updater::download_and_install(uint64_t rid, const std::function<void(const Json&)>& on_event) {
    AvailableUpdate update;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_found.find(rid);
        if (it == m_found.end()) return fail(kUnknownUpdateText);
        if (m_installing) return fail(kInstallRunningText);
        m_installing = true;
        update = it->second;
    }
    struct Done {
        Updater* self;
        ~Done() {
            std::lock_guard lock(self->m_mutex);
            self->m_installing = false;
        }
    } done{this};

    // The key and the signature are read before anything is downloaded: a release whose
    // signature cannot even be read is refused without touching the disk.
    auto key = parse_minisign_key_base64(m_settings.pubkey);
    if (!key.ok()) return fail("the updater's public key is not usable: " + key.error());
    auto signature = TRY(parse_minisign_signature_base64(update.package.signature));

    auto staged = TRY(StagedPackage::create(m_settings.target));
    FetchOptions options;
    options.ca_file = m_settings.ca_file;
    options.max_bytes = kMaxPackageBytes;
    uint64_t unreported = 0;
    auto report = [&] {
        if (unreported == 0) return;
        on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
        unreported = 0;
    };
    FetchSink sink{
        [&](std::optional<uint64_t> length) {
            on_event(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        },
        [&](std::string_view piece) -> Status {
            TRY_STATUS(staged.write(piece));
            unreported += piece.size();
            if (unreported >= kProgressStep) report();
            return Status();
        }};
    auto fetched = TRY(https_get(update.package.url, options, sink));
    if (fetched.status < 200 || fetched.status >= 300)
        return fail("the update server answered " + std::to_string(fetched.status) + " for " + update.package.url);
    report();
    on_event(Json{{"event", "Finished"}});

    TRY_STATUS(verify_minisign_file(*key, signature, staged.path()));
    // The manifest's version is not signed: only the signed time tells an older package, which
    // may hold faults fixed since, from a newer one.
    auto signed_at = signed_timestamp(signature);
    if (!signed_at) return fail(kNoSignedTimeText);
    int64_t running_signed_at = 0;
    {
        std::lock_guard lock(m_mutex);
        running_signed_at = m_running_signed_at;
    }
    if (*signed_at <= running_signed_at)
        return fail(std::string(kOlderPackageText) + " (signed at " + std::to_string(*signed_at) +
                    ", the running release at " + std::to_string(running_signed_at) + ")");
    TRY_STATUS(staged.install());
    // Without the kept time the next start would fall back to the new program's build time,
    // which is older than its signature: log, as the program is in place already.
    if (Status kept = keep_installed_signed_at(m_settings.target, *signed_at); !kept.ok())
        std::fprintf(stderr, "[updater] the signing time of the installed update could not be kept: %s\n",
                     kept.error().c_str());
    // An update found before this one was installed may be older than it: from now on it is
    // measured against the program now in place.
    std::lock_guard lock(m_mutex);
    m_running_signed_at = *signed_at;
    m_found.erase(rid);
    return Status();
}

}  // namespace quillary

#pragma once
// The update check and the signed install, without any window: the plugin commands of the page
// and the tests drive it alike.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/semver.h"
#include "core/json.h"
#include "core/result.h"
#include "framework/updater/release_manifest.h"

namespace quillary {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;            // Base64 text of a minisign public-key file
    std::string ca_file;           // empty: the system's trust store
    std::filesystem::path target;  // the program file an update replaces
    SemVer running;                // the version of the running program
    // When the running program's package was signed (seconds since the epoch): the time kept
    // beside the program at its install, or this build's own time before the first update.
    // A package signed no later than this is refused, whatever version its manifest names.
    int64_t running_signed_at = 0;
};

// This build's own time, seconds since the epoch.
int64_t build_time();

// The signing time kept beside `program` when an update installed it; nothing when none was
// kept or the file there is no longer the one installed.
std::optional<int64_t> installed_signed_at(const std::filesystem::path& program);
// Keeps the signing time of the package just installed as `program`.
Status keep_installed_signed_at(const std::filesystem::path& program, int64_t signed_at);

// The switch and the overrides with which a test points the updater at its own server: they
// take effect only while QUILLARY_UPDATE_TEST is "1", so a user's environment cannot move a
// release build to another update source by accident.
//   QUILLARY_UPDATE_ENDPOINT  the manifest address (replaces the configured endpoints)
//   QUILLARY_UPDATE_PUBKEY    the Base64 public-key text (replaces the configured key)
//   QUILLARY_UPDATE_CA        a CA file to trust instead of the system's store
//   QUILLARY_UPDATE_TARGET    the program file to replace instead of the running executable
inline constexpr const char* kUpdateTestSwitch = "QUILLARY_UPDATE_TEST";

using EnvLookup = std::function<const char*(const char*)>;

// The settings from the configuration's `updater` entry ({endpoints, pubkey}), the running
// version, program file and signing time, and the test overrides when the switch is on. A malformed entry
// leaves the endpoints empty: a check then fails with a clear text.
UpdaterSettings read_updater_settings(const Json& plugin_settings, const SemVer& running,
                                      const std::filesystem::path& program, const EnvLookup& env);

inline constexpr const char* kNoSignedTimeText = "the update's signature carries no signing time";
inline constexpr const char* kOlderPackageText =
    "the update package was not signed after the running release; an older package is not installed";

// Largest manifest and package the updater accepts.
inline constexpr uint64_t kMaxManifestBytes = 1 << 20;
inline constexpr uint64_t kMaxPackageBytes = uint64_t(1) << 30;

struct AvailableUpdate {
    uint64_t rid = 0;
    std::string version;
    std::optional<std::string> date;
    std::string body;
    ReleasePackage package;
    Json raw;  // the manifest as fetched
};

// The check's answer for the page: {rid, available, currentVersion, version, date, body, rawJson}.
Json update_answer(const AvailableUpdate& update, const SemVer& running);

class Updater {
public:
    explicit Updater(UpdaterSettings settings)
        : m_settings(std::move(settings)), m_running_signed_at(m_settings.running_signed_at) {}

    const UpdaterSettings& settings() const { return m_settings; }

    // Fetches the manifest (endpoints in order, the first that answers counts). No update when
    // the offered version is not strictly greater than the running one, when the package's
    // verified signature was not made after the running release (the install would refuse it),
    // or when the server answered 204. A found update is kept under its `rid` for
    // download_and_install.
    Result<std::optional<AvailableUpdate>> check();

    // Downloads the update found by `check`, reporting {event:"Started",data:{contentLength}},
    // {event:"Progress",data:{chunkLength}} and {event:"Finished"} through `on_event`, verifies
    // its signature against the configured key and only then puts it in place of the program.
    Status download_and_install(uint64_t rid, const std::function<void(const Json&)>& on_event);

private:
    Result<std::optional<AvailableUpdate>> check_endpoint(const std::string& url);
    bool signed_too_early(const ReleasePackage& package);

    UpdaterSettings m_settings;
    // The signing time of the program in place: the running release's, then that of each
    // package installed over it. Guarded by m_mutex.
    int64_t m_running_signed_at;
    std::mutex m_mutex;
    std::map<uint64_t, AvailableUpdate> m_found;
    uint64_t m_next_rid = 1;
    bool m_installing = false;
};

}  // namespace quillary

// Reading the release manifest, choosing this build's package, and which versions count as an
// update; the settings and their test overrides.

#include <gtest/gtest.h>

#include <map>

#include "config/updater_settings.h"
#include "framework/updater/minisign.h"
#include "framework/updater/release_manifest.h"
#include "framework/updater/updater.h"

using namespace quillary;

namespace {

// Returns a default version when the text does not parse, having recorded the failure. A fatal
// assertion cannot be used here, because it needs a function that returns void.
SemVer v(const char* text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : SemVer{};
}

// A complete package entry, for the rows whose fault or point lies elsewhere in the manifest.
const char* const kEntry = R"({"url":"https://h/p","signature":"c2ln"})";

}  // namespace

TEST(ReleaseManifest, ReadsItsMembersOrSaysWhatIsWrong) {
    struct Case {
        std::string text;
        // The start of the expected message. What follows it, such as the parser's own detail, is
        // not compared.
        std::string error;  // empty: reads
    };
    // Closes the platforms object but not the manifest around it, so the rows that use it add the
    // last brace themselves.
    std::string platforms = std::string(R"("platforms":{"linux-x86_64":)") + kEntry + "}";
    // The first four rows must read. They show that notes and pub_date may be absent, that notes
    // may be null, that a leading v is accepted, and that a single package at the top level can
    // replace platforms. The later rows each break one thing; an empty url counts as a missing
    // one.
    std::vector<Case> cases = {
        {R"({"version":"0.3.0","notes":"n","pub_date":"2026-01-02T03:04:05Z",)" + platforms + "}", ""},
        {R"({"version":"v0.3.0",)" + platforms + "}", ""},
        {R"({"version":"0.3.0","url":"https://h/p","signature":"c2ln"})", ""},
        {R"({"version":"0.3.0","notes":null,)" + platforms + "}", ""},
        {"[1]", "the release manifest is not a JSON object"},
        {"{", "the release manifest is not valid JSON"},
        {"{" + platforms + "}", "the release manifest has no `version`"},
        {R"({"version":3,)" + platforms + "}", "the release manifest has a `version` that is not a text"},
        {R"({"version":"0.3",)" + platforms + "}",
         "the release manifest has a `version` that is not a semantic version: 0.3"},
        {R"({"version":"0.3.0","notes":["x"],)" + platforms + "}",
         "the release manifest has a `notes` that is not a text"},
        {R"({"version":"0.3.0"})", "the release manifest names no package"},
        {R"({"version":"0.3.0","platforms":[]})", "the release manifest has `platforms` that is not an object"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
         "the release manifest has a package without a `signature` (platform linux-x86_64)"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"signature":"c2ln","url":""}}})",
         "the release manifest has a package without a `url` (platform linux-x86_64)"},
        {R"({"version":"0.3.0","platforms":{"linux-x86_64":"x"}})",
         "the release manifest has a package entry that is not an object (platform linux-x86_64)"},
    };
    for (const auto& c : cases) {
        auto m = read_release_manifest(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(m.ok()) << c.text << ": " << m.error();
            // The version is compared in its parsed form, so v0.3.0 must have lost its v.
            EXPECT_EQ(m->version.text(), "0.3.0") << c.text;
        } else {
            ASSERT_FALSE(m.ok()) << c.text;
            // If the actual message is shorter than the expected start, substr gives the whole of
            // it and the comparison fails as it should.
            EXPECT_EQ(m.error().substr(0, c.error.size()), c.error) << c.text;
        }
    }
    // Relies on the first row being the one with notes and a date, so a row put before it would
    // break the checks below. The loop has already shown that this text reads, so the result is
    // used without another check.
    auto full = read_release_manifest(cases[0].text);
    EXPECT_EQ(full->notes, "n");
    EXPECT_EQ(full->pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(full->platforms.at("linux-x86_64").url, "https://h/p");
}

TEST(ReleaseManifest, PrefersThePackageOfThisKindThenThePlainPlatform) {
    struct Case {
        std::string platforms;  // the members of "platforms"
        // Adds a url and signature beside platforms, to show when that package is chosen.
        bool single;            // a package at the top level as well
        std::string url;        // chosen; empty: none
    };
    // Gives each package an address of its own, so the url alone tells which entry was picked.
    auto entry = [](const char* url) { return std::string(R"({"url":")") + url + R"(","signature":"c2ln"})"; };
    std::vector<Case> cases = {
        {R"("linux-x86_64-bin":)" + entry("https://kind") + R"(,"linux-x86_64":)" + entry("https://plain"), false,
         "https://kind"},
        {R"("linux-x86_64":)" + entry("https://plain") + R"(,"linux-x86_64-appimage":)" + entry("https://other"), false,
         "https://plain"},
        {R"("windows-x86_64":)" + entry("https://win") + R"(,"linux-aarch64":)" + entry("https://arm"), false, ""},
        {R"("windows-x86_64":)" + entry("https://win"), true, "https://top"},
        {R"("Linux-x86_64":)" + entry("https://case"), false, ""},
    };
    for (const auto& c : cases) {
        // The brace added here closes platforms. The manifest stays open so that the top-level
        // package can still be appended before the final brace.
        std::string text = R"({"version":"1.0.0","platforms":{)" + c.platforms + "}";
        if (c.single) text += R"(,"url":"https://top","signature":"c2ln")";
        text += "}";
        auto m = read_release_manifest(text);
        ASSERT_TRUE(m.ok()) << text << ": " << m.error();
        // A manifest without a package for this build still reads well. The failure comes from
        // this choice, and its message names both keys that were tried.
        auto p = package_for(*m, kUpdatePlatform, kUpdatePackageKind);
        if (c.url.empty()) {
            ASSERT_FALSE(p.ok()) << text;
            EXPECT_EQ(p.error(), "the release manifest has no package for linux-x86_64 (looked for "
                                 "linux-x86_64-bin and linux-x86_64)");
        } else {
            ASSERT_TRUE(p.ok()) << text << ": " << p.error();
            EXPECT_EQ(p->url, c.url) << text;
        }
    }
}

TEST(ReleaseManifest, OnlyAStrictlyGreaterVersionIsAnUpdate) {
    struct Case {
        const char* offered;
        const char* running;
        bool newer;
    };
    // Equal versions are not an update, and neither are lower ones. In 0.10.0 against 0.9.99 the
    // second number decides, 10 over 9, where a comparison as text would put 9 first. A
    // pre-release ranks below its release, so 0.2.13-rc.1 is no update for 0.2.13 but
    // 0.2.14-beta.1 is.
    const Case cases[] = {
        {"0.2.14", "0.2.13", true},
        {"0.2.13", "0.2.13", false},
        {"0.2.12", "0.2.13", false},
        {"0.10.0", "0.9.99", true},  // numbers, not texts
        {"1.0.0", "0.99.99", true},
        {"0.2.13-rc.1", "0.2.13", false},  // a pre-release comes before its release
        {"0.2.13", "0.2.13-rc.1", true},
        {"0.2.14-beta.1", "0.2.13", true},
        {"1.0.0-alpha.1", "1.0.0-alpha", true},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // text identifiers after numeric ones
        {"1.0.0-beta.11", "1.0.0-beta.2", true},
        {"1.0.0-rc.1", "1.0.0-beta.11", true},
        {"0.2.13+build.7", "0.2.13", false},  // build data does not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(v(c.offered), v(c.running)), c.newer) << c.offered << " vs " << c.running;
    }
}

TEST(UpdaterSettings, ComeFromTheConfigurationAndTheTestOverridesOnlyWithTheSwitch) {
    Json config = updater_plugin_settings();
    ASSERT_EQ(config.size(), 2u);
    std::string endpoint = config["endpoints"][0];
    // The length and both ends pin the address without spelling it out, so a change to the
    // configured endpoint has to be matched here.
    EXPECT_EQ(endpoint.size(), 62u);
    EXPECT_EQ(endpoint.substr(0, 8), "https://");
    EXPECT_EQ(endpoint.substr(endpoint.size() - 22), "/downloads/latest.json");
    // The configured key is a real minisign public key.
    auto key = parse_minisign_key_base64(config["pubkey"].get<std::string>());
    // Parsing proves the key is well formed, which the length check below could not do alone.
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(config["pubkey"].get<std::string>().size(), 152u);

    std::map<std::string, std::string> env = {{"QUILLARY_UPDATE_ENDPOINT", "https://127.0.0.1:9/latest.json"},
                                              {"QUILLARY_UPDATE_PUBKEY", "other"},
                                              {"QUILLARY_UPDATE_CA", "/ca.pem"},
                                              {"QUILLARY_UPDATE_TARGET", "/tmp/program"}};
    // Works like getenv, with a null pointer for an absent name. It holds the map by reference, so
    // the switch set later is seen without building a new lookup. A returned pointer is good until
    // that entry changes.
    auto lookup = [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    // The empty text leaves the switch out of the map altogether. It has to come first, because a
    // value set by one round stays for the next. The other two show that being set is not enough,
    // and that yes does not count as on.
    for (const char* on : {"", "0", "yes"}) {
        if (*on) env[kUpdateTestSwitch] = on;
        auto s = read_updater_settings(config, v("0.2.13"), "/usr/bin/quillary", lookup);
        // The four override variables are present in every round, so getting the configured values
        // back shows that they are ignored as a group.
        EXPECT_EQ(s.endpoints, std::vector<std::string>{endpoint}) << on;
        EXPECT_EQ(s.pubkey, config["pubkey"]) << on;
        EXPECT_EQ(s.ca_file, "") << on;
        EXPECT_EQ(s.target, "/usr/bin/quillary") << on;
    }
    // The exact text 1 turns the overrides on, and all four then take effect together.
    env[kUpdateTestSwitch] = "1";
    auto s = read_updater_settings(config, v("0.2.13"), "/usr/bin/quillary", lookup);
    EXPECT_EQ(s.endpoints, std::vector<std::string>{"https://127.0.0.1:9/latest.json"});
    EXPECT_EQ(s.pubkey, "other");
    EXPECT_EQ(s.ca_file, "/ca.pem");
    EXPECT_EQ(s.target, "/tmp/program");
    // The running version has no override: it stays the one passed in, even with the switch on.
    EXPECT_EQ(s.running.text(), "0.2.13");
}

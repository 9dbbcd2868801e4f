/*
 * Parses version strings strictly and orders them. Parsing peels the text from the right, first
 * the build part, then the pre-release, and what remains must be three numbers; any bad piece
 * fails the whole parse with a message quoting the input. Comparison relies on what parsing
 * guarantees, above all that numeric identifiers have no leading zeros.
 */
#include "config/semver.h"

namespace quillary {
namespace {

// Empty input is false, so a missing number as in "1..2" is rejected by the callers.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<uint64_t> number(std::string_view s, std::string_view what, std::string_view whole) {
    if (!all_digits(s))
        return fail("invalid version \"" + std::string(whole) + "\": " + std::string(what) + " is not a number");
    if (s.size() > 1 && s[0] == '0')
        return fail("invalid version \"" + std::string(whole) + "\": " + std::string(what) + " has a leading zero");
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, while twenty could
    // overflow the loop below.
    if (s.size() > 19)
        return fail("invalid version \"" + std::string(whole) + "\": " + std::string(what) + " is too large");
    uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
}

// Keeps empty pieces, so "a..b" gives "a", "" and "b" and the callers can reject the gap. The
// pieces are views into the input.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace

// Rebuilds the form parse_semver accepts, for example "1.2.0-rc.1+b5".
std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // The build part must go first because it may itself contain "-": in "1.0.0+a-b" that dash
    // starts no pre-release.
    auto plus = rest.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!identifier_chars(part)) return fail("invalid version \"" + std::string(text) + "\": bad build part");
        }
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    auto dash = rest.find('-');
    if (dash != std::string_view::npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            if (!identifier_chars(part))
                return fail("invalid version \"" + std::string(text) + "\": bad pre-release part");
            // "0" and "0a" pass, "01" does not.
            if (all_digits(part) && part.size() > 1 && part[0] == '0')
                return fail("invalid version \"" + std::string(text) + "\": pre-release number has a leading zero");
            v.pre.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3) return fail("invalid version \"" + std::string(text) + "\": expected major.minor.patch");
    v.major = TRY(number(core[0], "major", text));
    v.minor = TRY(number(core[1], "minor", text));
    v.patch = TRY(number(core[2], "patch", text));
    return v;
}

// The build part is not looked at, so versions that differ only there compare equal.
int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // If just one side has a pre-release, the side without it is greater: 1.0.0 comes after
    // 1.0.0-rc.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto &x = a.pre[i], &y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer number is the larger, so "9" sorts before "10".
            // Comparing as text also avoids overflow, as pre-release numbers have no length limit.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
        } else if (x != y) {
            // Plain byte order, in which upper-case letters come before lower-case ones.
            return x < y ? -1 : 1;
        }
    }
    // All shared identifiers were equal, so the shorter list sorts first: "alpha" before
    // "alpha.1".
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace quillary

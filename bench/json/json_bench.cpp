// The strict reader against nlohmann::json::parse on the same block document of about 1 MB,
// the shape the editor stores in a note: nested blocks with props, styled text runs, links and
// children. Prints the ratio of nlohmann's time to ours (1.0 or more: ours is no slower).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <time.h>
#include <unistd.h>

#include "core/json.h"

namespace {

using quillary::Json;

// A small linear congruential generator with a fixed starting state: a fresh Random repeats the
// same sequence, so one build makes the same document on every run. The unsigned arithmetic wraps
// at 64 bits by design.
struct Random {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the result is taken from
        // the top. A shift by 33 leaves 31 bits: next() stays below 2^31.
        return static_cast<uint32_t>(state >> 33);
    }
    // n must not be zero. below(3) gives 0, 1 or 2, so a test such as below(3) == 0 holds about
    // one time in three.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Besides plain ASCII, the list holds multi-byte UTF-8 and characters that JSON must escape (tab,
// newline, backslash, quote), so the readers and writers meet escapes and non-ASCII text all
// through the document.
const char* const kWords[] = {"meeting",     "budget",      "Q3",       "roadmap", "follow-up", "client", "café",
                              "naïve",       "résumé",      "deadline", "💡",       "“quoted”",  "a/b",    "tab\there",
                              "line\nbreak", "back\\slash", "\"said\"", "über",    "日本語",    "metrics"};

std::string sentence(Random& rng) {
    std::string s;
    // 3 to 14 words.
    int n = 3 + static_cast<int>(rng.below(12));
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng.below(sizeof kWords / sizeof kWords[0])];
    }
    return s;
}

std::string block_id(Random& rng) {
    // The widths add up to 36 characters (8-4-4-4-12 with four dashes), so the id and its
    // terminator fit in 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-a%03x-%08x%04x", rng.next(), rng.below(65536), rng.below(4096),
                  rng.below(4096), rng.next(), rng.below(65536));
    return buf;
}

// One to four runs, about one in six a link that wraps its own text run. The explicit Json::array
// keeps a link's single run inside an array, the shape a reader of the note would walk.
Json inline_content(Random& rng) {
    Json content = Json::array();
    int runs = 1 + static_cast<int>(rng.below(4));
    for (int i = 0; i < runs; ++i) {
        Json styles = Json::object();
        if (rng.below(3) == 0) styles["bold"] = true;
        if (rng.below(4) == 0) styles["italic"] = true;
        if (rng.below(8) == 0) styles["textColor"] = "red";
        if (rng.below(6) == 0) {
            content.push_back(
                {{"type", "link"},
                 {"href", "https://example.org/notes/" + std::to_string(rng.below(100000))},
                 {"content", Json::array({{{"type", "text"}, {"text", sentence(rng)}, {"styles", styles}}})}});
        } else {
            content.push_back({{"type", "text"}, {"text", sentence(rng)}, {"styles", styles}});
        }
    }
    return content;
}

Json block(Random& rng, int depth) {
    static const char* const kTypes[] = {"paragraph", "heading", "bulletListItem", "numberedListItem", "checkListItem"};
    std::string type = kTypes[rng.below(5)];
    Json props = {{"textColor", "default"}, {"backgroundColor", "default"}, {"textAlignment", "left"}};
    if (type == "heading") props["level"] = 1 + rng.below(3);
    if (type == "checkListItem") props["checked"] = rng.below(2) == 0;
    Json children = Json::array();
    // Blocks start at depth 0 and only depths below 4 may have children, so nesting stops at five
    // levels. A third of the blocks there get 1 to 3 children, two thirds of a child on average,
    // so a top-level block brings about 1 + 0.67 + 0.44 + 0.30 + 0.20 = 2.6 blocks.
    if (depth < 4 && rng.below(3) == 0) {
        int n = 1 + static_cast<int>(rng.below(3));
        for (int i = 0; i < n; ++i) children.push_back(block(rng, depth + 1));
    }
    return {{"id", block_id(rng)},
            {"type", type},
            {"props", props},
            {"content", inline_content(rng)},
            {"children", children}};
}

// Built on the first call and shared by every benchmark afterwards, so all of them work on the
// same bytes.
const std::string& document() {
    static const std::string text = [] {
        Random rng;
        Json blocks = Json::array();
        std::string out;
        // Each round serializes the whole array again to learn its true size, hence 50 blocks at a
        // time. The text ends at the first round that reaches 1,000,000 bytes, so it is somewhat
        // larger than that.
        while (out.size() < 1'000'000) {
            for (int i = 0; i < 50; ++i) blocks.push_back(block(rng, 0));
            out = blocks.dump();
        }
        return out;
    }();
    return text;
}

// Stays 0 when a filter leaves BM_SideBySide out, which main takes as nothing to report. The
// library may call the benchmark several times with growing iteration counts; the last call's
// value remains.
double side_by_side_ratio = 0;

void BM_StrictReader(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The result is destroyed inside the loop, so freeing the tree is part of the time, as it
        // is in BM_NlohmannParse.
        auto r = quillary::parse_json_strict(text);
        if (!r.ok()) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StrictReader)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        Json v = Json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Both readers in turn on every iteration, so that a change in the machine's load touches both
// alike; the ratio of their summed CPU times is the figure the goal is about.
void BM_SideBySide(benchmark::State& state) {
    const std::string& text = document();
    double ours = 0;
    double theirs = 0;
    auto cpu_now = [] {
        timespec ts{};
        // The CPU time of the whole process, which leaves out the time spent waiting while other
        // programs run.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    for (auto _ : state) {
        // The inner scopes destroy each tree before the next clock reading, so each reader pays
        // for freeing what it built. Without them both trees would be freed after t2 and neither
        // sum would include it.
        double t0 = cpu_now();
        {
            auto r = quillary::parse_json_strict(text);
            benchmark::DoNotOptimize(r);
        }
        double t1 = cpu_now();
        {
            Json v = Json::parse(text);
            benchmark::DoNotOptimize(v);
        }
        double t2 = cpu_now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    // Sums are divided, not averaged per iteration: 6 ms for nlohmann against 4 ms for ours gives
    // 1.5.
    state.counters["ratio"] = theirs / ours;
    side_by_side_ratio = theirs / ours;
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_CompactWriter(benchmark::State& state) {
    // Parsed once before the loop, so only the writing is timed.
    Json value = *quillary::parse_json_strict(document());
    for (auto _ : state) {
        std::string s = quillary::write_json(value);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_CompactWriter)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    Json value = Json::parse(document());
    for (auto _ : state) {
        std::string s = value.dump();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// Prints the usual console table and also keeps each benchmark's CPU time, from which main forms
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Aggregates such as means are passed over. The key is the bare function name, since
            // the full name also carries settings such as the minimum time and main's lookups
            // would miss it. With repetitions the last one is kept.
            if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // This first call builds the document before any benchmark starts, so its making is never
    // timed.
    std::printf("document: %zu bytes\n", document().size());
    // Colour codes only go to a terminal; redirected output stays plain text.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (side_by_side_ratio > 0) {
        std::printf("reader ratio, side by side (nlohmann::json::parse CPU time / parse_json_strict CPU time): "
                    "%.2f (goal >= 1.0: %s)\n",
                    side_by_side_ratio, side_by_side_ratio >= 1.0 ? "met" : "NOT met");
    }
    // A filter may have left out either benchmark. The count checks come first because operator[]
    // would insert a missing name with time 0 and spoil the division. Both times are in
    // milliseconds, so their ratio has no unit.
    if (t.count("BM_StrictReader") && t.count("BM_NlohmannParse")) {
        std::printf("reader ratio, separate runs: %.2f\n", t["BM_NlohmannParse"] / t["BM_StrictReader"]);
    }
    if (t.count("BM_CompactWriter") && t.count("BM_NlohmannDump")) {
        std::printf("writer ratio (nlohmann dump time / write_json time): %.2f\n",
                    t["BM_NlohmannDump"] / t["BM_CompactWriter"]);
    }
    benchmark::Shutdown();
    return 0;
}

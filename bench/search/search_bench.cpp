// Note search and the notes corpus on the synthetic notebooks of the notebook benchmark (1,000,
// 10,000 and 50,000 notes of about 1,500 words), side by side with ripgrep over the same folder.
//
// Every comparison is like for like and interleaved in one run (see support/side_by_side.h):
//   cold search_notes (nothing cached) / `rg -i -F -l WORD notes/` on every core   <= 3.0
//   the same with this process and rg kept to 2 cores (`rg -j2`)                   <= 3.0
//   repeated search_notes (nothing changed) / rg on every core, at 50k             <= 0.5
//   peak memory of quillary-host over a cold search / the notebook's bytes, at 50k  <= 0.6
// and, beside them, a fresh quillary-host's first search against rg at all cores and at 2.
// for a truly rare word (planted in 0.5% of the notes, so every note is read to its end) and a
// common one (in every note, found early). The OS file cache is warm for both sides.
//
// QUILLARY_BENCH_SIZES (e.g. "1000,10000") chooses the notebook sizes; the notebooks are made
// under the temporary folder and removed at the end (QUILLARY_BENCH_KEEP keeps them;
// QUILLARY_BENCH_DIR names a folder whose notebooks are kept and used again by later runs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/clock.h"
#include "notebook/note_commands.h"
#include "notebook/note_store.h"
#include "notebook/notebook_generator.h"
#include "notebook/notes_context.h"
#include "notebook/space_commands.h"
#include "support/ratio_reporter.h"
#include "support/ripgrep_pairs.h"
#include "support/side_by_side.h"

namespace fs = std::filesystem;
using namespace quillary;

namespace {

fs::path g_base;
const std::string g_common = "budget";
const std::string g_rare = bench::kRareWord;
const char* const kQuestion = "What did we agree about the website launch budget and its timeline?";

bench::GeneratedNotebook& notebook(size_t notes) { return bench::generated_notebook(g_base, notes); }

size_t hits_of(const std::string& word) {
    auto r = search_notes(word);
    return r.ok() ? r->size() : 0;
}

void BM_NotesContext(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    (void)notes_context(kQuestion, std::nullopt, false);
    for (auto _ : state) {
        auto context = notes_context(kQuestion, std::nullopt, false);
        benchmark::DoNotOptimize(context);
    }
}

void BM_SearchRepeated(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    const std::string& word = state.range(1) ? g_common : g_rare;
    (void)search_notes(word);
    for (auto _ : state) {
        auto r = search_notes(word);
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_NotesContext)->Arg(1000)->Arg(10000)->ArgName("notes")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchRepeated)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"notes", "common"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// quillary-host, built beside this program's folder.
fs::path host_program() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "quillary-host";
}

// A fresh quillary-host on the notebook, asked for one search (its first, so every note is
// read).
struct HostSearch {
    std::vector<std::string> env_store;
    std::vector<char*> env;
    std::string line;
    HostSearch(const bench::GeneratedNotebook& nb, const std::string& word)
        : env_store{"APPDATA=" + nb.appdata.string(), "HOME=" + nb.appdata.string(), "PATH=/usr/bin:/bin"},
          line("{\"id\":1,\"cmd\":\"search_notes\",\"args\":{\"query\":\"" + word + "\"}}\n") {
        for (auto& e : env_store) env.push_back(e.data());
        env.push_back(nullptr);
    }
    // Its peak resident memory once it has answered, in kB; 0 when it could not be run.
    long peak_kb() { return bench::peak_kb_after_answers({host_program().string()}, line, 1, env.data()); }
    void run() { bench::run_program({host_program().string()}, line, env.data()); }
};

void compare(size_t notes, int rounds) {
    bench::GeneratedNotebook& nb = notebook(notes);
    int cores = bench::usable_cores();
    double bytes = static_cast<double>(bench::folder_bytes(nb.notes));
    std::printf("\n== %zu notes, %.0f MB of note files, %d cores ==\n", notes, bytes / 1e6, cores);
    for (const std::string* word : {&g_rare, &g_common}) {
        const char* kind = word == &g_rare ? "rare" : "common";
        size_t hits = hits_of(*word);
        std::printf("%s word \"%s\": in %zu notes (%.1f%%)\n", kind, word->c_str(), hits, 100.0 * hits / notes);
        auto cold = [&] {
            clear_note_cache();
            benchmark::DoNotOptimize(search_notes(*word));
        };
        auto rg_all = [&] { bench::ripgrep(*word, nb.notes, cores); };
        auto warm = [&] { benchmark::DoNotOptimize(search_notes(*word)); };

        bench::cold_against_ripgrep(std::to_string(notes) + " notes, " + kind + " word: cold search", rounds, cold,
                                    *word, nb.notes, 3.0);
        warm();
        bench::PairTimes w = bench::interleaved(rounds, warm, rg_all);
        std::printf("  repeated search %.4f s | rg -j%d %.3f s\n", w.a, cores, w.b);
        bench::print_ratio("  " + std::to_string(notes) + " notes, " + kind + " word: repeated search / rg -j" +
                               std::to_string(cores),
                           w.a, w.b, notes >= 50000 ? 0.5 : 1.0);
    }
    // The search a user waits for after a start: a fresh process, whose heap must first be
    // taken from the system, the cost that a search in this warmed-up process does not pay.
    HostSearch host(nb, g_rare);
    bench::cold_against_ripgrep(
        std::to_string(notes) + " notes, rare word: first search of a fresh quillary-host", rounds, [&] { host.run(); },
        g_rare, nb.notes, 3.0);
    long peak = host.peak_kb();
    if (peak > 0)
        bench::print_ratio("  " + std::to_string(notes) + " notes: quillary-host peak memory over a cold search (" +
                               std::to_string(peak / 1024) + " MB) / note files",
                           peak * 1024.0, bytes, 0.6);
    clear_note_cache();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::BenchFolder folder;
    if (folder.path().empty()) return 1;
    g_base = folder.path();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* n : {"1000", "10000"}) {
        for (int common : {0, 1}) {
            std::string label = std::string(n) + " notes: notes_context / repeated search of a " +
                                (common ? "common" : "rare") + " word";
            bench::print_ratio(label, reporter.time_of(std::string("BM_NotesContext/notes:") + n + "/real_time"),
                               reporter.time_of(std::string("BM_SearchRepeated/notes:") + n +
                                                "/common:" + std::to_string(common) + "/real_time"),
                               1.0);
        }
    }
    for (size_t notes : bench::notebook_sizes()) compare(notes, notes >= 50000 ? 3 : 5);
    benchmark::Shutdown();
    return 0;
}

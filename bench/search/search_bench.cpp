// Note search and the notes corpus on the synthetic notebooks of the notebook benchmark (1,000,
// 10,000 and 50,000 notes of about 1,500 words, of both kinds: the editor's many short blocks,
// and text-heavy notes of long paragraphs), side by side with ripgrep over the same folder.
//
// "First" is what a user waits for after a start: a freshly started quillary-host, timed from
// its start to its answer line (it reads the files, parsing only those that may hold the word;
// the second search of a process makes and keeps the texts that the repeated ones use). Every comparison is interleaved
// in one run (see support/side_by_side.h); goals printed at the end of each notebook:
//   first search_notes of a fresh host / `rg -i -F -l WORD notes/` on every core    <= 2.0
//   the same with the host and rg kept to 2 cores (`rg -j2`)                        <= 2.0
//   repeated search_notes (nothing changed) / rg on every core, at 50k              <= 0.5
//   peak memory of quillary-host over its first search / the notebook's bytes       <= 0.6
//   the same over its first two searches (the second keeps texts, up to a budget)    <= 0.6
//   peak memory with 49 ask_notes in flight / with one                              <= 2.0
//   load_note while they are in flight: p99                                          <= 10 ms
// for a truly rare word (planted in 0.5% of the notes, so every note is read to its end) and a
// common one (in every note, found early). The OS file cache is warm for both sides.
//
// QUILLARY_BENCH_SIZES (e.g. "1000,10000") chooses the notebook sizes; the notebooks are made
// under the temporary folder and removed at the end (QUILLARY_BENCH_KEEP keeps them;
// QUILLARY_BENCH_DIR names a folder whose notebooks are kept and used again by later runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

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

bench::GeneratedNotebook& notebook(size_t notes, bench::NotebookKind kind = bench::NotebookKind::Blocks) {
    return bench::generated_notebook(g_base, notes, kind);
}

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
    (void)search_notes_answer(word);
    for (auto _ : state) {
        auto r = search_notes_answer(word);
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

// 49 questions asked at once of a fresh quillary-host (signed out, so each builds its corpus and
// is then answered at once), with a load_note every 5 ms while they are in flight: the host's
// peak memory beside one question's, and how long the page waits for a note meanwhile.
void questions_in_flight(const bench::GeneratedNotebook& nb) {
    constexpr int kQuestions = 49;
    const std::string ask = "{\"query\":\"" + std::string(kQuestion) + "\"}";
    bench::FreshHost one(nb.appdata, bench::request_line(1, "ask_notes", ask));
    long one_kb = one.run().peak_kb;
    std::string lines;
    for (int i = 1; i <= kQuestions; ++i) lines += bench::request_line(i, "ask_notes", ask);
    bench::FreshHost many(nb.appdata, lines);
    std::mutex mutex;
    std::vector<double> sent;  // when each load_note went, by its number
    std::vector<double> waits;
    std::atomic<int> answered{0};
    double first = 0;
    auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // As many answers as come: the last question's answer ends the run.
    auto run = many.run(
        std::numeric_limits<size_t>::max(),
        [&](const std::string& line, double) {
            int id = std::atoi(line.c_str() + 6);
            if (id <= kQuestions) {
                if (answered.load() == 0) first = since();
                return answered.fetch_add(1) + 1 == kQuestions;
            }
            std::lock_guard lock(mutex);
            waits.push_back(since() - sent[static_cast<size_t>(id - 1000)]);
            return false;
        },
        [&](int fd) {
            for (int k = 0; answered.load() < kQuestions; ++k) {
                std::string line = bench::request_line(1000 + k, "load_note",
                                                       "{\"id\":\"" + nb.ids[(k * 7919) % nb.ids.size()] + "\"}");
                {
                    std::lock_guard lock(mutex);
                    sent.push_back(since());
                }
                if (write(fd, line.data(), line.size()) < 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    std::lock_guard lock(mutex);
    std::vector<double> w = waits;
    std::sort(w.begin(), w.end());
    auto at = [&](double q) { return w.empty() ? 0.0 : w[std::min(w.size() - 1, static_cast<size_t>(q * w.size()))]; };
    std::printf("  %d questions at once: first answered after %.2f s, the last after %.2f s; %zu load_note meanwhile\n",
                kQuestions, first, run.seconds, w.size());
    bench::print_ratio("  peak memory with " + std::to_string(kQuestions) + " questions in flight (" +
                           std::to_string(run.peak_kb / 1024) + " MB) / with one (" + std::to_string(one_kb / 1024) +
                           " MB)",
                       static_cast<double>(run.peak_kb), static_cast<double>(one_kb), 2.0);
    std::printf(
        "  load_note meanwhile: p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, longest %.1f ms (goal p99 <= 10 ms: %s)\n",
        at(0.5) * 1e3, at(0.9) * 1e3, at(0.99) * 1e3, w.empty() ? 0.0 : w.back() * 1e3,
        at(0.99) <= 0.010 ? "met" : "missed");
}

void compare(size_t notes, bench::NotebookKind kind, int rounds) {
    bench::GeneratedNotebook& nb = notebook(notes, kind);
    int cores = bench::usable_cores();
    double bytes = static_cast<double>(bench::folder_bytes(nb.notes));
    std::printf("\n== %zu %s notes, %.0f MB of note files (%.0f%% text), %d cores ==\n", notes, bench::kind_name(kind),
                bytes / 1e6, 100.0 * bench::text_share(nb), cores);
    const std::string label = std::to_string(notes) + " " + bench::kind_name(kind) + " notes, ";
    for (const std::string* word : {&g_rare, &g_common}) {
        const char* what = word == &g_rare ? "rare" : "common";
        size_t hits = hits_of(*word);
        std::printf("%s word \"%s\": in %zu notes (%.1f%%)\n", what, word->c_str(), hits, 100.0 * hits / notes);
        // The search a user waits for after a start: a fresh process, from its start to the answer.
        bench::FreshHost host(nb.appdata, bench::request_line(1, "search_notes", "{\"query\":\"" + *word + "\"}"));
        bench::cold_against_ripgrep(
            label + what + " word: first search of a fresh quillary-host", rounds, [&] { host.run(); }, *word, nb.notes,
            2.0);
        auto warm = [&] { benchmark::DoNotOptimize(search_notes_answer(*word)); };
        warm();
        bench::PairTimes w = bench::interleaved(rounds, warm, [&] { bench::ripgrep(*word, nb.notes, cores); });
        std::printf("  repeated search %.4f s | rg -j%d %.3f s\n", w.a, cores, w.b);
        bench::print_ratio("  " + label + what + " word: repeated search / rg -j" + std::to_string(cores), w.a, w.b,
                           notes >= 50000 ? 0.5 : 1.0);
    }
    const std::string rare = bench::request_line(1, "search_notes", "{\"query\":\"" + g_rare + "\"}");
    bench::FreshHost host(nb.appdata, rare);
    long peak = host.run().peak_kb;
    if (peak > 0)
        bench::print_ratio("  " + label + "quillary-host peak memory over its first search (" +
                               std::to_string(peak / 1024) + " MB) / note files",
                           peak * 1024.0, bytes, 0.6);
    // The first search keeps nothing; the second makes and keeps the texts that answer the later
    // ones, up to their budget, and the process then holds them.
    bench::FreshHost twice(nb.appdata, rare + rare);
    long kept = twice.run(2).peak_kb;
    if (kept > 0)
        bench::print_ratio("  " + label + "quillary-host peak memory once a second search keeps the texts (" +
                               std::to_string(kept / 1024) + " MB) / note files",
                           kept * 1024.0, bytes, 0.6);
    questions_in_flight(nb);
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
    for (size_t notes : bench::notebook_sizes())
        for (auto kind : {bench::NotebookKind::Blocks, bench::NotebookKind::TextHeavy})
            compare(notes, kind, notes >= 50000 ? 3 : 5);
    benchmark::Shutdown();
    return 0;
}

// The note commands on synthetic notebooks of 1,000, 10,000 and 50,000 notes of about 1,500
// words, of both kinds (the editor's many short blocks, and text-heavy notes).
//
// Goals, printed as ratios at the end of the run, for the first listing of a freshly started
// quillary-host (what a user waits for after a start), timed from its start to its answer line,
// against `rg -i -F -l WORD notes/` on every core, interleaved:
//   with the note list's summaries kept from an earlier start                  <= 0.5
//   without them (the very first start)                                        <= 1.5
// and, in this process,
//   repeated list_notes with nothing changed / a listing that reads every file <= 0.75
// (both make the same answer of every note's summary), with, for scale, a listing that reads
// every file beside reading every file once and checking its UTF-8, the least such a listing
// must do. QUILLARY_BENCH_SIZES (e.g. "1000,10000") chooses the sizes; QUILLARY_BENCH_KEEP and
// QUILLARY_BENCH_DIR keep the notebooks (see support/ripgrep_pairs.h).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "core/clock.h"
#include "core/fs.h"
#include "core/parallel.h"
#include "core/text.h"
#include "notebook/data_folder.h"
#include "notebook/note_commands.h"
#include "notebook/note_store.h"
#include "notebook/summary_file.h"
#include "notebook_generator.h"
#include "support/ratio_reporter.h"
#include "support/ripgrep_pairs.h"
#include "support/side_by_side.h"

namespace fs = std::filesystem;
using namespace quillary;

namespace {

fs::path g_base;

bench::GeneratedNotebook& notebook(size_t notes) { return bench::generated_notebook(g_base, notes); }

// Reading every note file once and checking that it is UTF-8, on every core.
void read_every_file(const bench::GeneratedNotebook& nb) {
    std::atomic<size_t> valid{0};
    parallel_for(
        nb.files.size(),
        [&](size_t i) {
            auto text = read_file(nb.files[i]);
            if (text.ok() && is_valid_utf8(*text)) valid.fetch_add(1, std::memory_order_relaxed);
        },
        4);
    benchmark::DoNotOptimize(valid.load());
}

void BM_ReadEveryFile(benchmark::State& state) {
    bench::GeneratedNotebook& nb = notebook(static_cast<size_t>(state.range(0)));
    for (auto _ : state) read_every_file(nb);
}

void BM_ListNotesCold(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        clear_note_cache();
        fs::remove(*summary_file_path(notes_dir()));
        auto list = list_notes_answer();
        benchmark::DoNotOptimize(list);
    }
}

void BM_ListNotesRepeated(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    (void)list_notes_answer();
    for (auto _ : state) {
        auto list = list_notes_answer();
        benchmark::DoNotOptimize(list);
    }
}

void BM_LoadNote(benchmark::State& state) {
    bench::GeneratedNotebook& nb = notebook(static_cast<size_t>(state.range(0)));
    std::mt19937 random(7);
    for (auto _ : state) {
        auto blocks = load_note(nb.ids[random() % nb.ids.size()]);
        benchmark::DoNotOptimize(blocks);
    }
}

void BM_SaveNote(benchmark::State& state) {
    bench::GeneratedNotebook& nb = notebook(static_cast<size_t>(state.range(0)));
    bench::WordSource words(9);
    std::mt19937 random(9);
    std::string docs[2] = {write_json(bench::make_block_document(words, 1500, random)),
                           write_json(bench::make_block_document(words, 1500, random))};
    size_t i = 0;
    for (auto _ : state) {
        auto r = save_note(nb.ids[i % nb.ids.size()], "Benchmark note", docs[i % 2]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

#define NOTEBOOK_SIZES ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_ReadEveryFile) NOTEBOOK_SIZES;
BENCHMARK(BM_ListNotesCold) NOTEBOOK_SIZES;
BENCHMARK(BM_ListNotesRepeated) NOTEBOOK_SIZES;
BENCHMARK(BM_LoadNote) NOTEBOOK_SIZES;
BENCHMARK(BM_SaveNote) NOTEBOOK_SIZES;

void compare(size_t notes, bench::NotebookKind kind, int rounds) {
    bench::GeneratedNotebook& nb = bench::generated_notebook(g_base, notes, kind);
    int cores = bench::usable_cores();
    std::printf("\n== %zu %s notes, %.0f MB of note files (%.0f%% text), %d cores ==\n", notes, bench::kind_name(kind),
                static_cast<double>(bench::folder_bytes(nb.notes)) / 1e6, 100.0 * bench::text_share(nb), cores);
    const std::string word = "budget";
    const std::string label = std::to_string(notes) + " " + bench::kind_name(kind) + " notes: ";
    bench::FreshHost host(nb.appdata, bench::request_line(1, "list_notes", "{}"));
    fs::path kept = *summary_file_path(nb.notes);
    std::error_code ec;
    bench::cold_against_ripgrep(
        label + "first list_notes of a fresh quillary-host, no summaries kept", rounds,
        [&] {
            fs::remove(kept, ec);
            host.run();
        },
        word, nb.notes, 1.5);
    host.run();
    std::printf("  summaries kept: %.1f MB\n", static_cast<double>(fs::file_size(kept, ec)) / 1e6);
    bench::cold_against_ripgrep(
        label + "first list_notes of a fresh quillary-host, summaries kept", rounds, [&] { host.run(); }, word,
        nb.notes, 0.5);

    auto cold = [] {
        clear_note_cache();
        fs::remove(*summary_file_path(notes_dir()));
        benchmark::DoNotOptimize(list_notes_answer());
    };
    bench::PairTimes floor = bench::interleaved(rounds, cold, [&] { read_every_file(nb); });
    std::printf("  list_notes reading every file %.3f s | reading and checking every file %.3f s\n", floor.a, floor.b);
    (void)list_notes_answer();
    bench::PairTimes w = bench::interleaved(
        rounds, [] { benchmark::DoNotOptimize(list_notes_answer()); }, cold);
    bench::print_ratio("  " + label + "repeated list_notes / list_notes reading every file", w.a, w.b, 0.75);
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
    for (size_t notes : bench::notebook_sizes())
        for (auto kind : {bench::NotebookKind::Blocks, bench::NotebookKind::TextHeavy})
            compare(notes, kind, notes >= 50000 ? 3 : 5);
    benchmark::Shutdown();
    return 0;
}

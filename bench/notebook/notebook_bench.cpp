// The note commands on synthetic notebooks of 1,000, 10,000 and 50,000 notes of about 1,500
// words.
//
// Goals, printed as ratios at the end of the run:
//   cold list_notes / `rg -i -F -l WORD notes/` on every core, interleaved     <= 3.0
//   the same with this process and rg kept to 2 cores (`rg -j2`)              <= 3.0
//   repeated list_notes with nothing changed / cold list_notes                 <= 0.75
// (both make the same answer of every note's summary, which is now most of what a cold listing
// costs too: a repeat saves the reading and checking of the files, not the answer)
// and, for scale, cold list_notes beside reading every file once and checking its UTF-8, the
// least a cold listing must do. QUILLARY_BENCH_SIZES (e.g. "1000,10000") chooses the sizes;
// QUILLARY_BENCH_KEEP and QUILLARY_BENCH_DIR keep the notebooks (see support/ripgrep_pairs.h).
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
        auto list = list_notes();
        benchmark::DoNotOptimize(list);
    }
}

void BM_ListNotesRepeated(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    (void)list_notes();
    for (auto _ : state) {
        auto list = list_notes();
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

void compare(size_t notes, int rounds) {
    bench::GeneratedNotebook& nb = notebook(notes);
    int cores = bench::usable_cores();
    std::printf("\n== %zu notes, %.0f MB of note files, %d cores ==\n", notes,
                static_cast<double>(bench::folder_bytes(nb.notes)) / 1e6, cores);
    const std::string word = "budget";
    auto cold = [] {
        clear_note_cache();
        benchmark::DoNotOptimize(list_notes());
    };
    bench::cold_against_ripgrep(std::to_string(notes) + " notes: cold list_notes", rounds, cold, word, nb.notes, 3.0);
    bench::PairTimes floor = bench::interleaved(rounds, cold, [&] { read_every_file(nb); });
    std::printf("  cold list_notes %.3f s | reading and checking every file %.3f s\n", floor.a, floor.b);
    (void)list_notes();
    bench::PairTimes w = bench::interleaved(
        rounds, [] { benchmark::DoNotOptimize(list_notes()); }, cold);
    bench::print_ratio("  " + std::to_string(notes) + " notes: repeated list_notes / cold list_notes", w.a, w.b, 0.75);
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
    for (size_t notes : bench::notebook_sizes()) compare(notes, notes >= 50000 ? 3 : 5);
    benchmark::Shutdown();
    return 0;
}

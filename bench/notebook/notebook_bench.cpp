// The note commands on synthetic notebooks of 1,000 and 10,000 notes of about 1,500 words.
//
// Goals, printed as ratios at the end of the run:
//   cold list_notes / parsing every note file once with nlohmann::json::parse  <= 1.2
//   repeated list_notes with nothing changed / cold list_notes                 <= 0.05
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "core/clock.h"
#include "core/fs.h"
#include "notebook/data_folder.h"
#include "notebook/note_commands.h"
#include "notebook/note_store.h"
#include "notebook_generator.h"
#include "support/ratio_reporter.h"

namespace fs = std::filesystem;
using namespace quillary;

namespace {

fs::path g_base;

bench::GeneratedNotebook& notebook(size_t notes) { return bench::generated_notebook(g_base, notes); }

void BM_ParseEveryFileWithNlohmann(benchmark::State& state) {
    bench::GeneratedNotebook& nb = notebook(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t parsed = 0;
        for (const fs::path& file : nb.files) {
            auto text = read_file(file);
            Json v = Json::parse(*text);
            parsed += v.is_object();
        }
        benchmark::DoNotOptimize(parsed);
    }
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

#define NOTEBOOK_SIZES ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ParseEveryFileWithNlohmann) NOTEBOOK_SIZES;
BENCHMARK(BM_ListNotesCold) NOTEBOOK_SIZES;
BENCHMARK(BM_ListNotesRepeated) NOTEBOOK_SIZES;
BENCHMARK(BM_LoadNote) NOTEBOOK_SIZES;
BENCHMARK(BM_SaveNote) NOTEBOOK_SIZES;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string tmpl = (fs::temp_directory_path() / "quillary-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    g_base = tmpl;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* n : {"1000", "10000"}) {
        auto get = [&](const std::string& name) { return reporter.time_of(name + "/" + n); };
        double parse = get("BM_ParseEveryFileWithNlohmann"), cold = get("BM_ListNotesCold"),
               warm = get("BM_ListNotesRepeated");
        if (parse > 0 && cold > 0)
            std::printf("%s notes: cold list_notes / nlohmann parse of every file = %.2f (goal <= 1.20)\n", n,
                        cold / parse);
        if (cold > 0 && warm > 0)
            std::printf("%s notes: repeated list_notes / cold list_notes = %.3f (goal <= 0.05)\n", n, warm / cold);
    }
    std::error_code ec;
    fs::remove_all(g_base, ec);
    benchmark::Shutdown();
    return 0;
}

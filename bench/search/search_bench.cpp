// Note search and the notes corpus on the synthetic notebooks of the notebook benchmark (1,000
// and 10,000 notes of about 1,500 words), side by side with ripgrep over the same folder.
//
// Goals, printed as ratios at the end of the run:
//   repeated search_notes with nothing changed / `rg -i -F -l WORD notes/`   <= 1.0
//   cold search_notes / cold list_notes                                       <= 1.3
//   repeated notes_context / repeated search_notes                           <= 1.0
//     (printed against the rare word, which reads every note to its end, and the common one,
//     which stops in each note at its first occurrence)
// ripgrep runs with as many threads as this machine has cores, and again with 2, so that the
// first goal can be read for a small machine as for a large one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "core/clock.h"
#include "notebook/note_commands.h"
#include "notebook/note_store.h"
#include "notebook/notes_context.h"
#include "notebook/notebook_generator.h"
#include "notebook/space_commands.h"
#include "support/ratio_reporter.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace quillary;

namespace {

fs::path g_base;

// The words searched for: one that every note holds, and one of the vocabulary's rarest, found
// in a few percent of the notes.
std::string g_common = "budget";
std::string g_rare;

const char* const kQuestion = "What did we agree about the website launch budget and its timeline?";

bench::GeneratedNotebook& notebook(size_t notes) { return bench::generated_notebook(g_base, notes); }

const std::string& word_of(int64_t which) { return which == 0 ? g_rare : g_common; }

void BM_SearchRepeated(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    const std::string& word = word_of(state.range(1));
    (void)search_notes(word);
    size_t hits = 0;
    for (auto _ : state) {
        auto r = search_notes(word);
        hits = r.ok() ? r->size() : 0;
        benchmark::DoNotOptimize(r);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchCold(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    const std::string& word = word_of(state.range(1));
    for (auto _ : state) {
        clear_note_cache();
        auto r = search_notes(word);
        benchmark::DoNotOptimize(r);
    }
}

void BM_ListNotesCold(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        clear_note_cache();
        auto r = list_notes();
        benchmark::DoNotOptimize(r);
    }
}

void BM_NotesContext(benchmark::State& state) {
    notebook(static_cast<size_t>(state.range(0)));
    (void)notes_context(kQuestion, std::nullopt, false);
    for (auto _ : state) {
        auto context = notes_context(kQuestion, std::nullopt, false);
        benchmark::DoNotOptimize(context);
    }
}

// `rg -i -F -l WORD notes/` with `threads` threads, its output thrown away.
void BM_Ripgrep(benchmark::State& state) {
    bench::GeneratedNotebook& nb = notebook(static_cast<size_t>(state.range(0)));
    const std::string& word = word_of(state.range(1));
    std::string threads = std::to_string(state.range(2));
    std::string folder = nb.notes.string() + "/";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const char* argv[] = {"rg", "-i", "-F", "-l", "-j", threads.c_str(), word.c_str(), folder.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "rg", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("ripgrep (rg) is not installed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // rg answers 1 when nothing matched, which is still a finished search.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            state.SkipWithError("ripgrep failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void sizes_and_words(benchmark::internal::Benchmark* b) {
    for (int64_t notes : {1000, 10000})
        for (int64_t word : {0, 1}) b->Args({notes, word});
    b->ArgNames({"notes", "common"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void ripgrep_args(benchmark::internal::Benchmark* b) {
    int64_t cores = std::max(2u, std::thread::hardware_concurrency());
    for (int64_t notes : {1000, 10000})
        for (int64_t word : {0, 1})
            for (int64_t threads : {cores, int64_t{2}}) {
                b->Args({notes, word, threads});
                if (cores == 2) break;
            }
    b->ArgNames({"notes", "common", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SearchRepeated)->Apply(sizes_and_words);
BENCHMARK(BM_SearchCold)->Apply(sizes_and_words);
BENCHMARK(BM_Ripgrep)->Apply(ripgrep_args);
BENCHMARK(BM_ListNotesCold)->Arg(1000)->Arg(10000)->ArgName("notes")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NotesContext)->Arg(1000)->Arg(10000)->ArgName("notes")->Unit(benchmark::kMillisecond)->UseRealTime();

void print_ratio(const char* what, double a, double b, double goal) {
    if (a > 0 && b > 0) std::printf("%s = %.2f (goal <= %.2f: %s)\n", what, a / b, goal, a / b <= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string tmpl = (fs::temp_directory_path() / "quillary-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    g_base = tmpl;
    g_rare = bench::WordSource(42).vocabulary().back();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::string cores = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
    for (const char* n : {"1000", "10000"}) {
        std::string notes = std::string("notes:") + n;
        for (const char* common : {"0", "1"}) {
            std::string args = notes + "/common:" + common;
            std::string word = std::string(common[0] == '1' ? "common" : "rare") + " word";
            for (const std::string& threads : {cores, std::string("2")}) {
                std::string label = std::string(n) + " notes, " + word + ": repeated search / rg -j" + threads;
                print_ratio(label.c_str(), reporter.time_of("BM_SearchRepeated/" + args + "/real_time"),
                            reporter.time_of("BM_Ripgrep/" + args + "/threads:" + threads + "/real_time"), 1.0);
                if (threads == "2") break;
            }
            std::string label = std::string(n) + " notes, " + word + ": cold search / cold list_notes";
            print_ratio(label.c_str(), reporter.time_of("BM_SearchCold/" + args + "/real_time"),
                        reporter.time_of("BM_ListNotesCold/" + notes + "/real_time"), 1.3);
        }
        for (const char* common : {"0", "1"}) {
            std::string label = std::string(n) + " notes: notes_context / repeated search of a " +
                                (common[0] == '1' ? "common" : "rare") + " word";
            print_ratio(label.c_str(), reporter.time_of("BM_NotesContext/" + notes + "/real_time"),
                        reporter.time_of("BM_SearchRepeated/" + notes + "/common:" + common + "/real_time"), 1.0);
        }
    }
    std::error_code ec;
    fs::remove_all(g_base, ec);
    benchmark::Shutdown();
    return 0;
}

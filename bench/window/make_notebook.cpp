// Writes a generated notebook as the local account's notes under a home folder, for the window
// benchmark (window_bench.mjs) to open in the real app. Prints the generator's most common word,
// which every note holds, for the benchmark's search.
//
//   bench_window HOME NOTES [WORDS_PER_NOTE]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/clock.h"
#include "notebook/notebook_generator.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HOME NOTES [WORDS_PER_NOTE]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = argv[1];
    quillary::bench::NotebookShape shape;
    shape.notes = std::strtoul(argv[2], nullptr, 10);
    shape.words_per_note = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 300;
    if (shape.notes == 0 || shape.words_per_note == 0) {
        std::fprintf(stderr, "NOTES and WORDS_PER_NOTE must be numbers above 0\n");
        return 2;
    }
    const auto folder = home / "lf-quillary" / "accounts" / "local" / "notes";
    const auto ids = quillary::bench::write_notebook(folder, shape, quillary::now());
    if (ids.size() != shape.notes) {
        std::fprintf(stderr, "wrote %zu of %zu notes into %s\n", ids.size(), shape.notes, folder.c_str());
        return 1;
    }
    quillary::bench::WordSource words(shape.seed);
    std::printf("%s\n", words.vocabulary().front().c_str());
    return 0;
}

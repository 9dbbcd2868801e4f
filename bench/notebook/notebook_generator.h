#pragma once
// Synthetic notebooks for the benchmarks: BlockNote-style block documents of a chosen length,
// written as note files the way the store writes them. Deterministic for a given seed, so runs
// compare. The search benchmark reuses it (add notebook_generator.cpp to its sources).

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillary::bench {

// Two kinds of notebook: the editor's documents of many short styled blocks, where most of a
// file's bytes are the blocks' structure, and text-heavy notes of long plain paragraphs with
// some words outside ASCII, where most of them (about two thirds) are text.
enum class NotebookKind { Blocks, TextHeavy };

struct NotebookShape {
    size_t notes = 1000;
    size_t words_per_note = 1500;
    uint32_t seed = 42;
    NotebookKind kind = NotebookKind::Blocks;
};

inline const char* kind_name(NotebookKind kind) { return kind == NotebookKind::Blocks ? "blocks" : "text-heavy"; }

// Words drawn with a Zipf-like skew from a fixed vocabulary, so that some words are common and
// most are rare, as in real notes.
class WordSource {
public:
    explicit WordSource(uint32_t seed);
    const std::string& next();
    const std::vector<std::string>& vocabulary() const { return m_words; }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_words;
    std::discrete_distribution<size_t> m_pick;
};

// A word no generated word contains, planted in one note of every kRareEvery (0.5%), so that a
// search for it is a search for a truly rare word.
inline constexpr const char* kRareWord = "quillwort";
inline constexpr size_t kRareEvery = 200;

// One document: headings, paragraphs and list items with styled inline text and some nested
// children, about `words` words in all.
Json make_block_document(WordSource& words, size_t word_count, std::mt19937& random);
// One text-heavy document: a few long paragraphs of one plain run each.
Json make_text_document(WordSource& words, size_t word_count, std::mt19937& random);

// Writes `shape.notes` note files into `notes_folder` (created when missing); answers their ids
// in the order written. Times are spread over the year before `now_ms`.
std::vector<std::string> write_notebook(const std::filesystem::path& notes_folder, const NotebookShape& shape,
                                        int64_t now_ms);

// A generated notebook of the local account under its own data folder.
struct GeneratedNotebook {
    std::filesystem::path appdata;
    std::filesystem::path notes;  // the folder of note files
    std::vector<std::string> ids;
    std::vector<std::filesystem::path> files;
};

// The notebook of `notes` notes of about 1,500 words below `base`, generated on first use and kept
// for the run (one that `base` holds already from an earlier run is used again); APPDATA is
// pointed at it, so the note commands work on it.
GeneratedNotebook& generated_notebook(const std::filesystem::path& base, size_t notes,
                                      NotebookKind kind = NotebookKind::Blocks);

// The share of a notebook's bytes that are its notes' texts (titles and "text" strings).
double text_share(const GeneratedNotebook& notebook);

}  // namespace quillary::bench

#include "notebook/notes_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "core/parallel.h"
#include "core/text.h"
#include "notebook/note_search.h"

namespace quillary {
namespace {

constexpr size_t kNoteOverhead = 24;
constexpr uint64_t kTitleWeight = 5;
constexpr size_t kShortestWord = 3;
constexpr std::array<std::string_view, 24> kStopWords = {
    "the",  "and",  "for",  "was",  "who",  "did",  "has",  "are",  "our",  "you",  "any",   "all",
    "were", "what", "when", "does", "with", "that", "this", "from", "have", "your", "where", "about"};

// Occurrences that do not overlap, counted from the left.
uint64_t count_occurrences(std::string_view haystack, std::string_view word) {
    uint64_t n = 0;
    const char* at = haystack.data();
    const char* end = at + haystack.size();
    while (const void* hit = ::memmem(at, static_cast<size_t>(end - at), word.data(), word.size())) {
        ++n;
        at = static_cast<const char*>(hit) + word.size();
    }
    return n;
}

size_t text_size(const CorpusNote& note) { return note.source ? note.source->trimmed_text_size : note.text.size(); }

void append_piece(std::string& corpus, const CorpusNote& note) {
    corpus += "=== NOTE: ";
    corpus += note.title;
    corpus += " ===\n";
    if (note.source)
        corpus += trim_white_space(note.source->text());
    else
        corpus += note.text;
    corpus += "\n\n";
}

size_t piece_size(const CorpusNote& note) { return 17 + note.title.size() + text_size(note); }

}  // namespace

std::vector<std::string> query_words(std::string_view query) {
    std::vector<std::string> words;
    std::string piece;
    auto flush = [&] {
        std::string lowered = to_lower_full(piece);
        piece.clear();
        if (lowered.size() < kShortestWord) return;
        if (std::find(kStopWords.begin(), kStopWords.end(), lowered) != kStopWords.end()) return;
        words.push_back(std::move(lowered));
    };
    for (char32_t c : code_points(query)) {
        if (is_alphanumeric(c)) {
            append_utf8(piece, c);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

uint64_t relevance_score(const CorpusNote& note, const std::vector<std::string>& words) {
    if (words.empty()) return 0;
    std::string title = to_lower_full(note.title);
    std::string lowered;
    std::string_view text = note.lowered_text;
    if (text.empty() && !note.source) text = lowered = to_lower_full(note.text);
    uint64_t score = 0;
    for (const auto& w : words) score += kTitleWeight * count_occurrences(title, w) + count_occurrences(text, w);
    return score;
}

NotesContext build_notes_context(std::vector<CorpusNote> notes, std::string_view query,
                                 const std::optional<std::string>& space, bool everything) {
    if (space) {
        std::erase_if(notes, [&](const CorpusNote& n) { return !n.space || *n.space != *space; });
    }
    NotesContext out;
    out.considered = notes.size();

    size_t estimate = 0;
    for (const auto& n : notes) estimate += n.title.size() + text_size(n) + kNoteOverhead;

    std::vector<size_t> order(notes.size());
    std::iota(order.begin(), order.end(), 0);
    bool ranked = !everything && estimate > kCorpusBudget;
    if (!ranked) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return notes[a].updated > notes[b].updated; });
    } else {
        auto words = query_words(query);
        std::vector<uint64_t> score(notes.size());
        parallel_for(notes.size(), [&](size_t i) { score[i] = relevance_score(notes[i], words); });
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (score[a] != score[b]) return score[a] > score[b];
            return notes[a].updated > notes[b].updated;
        });
    }

    for (size_t i : order) {
        const auto& note = notes[i];
        if (!out.sources.empty() && out.corpus.size() + piece_size(note) > kCorpusBudget) break;
        append_piece(out.corpus, note);
        out.sources.push_back(note.title);
    }
    out.narrowed = ranked && out.sources.size() < out.considered;
    return out;
}

}  // namespace quillary

#include "notebook/note_store.h"

namespace quillary {

NotesContext notes_context(std::string_view query, const std::optional<std::string>& space, bool everything) {
    // The corpus is built from a snapshot that holds the texts it points into, so no lock is
    // held while it is read, ranked and joined: the note commands never wait for it.
    std::vector<SearchableNote> snapshot = searchable_notes();
    std::vector<CorpusNote> notes;
    notes.reserve(snapshot.size());
    for (const SearchableNote& note : snapshot) {
        const NoteSummary& summary = *note.summary;
        if (note.text->trimmed_text_size == 0) continue;
        // White space holds no word, so the untrimmed lowered text scores the same.
        notes.push_back(CorpusNote{summary.title.empty() ? std::string("Untitled") : summary.title,
                                   {},
                                   summary.space,
                                   summary.updated,
                                   note.text->lowered_text(),
                                   note.text.get()});
    }
    return build_notes_context(std::move(notes), query, space, everything);
}

}  // namespace quillary

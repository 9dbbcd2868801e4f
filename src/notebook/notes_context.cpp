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
    std::string own_title;
    std::string_view title = note.lowered_title;
    if (title.empty()) title = own_title = to_lower_full(note.title);
    std::string lowered;
    std::string_view text = note.lowered_text;
    if (text.empty() && !note.source) text = lowered = to_lower_full(note.text);
    uint64_t score = 0;
    for (const auto& w : words) score += kTitleWeight * count_occurrences(title, w) + count_occurrences(text, w);
    return score;
}

NotesContext build_notes_context(const std::vector<CorpusNote>& all, std::string_view query,
                                 const std::optional<std::string>& space, bool everything) {
    // The notes are looked at through their indices, so that the list itself, which many
    // questions may share, is neither copied nor changed.
    std::vector<size_t> order;
    order.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        if (!space || (all[i].space && *all[i].space == *space)) order.push_back(i);
    NotesContext out;
    out.considered = order.size();

    size_t estimate = 0;
    for (size_t i : order) estimate += all[i].title.size() + text_size(all[i]) + kNoteOverhead;

    bool ranked = !everything && estimate > kCorpusBudget;
    if (!ranked) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return all[a].updated > all[b].updated; });
    } else {
        auto words = query_words(query);
        std::vector<uint64_t> score(all.size());
        parallel_for(order.size(), [&](size_t k) { score[order[k]] = relevance_score(all[order[k]], words); });
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (score[a] != score[b]) return score[a] > score[b];
            return all[a].updated > all[b].updated;
        });
    }

    for (size_t i : order) {
        const auto& note = all[i];
        if (!out.sources.empty() && out.corpus.size() + piece_size(note) > kCorpusBudget) break;
        append_piece(out.corpus, note);
        out.sources.push_back(note.title);
    }
    out.narrowed = ranked && out.sources.size() < out.considered;
    return out;
}

}  // namespace quillary

#include <memory>
#include <mutex>

#include "notebook/note_walk.h"

namespace quillary {
namespace {

constexpr std::string_view kUntitled = "Untitled";

// The notes with text of one search snapshot, as the corpus sees them. They point into the
// snapshot, which they keep.
struct CorpusSnapshot {
    std::shared_ptr<const SearchSnapshot> source;
    std::vector<CorpusNote> notes;
};

std::shared_ptr<const CorpusSnapshot> corpus_of(std::shared_ptr<const SearchSnapshot> snapshot) {
    auto out = std::make_shared<CorpusSnapshot>();
    out->notes.reserve(snapshot->notes.size());
    for (const SearchableNote& note : snapshot->notes) {
        const NoteSummary& summary = *note.summary;
        const SearchText& text = *note.text;
        if (text.trimmed_text_size == 0) continue;
        // White space holds no word, so the untrimmed lowered text scores the same. The lowered
        // title is the start of the lowered text: lowering does not reach across the join.
        std::string_view lowered_title = summary.title.empty()
                                             ? std::string_view("untitled")
                                             : text.lowered.substr(0, text.lowered_text_start - kSearchJoin.size());
        out->notes.push_back(CorpusNote{summary.title.empty() ? std::string(kUntitled) : summary.title,
                                        {},
                                        summary.space,
                                        summary.updated,
                                        text.lowered_text(),
                                        lowered_title,
                                        &text});
    }
    out->source = std::move(snapshot);
    return out;
}

// The corpus notes of the last snapshot, and the one corpus that is built at a time.
class CorpusBuilds {
public:
    std::shared_ptr<const CorpusSnapshot> notes_of(std::shared_ptr<const SearchSnapshot> snapshot) {
        std::lock_guard lock(m_mutex);
        if (!m_last || m_last->source != snapshot) m_last = corpus_of(std::move(snapshot));
        return m_last;
    }
    std::mutex& one_at_a_time() { return m_building; }

private:
    std::mutex m_mutex;
    std::shared_ptr<const CorpusSnapshot> m_last;
    std::mutex m_building;
};

CorpusBuilds& corpus_builds() {
    static CorpusBuilds* builds = new CorpusBuilds;
    return *builds;
}

}  // namespace

NotesContext notes_context(std::string_view query, const std::optional<std::string>& space, bool everything) {
    // The corpus is built from a snapshot that holds the texts it points into, so no lock of the
    // notebook is held while it is read, ranked and joined: the note commands never wait for it.
    auto snapshot = search_snapshot_with_texts();
    std::lock_guard building(corpus_builds().one_at_a_time());
    auto notes = corpus_builds().notes_of(std::move(snapshot));
    return build_notes_context(notes->notes, query, space, everything);
}

}  // namespace quillary

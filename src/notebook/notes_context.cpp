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

size_t text_size(const CorpusNote& note) {
    if (note.source) return note.source->trimmed_text_size;
    return note.unread_at ? note.unread_size : note.text.size();
}

void append_piece(std::string& corpus, const std::string& title, std::string_view text) {
    corpus += "=== NOTE: ";
    corpus += title;
    corpus += " ===\n";
    corpus += text;
    corpus += "\n\n";
}

size_t piece_size(const CorpusNote& note) { return 17 + note.title.size() + text_size(note); }

// The title in a searchable text as lowered there (lowering does not reach across the join);
// empty for an untitled note.
std::string_view lowered_title_of(const SearchText& text) {
    return text.lowered.substr(0, text.lowered_text_start - kSearchJoin.size());
}

// A note read for its score alone: its lowered title and text.
CorpusNote scored_view(const SearchText& text) {
    CorpusNote view;
    view.lowered_text = text.lowered_text();
    view.lowered_title = lowered_title_of(text);
    if (view.lowered_title.empty()) view.lowered_title = "untitled";
    view.source = &text;
    return view;
}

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

std::vector<NotesContext> build_notes_contexts(const std::vector<CorpusNote>& all,
                                               const std::vector<Question>& questions, const NoteTextReader& read) {
    // The notes are looked at through their indices, so that the list itself, which many
    // questions may share, is neither copied nor changed.
    const size_t count = questions.size();
    std::vector<NotesContext> out(count);
    std::vector<std::vector<size_t>> orders(count);
    std::vector<std::vector<std::string>> words(count);
    std::vector<size_t> ranked;  // the questions whose notes are ranked
    std::vector<char> scored(all.size(), 0);
    for (size_t q = 0; q < count; ++q) {
        const Question& question = questions[q];
        std::vector<size_t>& order = orders[q];
        order.reserve(all.size());
        for (size_t i = 0; i < all.size(); ++i)
            if (!question.space || (all[i].space && *all[i].space == *question.space)) order.push_back(i);
        out[q].considered = order.size();
        size_t estimate = 0;
        for (size_t i : order) estimate += all[i].title.size() + text_size(all[i]) + kNoteOverhead;
        if (question.everything || estimate <= kCorpusBudget) continue;
        ranked.push_back(q);
        words[q] = query_words(question.query);
        for (size_t i : order) scored[i] = 1;
    }

    // Every note is scored for all the ranked questions at once, so that one without its text
    // at hand is read once for them all.
    std::vector<std::vector<uint64_t>> score(count);
    for (size_t q : ranked) score[q].assign(all.size(), 0);
    auto score_note = [&](size_t i, const CorpusNote& note) {
        for (size_t q : ranked) score[q][i] = relevance_score(note, words[q]);
    };
    std::vector<size_t> at_hand, unread;
    for (size_t i = 0; i < all.size(); ++i)
        if (scored[i]) (all[i].unread_at ? unread : at_hand).push_back(i);
    parallel_for(at_hand.size(), [&](size_t k) { score_note(at_hand[k], all[at_hand[k]]); });
    if (!unread.empty() && read)
        read(unread, [&](size_t k, const SearchText& text) { score_note(unread[k], scored_view(text)); });

    // Which notes fit follows from their sizes, so only the texts of those are put together.
    std::vector<std::vector<size_t>> taken(count);
    std::vector<size_t> unread_taken;
    for (size_t q = 0; q < count; ++q) {
        std::vector<size_t>& order = orders[q];
        if (score[q].empty()) {
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return all[a].updated > all[b].updated; });
        } else {
            const std::vector<uint64_t>& by = score[q];
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                if (by[a] != by[b]) return by[a] > by[b];
                return all[a].updated > all[b].updated;
            });
        }
        size_t size = 0;
        for (size_t i : order) {
            const size_t piece = piece_size(all[i]);
            if (!taken[q].empty() && size + piece > kCorpusBudget) break;
            taken[q].push_back(i);
            size += piece;
            if (all[i].unread_at) unread_taken.push_back(i);
        }
    }
    std::sort(unread_taken.begin(), unread_taken.end());
    unread_taken.erase(std::unique(unread_taken.begin(), unread_taken.end()), unread_taken.end());
    std::vector<std::optional<std::string>> texts(unread_taken.size());
    if (!unread_taken.empty() && read)
        read(unread_taken, [&](size_t k, const SearchText& text) { texts[k] = text.text(); });
    for (size_t q = 0; q < count; ++q) {
        for (size_t i : taken[q]) {
            const CorpusNote& note = all[i];
            if (note.unread_at) {
                auto at = std::lower_bound(unread_taken.begin(), unread_taken.end(), i) - unread_taken.begin();
                const std::optional<std::string>& text = texts[static_cast<size_t>(at)];
                if (!text) continue;  // gone since the corpus was listed
                append_piece(out[q].corpus, note.title, trim_white_space(*text));
            } else if (note.source) {
                append_piece(out[q].corpus, note.title, trim_white_space(note.source->text()));
            } else {
                append_piece(out[q].corpus, note.title, note.text);
            }
            out[q].sources.push_back(note.title);
        }
        out[q].narrowed = !score[q].empty() && out[q].sources.size() < out[q].considered;
    }
    return out;
}

NotesContext build_notes_context(const std::vector<CorpusNote>& notes, std::string_view query,
                                 const std::optional<std::string>& space, bool everything, const NoteTextReader& read) {
    return std::move(build_notes_contexts(notes, {Question{query, space, everything}}, read).front());
}

}  // namespace quillary

#include <condition_variable>
#include <exception>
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
    // The sizes of the texts that the cache does not keep are read from their files once, for
    // every question asked of this snapshot.
    std::vector<size_t> unread;
    for (size_t i = 0; i < snapshot->notes.size(); ++i)
        if (!snapshot->notes[i].text) unread.push_back(i);
    std::vector<std::optional<size_t>> unread_sizes(unread.size());
    visit_snapshot_texts(
        *snapshot,
        [&](size_t k, const NoteSummary&, const SearchText& text) { unread_sizes[k] = text.trimmed_text_size; },
        &unread);
    auto out = std::make_shared<CorpusSnapshot>();
    out->notes.reserve(snapshot->notes.size());
    size_t next_unread = 0;
    for (size_t i = 0; i < snapshot->notes.size(); ++i) {
        const SearchableNote& note = snapshot->notes[i];
        const NoteSummary& summary = *note.summary;
        CorpusNote corpus_note;
        corpus_note.title = summary.title.empty() ? std::string(kUntitled) : summary.title;
        corpus_note.space = summary.space;
        corpus_note.updated = summary.updated;
        if (note.text) {
            const SearchText& text = *note.text;
            if (text.trimmed_text_size == 0) continue;
            // White space holds no word, so the untrimmed lowered text scores the same.
            corpus_note.lowered_text = text.lowered_text();
            corpus_note.lowered_title = summary.title.empty() ? std::string_view("untitled") : lowered_title_of(text);
            corpus_note.source = &text;
        } else {
            std::optional<size_t> size = unread_sizes[next_unread++];
            if (!size || *size == 0) continue;  // gone or damaged, or no text
            corpus_note.unread_at = i;
            corpus_note.unread_size = *size;
        }
        out->notes.push_back(std::move(corpus_note));
    }
    out->source = std::move(snapshot);
    return out;
}

// The corpus notes of the last snapshot.
class CorpusBuilds {
public:
    std::shared_ptr<const CorpusSnapshot> notes_of(std::shared_ptr<const SearchSnapshot> snapshot) {
        std::lock_guard lock(m_mutex);
        if (!m_last || m_last->source != snapshot) m_last = corpus_of(std::move(snapshot));
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const CorpusSnapshot> m_last;
};

CorpusBuilds& corpus_builds() {
    static CorpusBuilds* builds = new CorpusBuilds;
    return *builds;
}

// The corpora of all the questions asked at once, built together.
std::vector<NotesContext> build_now(const std::vector<Question>& questions) {
    // The corpus is built from a snapshot that holds the kept texts it points into, so no lock
    // of the notebook is held while it is read, ranked and joined: the note commands never wait
    // for it.
    auto notes = corpus_builds().notes_of(search_snapshot());
    NoteTextReader read = [&](const std::vector<size_t>& which,
                              const std::function<void(size_t, const SearchText&)>& visit) {
        std::vector<size_t> places;
        places.reserve(which.size());
        for (size_t k : which) places.push_back(*notes->notes[k].unread_at);
        visit_snapshot_texts(
            *notes->source, [&](size_t k, const NoteSummary&, const SearchText& text) { visit(k, text); }, &places);
    };
    return build_notes_contexts(notes->notes, questions, read);
}

// The questions waiting for a corpus: one build runs at a time, for every question that came
// before it started, and the questions that come meanwhile share the next one.
class QuestionBatches {
public:
    NotesContext answer(Question question) {
        auto mine = std::make_shared<Waiting>();
        mine->question = std::move(question);
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(mine);
        while (!mine->done) {
            if (m_building) {
                m_built.wait(lock);
                continue;
            }
            m_building = true;
            std::vector<std::shared_ptr<Waiting>> batch = std::move(m_waiting);
            m_waiting.clear();
            lock.unlock();
            std::vector<Question> questions;
            for (const auto& waiting : batch) questions.push_back(waiting->question);
            std::vector<NotesContext> built;
            std::exception_ptr failed;
            try {
                built = build_now(questions);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            for (size_t i = 0; i < batch.size(); ++i) {
                if (failed)
                    batch[i]->failed = failed;
                else
                    batch[i]->answer = std::move(built[i]);
                batch[i]->done = true;
            }
            m_building = false;
            m_built.notify_all();
        }
        if (mine->failed) std::rethrow_exception(mine->failed);
        return std::move(mine->answer);
    }

private:
    struct Waiting {
        Question question;
        NotesContext answer;
        std::exception_ptr failed;
        bool done = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_built;
    bool m_building = false;
    std::vector<std::shared_ptr<Waiting>> m_waiting;
};

QuestionBatches& question_batches() {
    static QuestionBatches* batches = new QuestionBatches;
    return *batches;
}

}  // namespace

NotesContext notes_context(std::string_view query, const std::optional<std::string>& space, bool everything) {
    return question_batches().answer(Question{query, space, everything});
}

}  // namespace quillary

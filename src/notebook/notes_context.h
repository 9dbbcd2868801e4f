#pragma once
// The notes corpus handed to the question-answering features: the current account's notes with
// text, joined within a byte budget, newest first when they fit and ranked by relevance to the
// question when they do not.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

struct SearchText;

struct CorpusNote {
    std::string title;      // "Untitled" when the stored title is empty
    std::string_view text;  // the note's plain text, trimmed; never empty; owned by the caller
    std::optional<std::string> space;
    int64_t updated = 0;
    // The text lower-cased (the note cache keeps it), or empty to have it lowered when scored.
    std::string_view lowered_text = {};
    // The title lower-cased likewise, or empty to have it lowered when scored.
    std::string_view lowered_title = {};
    // Instead of `text`: the note's searchable text, from which the plain text is put back
    // together only for the notes the corpus takes.
    const SearchText* source = nullptr;
    // Or neither, for a note whose text is read only when it is needed (a NoteTextReader): where
    // the reader finds it, and the bytes of its plain text, trimmed.
    std::optional<size_t> unread_at = {};
    size_t unread_size = 0;
};

// Hands the searchable texts of notes that have none at hand: `visit` (called on any thread,
// the text valid during the call) gets each place in `notes` (indices into the corpus notes)
// whose note could still be read.
using NoteTextReader = std::function<void(const std::vector<size_t>& notes,
                                          const std::function<void(size_t at, const SearchText& text)>& visit)>;

struct NotesContext {
    std::string corpus;
    std::vector<std::string> sources;
    uint64_t considered = 0;
    bool narrowed = false;
};

inline constexpr size_t kCorpusBudget = 60000;

std::vector<std::string> query_words(std::string_view query);
uint64_t relevance_score(const CorpusNote& note, const std::vector<std::string>& words);

// One question: its words, the space it is limited to, and whether it wants every note.
struct Question {
    std::string_view query;
    std::optional<std::string> space;
    bool everything = false;
};

// Builds the corpus of each question from notes in folder-listing order, all of them in one
// pass over the notes; `read` hands the texts of those that have none at hand (needed when
// there are some), once for all the questions, for as long as they are looked at.
std::vector<NotesContext> build_notes_contexts(const std::vector<CorpusNote>& notes,
                                               const std::vector<Question>& questions, const NoteTextReader& read = {});
// The same for one question.
NotesContext build_notes_context(const std::vector<CorpusNote>& notes, std::string_view query,
                                 const std::optional<std::string>& space, bool everything,
                                 const NoteTextReader& read = {});

// Reads the current account's notes and builds the corpus; never fails. Questions asked at the
// same time share one reading of the notebook and one list of its notes with text, which is kept
// while no note changes. One build runs at a time, on every core, for all the questions that
// came before it started, so that many questions at once neither hold the notebook's text many
// times over nor crowd out the commands of the page. The notes whose texts the cache does not
// keep (past its budget) are read from their files, once for a build, and not kept.
NotesContext notes_context(std::string_view query, const std::optional<std::string>& space, bool everything);

}  // namespace quillary

#pragma once
// The notes corpus handed to the question-answering features: the current account's notes with
// text, joined within a byte budget, newest first when they fit and ranked by relevance to the
// question when they do not.

#include <cstdint>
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
};

struct NotesContext {
    std::string corpus;
    std::vector<std::string> sources;
    uint64_t considered = 0;
    bool narrowed = false;
};

inline constexpr size_t kCorpusBudget = 60000;

std::vector<std::string> query_words(std::string_view query);
uint64_t relevance_score(const CorpusNote& note, const std::vector<std::string>& words);

// Builds the corpus from notes in folder-listing order.
NotesContext build_notes_context(const std::vector<CorpusNote>& notes, std::string_view query,
                                 const std::optional<std::string>& space, bool everything);

// Reads the current account's notes and builds the corpus; never fails. Questions asked at the
// same time share one reading of the notebook and one list of its notes with text, which is kept
// while no note changes; their corpora are built one after another, each on every core, so that
// many questions at once neither hold the notebook's text many times over nor crowd out the
// commands of the page.
NotesContext notes_context(std::string_view query, const std::optional<std::string>& space, bool everything);

}  // namespace quillary

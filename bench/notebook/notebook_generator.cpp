/*
 * Makes notebooks of synthetic notes on disk and hands them to the benchmarks. generated_notebook
 * is the way in: it returns a notebook already made in this process, adopts one found on disk, or
 * has write_notebook fill the folder, and each time points APPDATA at the result. write_notebook
 * builds each note from one of the two document makers, which draw words from a WordSource and
 * choices from a separate generator. Both are seeded and advance with every draw, so adding,
 * removing or reordering a draw changes everything generated after it. text_share reads the
 * finished files back to tell how much of them is text.
 */
#include "notebook_generator.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/clock.h"
#include "core/fs.h"
#include "notebook/note_records.h"

namespace quillary::bench {
namespace {

// The order matters: WordSource weights a word by 1 / its place, so moving one changes how often
// it occurs. A word listed twice adds up both weights: "budget", at places 20 and 50, gets 0.05 +
// 0.02 = 0.07 of a total near 8.58, about 0.8% of the draws.
const char* const kCommonWords[] = {
    "the",      "and",       "to",      "of",      "a",      "in",        "we",       "for",       "is",
    "on",       "that",      "with",    "it",      "call",   "client",    "meeting",  "project",   "next",
    "week",     "budget",    "quote",   "team",    "follow", "up",        "deadline", "review",    "contract",
    "proposal", "timeline",  "design",  "website", "launch", "scope",     "invoice",  "payment",   "schedule",
    "agreed",   "discussed", "action",  "items",   "owner",  "friday",    "monday",   "priority",  "risk",
    "approval", "board",     "minutes", "motion",  "budget", "marketing", "campaign", "analytics", "report",
};

// One to three syllables, so the same word can come up more than once. WordSource keeps such
// repeats, each with its own weight. The 20 below must match the number of syllables.
std::string pseudo_word(std::mt19937& random) {
    static const char* const kSyllables[] = {"ka", "lo", "mer", "tin", "sa", "vel", "dor", "ri", "quo", "ne",
                                             "pa", "zu", "ex",  "mon", "ta", "gri", "bel", "fo", "shi", "un"};
    std::string w;
    size_t n = 1 + random() % 3;
    for (size_t i = 0; i < n; ++i) w += kSyllables[random() % 20];
    return w;
}

// 36 characters and the terminator, within the 40 bytes. The last group joins two draws, one
// shifted up by 16 bits, and the mask keeps 48 bits, exactly 12 hex digits. The id also serves as
// a note's file name, so it must stay free of path characters.
std::string block_id(std::mt19937& random) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-a%03x-%012llx", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random() & 0xffff), static_cast<unsigned>(random() & 0xfff),
                  static_cast<unsigned>(random() & 0xfff),
                  static_cast<unsigned long long>((static_cast<uint64_t>(random()) << 16) ^ random()) &
                      0xffffffffffffULL);
    return buf;
}

// Without extra_key only the three common properties are set.
Json props(const char* extra_key = nullptr, int extra = 0) {
    Json p = {{"textColor", "default"}, {"backgroundColor", "default"}, {"textAlignment", "left"}};
    if (extra_key) p[extra_key] = extra;
    return p;
}

// Splits count words into runs, on average one break in 23 words. The last word always closes its
// run, so no words are lost; a count of 0 gives an empty array.
Json inline_content(WordSource& words, size_t count, std::mt19937& random) {
    Json content = Json::array();
    std::string run;
    for (size_t i = 0; i < count; ++i) {
        if (!run.empty()) run += ' ';
        run += words.next();
        // A block starts as a sentence does, with a capital, as typed notes do.
        if (i == 0 && content.empty() && run[0] >= 'a' && run[0] <= 'z') run[0] = static_cast<char>(run[0] - 'a' + 'A');
        // Now and then a styled piece, as an editor produces for bold or italic words.
        if (random() % 23 == 0 || i + 1 == count) {
            Json styles = Json::object();
            if (random() % 3 == 0) styles["bold"] = true;
            if (random() % 5 == 0) styles["italic"] = true;
            // A run that isn't the last ends with a space, because the next one starts without one
            // and their words would otherwise join when the text is put together.
            content.push_back({{"type", "text"}, {"text", run + (i + 1 == count ? "." : " ")}, {"styles", styles}});
            run.clear();
        }
    }
    return content;
}

// Words of other scripts and accents, mixed into the text-heavy notes as names and loans are
// into real ones.
const char* const kAccentedWords[] = {"café",    "Müller", "naïve", "Zürich", "façade", "São",   "Paulo",
                                      "Øresund", "Straße", "déjà",  "vu",     "Łódź",   "İzmir", "Ελλάδα",
                                      "résumé",  "señor",  "Ærø",   "Köln",   "Dvořák", "—",     "“quoted”"};

// One long paragraph of plain words, now and then one outside ASCII, in sentences.
std::string paragraph_text(WordSource& words, size_t count, std::mt19937& random) {
    std::string text;
    bool sentence_start = true;
    for (size_t i = 0; i < count; ++i) {
        if (!text.empty()) text += ' ';
        // A copy, so the capital below doesn't alter the vocabulary that next() refers to.
        std::string word = random() % 40 == 0 ? kAccentedWords[random() % std::size(kAccentedWords)] : words.next();
        // Only an ASCII letter is raised. The first byte of a word such as "Øresund" lies outside
        // a to z and is left alone, which keeps the UTF-8 whole.
        if (sentence_start && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        sentence_start = random() % 14 == 0;
        if (sentence_start) text += '.';
    }
    text += '.';
    return text;
}

}  // namespace

// Writes exactly word_count words in paragraphs of 150 to 499, the last cut to what remains: with
// 1,500 wanted and 1,400 written, the next takes at most 100.
Json make_text_document(WordSource& words, size_t word_count, std::mt19937& random) {
    Json blocks = Json::array();
    size_t written = 0;
    while (written < word_count) {
        size_t n = std::min<size_t>(150 + random() % 350, word_count - written);
        // A long paragraph, typed with a word or a phrase set off now and then, so that it is a
        // few runs of text as the editor stores it.
        Json content = Json::array();
        for (size_t done = 0; done < n;) {
            // Runs of 12 to 24 words, cut to the paragraph's end. Since done < n here, a run has
            // at least one word and the loop always advances.
            size_t run = std::min<size_t>(12 + random() % 13, n - done);
            Json styles = Json::object();
            if (random() % 4 == 0) styles[random() % 2 ? "bold" : "italic"] = true;
            // paragraph_text closes each run with a full stop, and the added space separates it
            // from the next run.
            content.push_back(
                {{"type", "text"}, {"text", paragraph_text(words, run, random) + " "}, {"styles", styles}});
            done += run;
        }
        blocks.push_back({{"id", block_id(random)},
                          {"type", "paragraph"},
                          {"props", props()},
                          {"content", std::move(content)},
                          {"children", Json::array()}});
        written += n;
    }
    return blocks;
}

// The seed fixes both the made-up vocabulary and the later picks, as one generator serves both.
// How discrete_distribution turns its draws into picks is up to the standard library, so another
// library may give other texts for the same seed.
WordSource::WordSource(uint32_t seed) : m_random(seed) {
    for (const char* w : kCommonWords) m_words.emplace_back(w);
    while (m_words.size() < 3000) m_words.push_back(pseudo_word(m_random));
    std::vector<double> weights;
    // Weights fall as 1 / place, roughly as word frequencies do in real language. Over 3,000 words
    // they sum to about 8.58, so "the" makes up about 12% of the text, the 54 listed places about
    // 53%, and the last word about 0.004%.
    for (size_t i = 0; i < m_words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    m_pick = std::discrete_distribution<size_t>(weights.begin(), weights.end());
}

// Refers to the stored word; a caller that wants to change it needs its own copy.
const std::string& WordSource::next() { return m_words[m_pick(m_random)]; }

// Many short blocks adding up to exactly word_count words, nested items included.
Json make_block_document(WordSource& words, size_t word_count, std::mt19937& random) {
    Json blocks = Json::array();
    size_t written = 0;
    while (written < word_count) {
        // Of ten equal chances, 0 is a heading, 1 and 2 a bullet item, and 3 to 9 a paragraph.
        // Headings get 3 to 8 words, the others 25 to 84, before the cut to what remains.
        size_t kind = random() % 10;
        size_t n = kind == 0 ? 3 + random() % 6 : 25 + random() % 60;
        n = std::min(n, word_count - written);
        Json block = {{"id", block_id(random)}, {"children", Json::array()}};
        if (kind == 0) {
            block["type"] = "heading";
            block["props"] = props("level", 2 + static_cast<int>(random() % 2));
        } else if (kind <= 2) {
            block["type"] = "bulletListItem";
            block["props"] = props();
        } else {
            block["type"] = "paragraph";
            block["props"] = props();
        }
        block["content"] = inline_content(words, n, random);
        written += n;
        // Some list items carry a nested item, so that documents have depth.
        if (kind == 1 && written < word_count) {
            // Only kind 1, about half of the bullet items, comes here. The nested words count
            // towards the total, and the check above ensures that at least one is left, so a
            // nested item is never empty.
            size_t m = std::min<size_t>(10 + random() % 20, word_count - written);
            block["children"].push_back({{"id", block_id(random)},
                                         {"type", "bulletListItem"},
                                         {"props", props()},
                                         {"content", inline_content(words, m, random)},
                                         {"children", Json::array()}});
            written += m;
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The same shape gives the same ids and texts in one build; only the dates follow now_ms. Returns
// the ids in writing order. A note whose file can't be opened is left out, so the list can be
// shorter than shape.notes.
std::vector<std::string> write_notebook(const std::filesystem::path& notes_folder, const NotebookShape& shape,
                                        int64_t now_ms) {
    std::error_code ec;
    std::filesystem::create_directories(notes_folder, ec);
    WordSource words(shape.seed);
    // A generator apart from the words' own, so picking a word doesn't shift the choices of
    // layout.
    std::mt19937 random(shape.seed + 1);
    std::vector<std::string> ids;
    for (size_t i = 0; i < shape.notes; ++i) {
        NoteFile n;
        n.id = block_id(random);
        std::string title;
        for (int k = 0; k < 4; ++k) title += (k ? " " : "") + words.next();
        n.title = title;
        n.updated = now_ms - static_cast<int64_t>(random() % 31536000000ULL);
        // Up to a day, in milliseconds, before the update, so a note is never created after it was
        // changed.
        n.created = n.updated - static_cast<int64_t>(random() % 86400000);
        n.blocks = shape.kind == NotebookKind::Blocks ? make_block_document(words, shape.words_per_note, random)
                                                      : make_text_document(words, shape.words_per_note, random);
        // One note in kRareEvery holds the rare word, in a paragraph of its own.
        if (i % kRareEvery == kRareEvery / 2)
            n.blocks.push_back(
                {{"id", block_id(random)},
                 {"type", "paragraph"},
                 {"props", props()},
                 {"content", Json::array({{{"type", "text"},
                                           {"text", "Ask about the " + std::string(kRareWord) + " sample."},
                                           {"styles", Json::object()}}})},
                 {"children", Json::array()}});
        // About a quarter of the notes get a space and a third get entities, so notebooks mix
        // notes with and without these optional fields.
        if (random() % 4 == 0) n.space = "sp-1700000000000";
        if (random() % 3 == 0) n.entities = {"Ann Lee", "Mossgate Digital"};
        std::string text = note_json(n);
        std::FILE* f = std::fopen((notes_folder / (n.id + ".json")).c_str(), "wb");
        if (!f) continue;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ids.push_back(n.id);
    }
    return ids;
}

// Call this before using the note commands on a notebook: APPDATA is set on every call, for a
// cached one too, so it follows the latest request. The variable belongs to the whole process and
// the map has no lock, so calls must not overlap. The returned reference stays valid as more
// notebooks are added, since a std::map doesn't move its elements.
GeneratedNotebook& generated_notebook(const std::filesystem::path& base, size_t notes, NotebookKind kind) {
    static std::map<std::pair<size_t, NotebookKind>, GeneratedNotebook> made;
    auto it = made.find({notes, kind});
    if (it == made.end()) {
        GeneratedNotebook nb;
        nb.appdata = base / ((kind == NotebookKind::Blocks ? "n" : "t") + std::to_string(notes));
        nb.notes = nb.appdata / "lf-quillary" / "accounts" / "local" / "notes";
        // A notebook kept from an earlier run (QUILLARY_BENCH_DIR) is used again as it is.
        std::error_code ec;
        // With the error code, a folder that doesn't exist yet gives an empty loop instead of an
        // exception, and the notebook is then generated. Ids found here come in directory order,
        // not in writing order.
        for (const auto& e : std::filesystem::directory_iterator(nb.notes, ec))
            if (e.path().extension() == ".json") nb.ids.push_back(e.path().stem().string());
        // The number of files is the only test, so after a change to the generator a kept notebook
        // of the right size is still used as it was. Any other number, such as after an
        // interrupted run, clears the folder first, so that no old notes mix with the new.
        if (nb.ids.size() != notes) {
            std::fprintf(stderr, "generating %zu notes...\n", notes);
            std::filesystem::remove_all(nb.notes, ec);
            nb.ids = write_notebook(nb.notes, NotebookShape{notes, 1500, 42, kind}, now());
        }
        // files[i] is the file of ids[i], whichever way the ids were obtained.
        for (const auto& id : nb.ids) nb.files.push_back(nb.notes / (id + ".json"));
        it = made.emplace(std::make_pair(notes, kind), std::move(nb)).first;
    }
    ::setenv("APPDATA", it->second.appdata.c_str(), 1);
    return it->second;
}

// The share of the files' bytes that is title and note text: 1,200 of 2,000 bytes gives 0.6. An
// unreadable file is left out altogether, while one that doesn't parse still counts in the total
// and lowers the share. No bytes at all gives 0.
double text_share(const GeneratedNotebook& notebook) {
    uint64_t all = 0;
    uint64_t text = 0;
    for (const auto& file : notebook.files) {
        auto bytes = read_file(file);
        if (!bytes.ok()) continue;
        all += bytes->size();
        auto note = parse_note_file(*bytes);
        if (!note.ok()) continue;
        text += note->title.size() + note_text(note->blocks).size();
    }
    return all ? static_cast<double>(text) / static_cast<double>(all) : 0;
}

}  // namespace quillary::bench

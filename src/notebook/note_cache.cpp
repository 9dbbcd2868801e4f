/*
 * Remembers, per notes folder, what is known about each file, so that a later walk can reuse it.
 * find fills in the slots already known, publish stores a walk's full set, and the seeding calls
 * fill only a folder that has no entry yet. One mutex guards the folders, the generation and the
 * reported files; it is held only inside each method, so callers get copies, not references into
 * the maps.
 */
#include "notebook/note_cache.h"

namespace quillary {

std::shared_ptr<const ListedSummary> listed_summary(NoteSummary summary) {
    auto out = std::make_shared<ListedSummary>();
    out->summary = std::move(summary);
    // Built from out->summary, because the parameter has been moved from by now.
    append_note_summary(out->record, out->summary);
    return out;
}

// slots and known must already be as long as names; positions with no cached entry are left
// untouched. The result counts everything cached for the folder, not the matches: with a, b and c
// cached, asking for b and d marks one slot and returns 3.
size_t NoteCache::find(const fs::path& folder, const std::vector<std::string>& names, std::vector<CachedFile>& slots,
                       std::vector<char>& known) const {
    std::lock_guard lock(m_mutex);
    auto cached = m_folders.find(folder);
    if (cached == m_folders.end()) return 0;
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = cached->second.find(names[i]);
        if (it == cached->second.end()) continue;
        slots[i] = it->second;
        known[i] = 1;
    }
    return cached->second.size();
}

bool NoteCache::has_folder(const fs::path& folder) const {
    std::lock_guard lock(m_mutex);
    return m_folders.contains(folder);
}

void NoteCache::publish(const fs::path& folder, const std::vector<std::string>& names, std::vector<CachedFile>& slots) {
    std::lock_guard lock(m_mutex);
    FolderEntries& entries = m_folders[folder];
    for (size_t i = 0; i < names.size(); ++i) {
        CachedFile& slot = slots[i];
        auto [it, added] = entries.try_emplace(names[i], slot);
        if (added) continue;
        // Search data is carried over only while the file's identity is unchanged. It goes into
        // the caller's slot too, so the rebuild below keeps it.
        if (!slot.search && slot.note && it->second.identity == slot.identity && it->second.search)
            slot.search = it->second.search;
        it->second = slot;
    }
    // Each listed name is in the map by now, so a larger map holds leftovers: a, b, c cached and
    // b, c, d listed gives 4 against 3.
    if (entries.size() != names.size()) {
        // Files have gone since the last walk: only the ones listed now stay.
        FolderEntries next;
        next.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i) next.emplace(names[i], slots[i]);
        entries = std::move(next);
    }
}

void NoteCache::seed(const fs::path& folder, std::vector<std::pair<std::string, CachedFile>> entries) {
    std::lock_guard lock(m_mutex);
    auto [it, added] = m_folders.try_emplace(folder);
    // An existing entry for the folder, even an empty one, wins and the whole seed is dropped.
    if (!added) return;
    it->second.reserve(entries.size());
    for (auto& [name, slot] : entries) it->second.emplace(std::move(name), std::move(slot));
}

uint64_t NoteCache::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void NoteCache::seed_unless_cleared(const fs::path& folder, std::vector<std::pair<std::string, CachedFile>> entries,
                                    uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // The number must be read with generation() before the entries are gathered; a clear or
    // forget_folder since then, of whichever folder, makes it differ, and the old entries are not
    // put back.
    if (generation != m_generation) return;
    auto [it, added] = m_folders.try_emplace(folder);
    if (!added) return;
    it->second.reserve(entries.size());
    for (auto& [name, slot] : entries) it->second.emplace(std::move(name), std::move(slot));
}

std::vector<std::pair<std::string, CachedFile>> NoteCache::settled_entries(const fs::path& folder) const {
    std::vector<std::pair<std::string, CachedFile>> out;
    std::lock_guard lock(m_mutex);
    auto cached = m_folders.find(folder);
    if (cached == m_folders.end()) return out;
    out.reserve(cached->second.size());
    for (const auto& [name, slot] : cached->second)
        if (slot.settled && slot.note)
            out.emplace_back(name, CachedFile{slot.identity, true, slot.note, nullptr, nullptr});
    return out;
}

void NoteCache::forget(const fs::path& file) {
    std::lock_guard lock(m_mutex);
    auto folder = m_folders.find(file.parent_path());
    if (folder != m_folders.end()) folder->second.erase(file.filename().string());
}

void NoteCache::forget_folder(const fs::path& folder) {
    std::lock_guard lock(m_mutex);
    m_folders.erase(folder);
    // Raised even when the folder was not cached, so that a seed still being prepared for it is
    // refused.
    ++m_generation;
}

void NoteCache::clear() {
    std::lock_guard lock(m_mutex);
    m_folders.clear();
    ++m_generation;
}

bool NoteCache::first_report(const fs::path& file, const FileIdentity& identity) {
    std::lock_guard lock(m_mutex);
    auto [it, added] = m_reported.try_emplace(file, identity);
    // A file is reported again only once its identity differs from the last one reported; clear
    // does not reset this.
    if (!added && it->second == identity) return false;
    it->second = identity;
    return true;
}

NoteCache& note_cache() {
    // Never destroyed: threads that are still walking or writing at exit may use it.
    static NoteCache* cache = new NoteCache;
    return *cache;
}

}  // namespace quillary

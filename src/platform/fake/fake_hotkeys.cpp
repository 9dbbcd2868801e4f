/*
 * Keeps hotkey registrations in memory and replays key presses to a listener. Shortcut texts are
 * parsed to Accelerator values, and lookups compare those values rather than the spelling. Tests
 * first script refusals and substitutions, then register_shortcut() consults both lists and logs
 * the result, and press() looks up what was bound. One mutex guards all of this state.
 */
#include "platform/fake/fake_hotkeys.h"

#include <algorithm>
#include <utility>

namespace quillary {

const char* const kFakeTakenText = "the combination is already taken";

Result<std::string> FakeHotkeys::register_shortcut(std::string_view shortcut) {
    std::lock_guard lock(m_mutex);
    auto parsed = parse_accelerator(shortcut);
    std::string reason;
    if (!parsed.ok()) {
        reason = parsed.error();
    } else {
        const Accelerator& a = parsed.value();
        bool taken =
            std::find(m_taken.begin(), m_taken.end(), a) != m_taken.end() ||
            std::any_of(m_registered.begin(), m_registered.end(), [&](const auto& r) { return r.second == a; });
        if (taken) reason = kFakeTakenText;
    }
    // Unparsable texts and taken combinations both end here, so either kind of refusal is logged
    // before it is returned.
    if (!reason.empty()) {
        m_calls.push_back("refused " + std::string(shortcut) + ": " + reason);
        return fail(reason);
    }
    std::string bound(shortcut);
    // The loop does not stop at a match, so the latest substitution for a combination wins.
    for (const auto& [asked, chosen] : m_chosen) {
        if (asked == parsed.value()) bound = chosen;
    }
    if (bound != shortcut)
        m_calls.push_back("register " + std::string(shortcut) + " as " + bound);
    else
        m_calls.push_back("register " + bound);
    auto bound_accelerator = parse_accelerator(bound);
    // Stores the accelerator of the bound text, so press() answers to the substituted keys. If
    // that text does not parse, the asked combination is kept instead.
    m_registered.emplace_back(bound, bound_accelerator.ok() ? bound_accelerator.value() : parsed.value());
    return bound;
}

void FakeHotkeys::choose_instead(std::string_view asked, std::string chosen) {
    auto parsed = parse_accelerator(asked);
    if (!parsed.ok()) return;
    std::lock_guard lock(m_mutex);
    m_chosen.emplace_back(parsed.value(), std::move(chosen));
}

void FakeHotkeys::unregister_all() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("unregister_all");
    // Only registrations go; scripted refusals, substitutions and the listener stay.
    m_registered.clear();
}

void FakeHotkeys::set_listener(HotkeyListener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void FakeHotkeys::hold_elsewhere(std::string_view shortcut) {
    auto parsed = parse_accelerator(shortcut);
    if (!parsed.ok()) return;
    std::lock_guard lock(m_mutex);
    m_taken.push_back(parsed.value());
}

std::vector<std::string> FakeHotkeys::registered() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& r : m_registered) out.push_back(r.first);
    return out;
}

std::vector<std::string> FakeHotkeys::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeHotkeys::clear_calls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Copies the text and listener under the lock and calls after releasing it, so the listener may
// register or unregister shortcuts itself. The listener gets the text as bound, not as passed
// here. With no listener set, a registered shortcut still returns true.
bool FakeHotkeys::press(std::string_view shortcut, bool pressed) {
    auto parsed = parse_accelerator(shortcut);
    if (!parsed.ok()) return false;
    std::string text;
    HotkeyListener listener;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_registered.begin(), m_registered.end(),
                               [&](const auto& r) { return r.second == parsed.value(); });
        if (it == m_registered.end()) return false;
        text = it->first;
        listener = m_listener;
    }
    if (listener) listener(text, pressed);
    return true;
}

}  // namespace quillary

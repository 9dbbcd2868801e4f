#pragma once
// GVariant and GError as the portal code holds them: a variant that unrefs itself, and an
// error's text taken once.

#include <glib.h>

#include <memory>
#include <string>

namespace quillary {

using Variant = std::unique_ptr<GVariant, void (*)(GVariant*)>;

// Takes the reference `v` holds (nullptr stays empty).
Variant own(GVariant* v);

// The message of `error` without the bus's remote-error prefix; clears `error`.
std::string take_error(GError*& error);

}  // namespace quillary

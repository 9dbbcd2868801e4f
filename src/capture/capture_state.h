#pragma once
// The application-wide recording state, managed by the app and handed to every command.

namespace quillary {

struct CaptureState {};

}  // namespace quillary

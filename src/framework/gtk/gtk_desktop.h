#pragma once
// How the window's web view paints the page, chosen before GTK starts.

namespace quillary {

// Has the web view paint the page on the processor where the GL would be a software one (no GPU
// render node this process may open), unless the user chose otherwise in the environment. Mesa's
// software GL then paints no faster than the processor does, and the page's process keeps its
// buffers besides: with a notebook of 50,000 notes it held about 80 MB more. Call before any
// thread starts (it sets the environment) and before the web context is made: the page's
// process takes the setting with the environment it starts with.
void choose_page_painting();

}  // namespace quillary

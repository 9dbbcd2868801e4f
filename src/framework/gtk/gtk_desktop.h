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

// Whether the page is then also drawn without compositing (see make_page_view): composited on
// Mesa's software GL, its layers are kept twice, painted and as the GL's textures, which cost
// the page's process some 60 MB more, and the compositing itself is the processor's work again.
// False where the user asked for compositing in the environment.
bool page_drawn_without_compositing();

}  // namespace quillary

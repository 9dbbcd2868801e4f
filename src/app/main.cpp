// quillary: the desktop notebook.

#include <cstdio>
#include <cstdlib>

#include "config/embedded_resources.h"
#include "framework/gtk/gtk_desktop.h"
#include "framework/gtk/gtk_memory.h"
#include "framework/gtk/gtk_window_system.h"
#include "framework/process.h"
#include "notebook/listing_head_start.h"
#include "notebook/summary_file.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    quillary::share_thread_arenas();
    quillary::save_process_args(argc, argv);
    quillary::choose_page_painting();
    // The page's first listing is made while GTK and the web process start, and answered from
    // there when nothing has changed meanwhile.
    quillary::start_listing_head_start();
    quillary::GtkWindowSystem window_system;
    quillary::run(window_system, quillary::embedded_resources());
    // The summaries of the notes saved last are kept for the next start, whose first listing
    // then needs to read no file.
    quillary::flush_kept_summaries();
    // The application has ended with its event loop. Detached threads (the expiry sweep, a
    // download) may still be running, so the process ends here, without static destructors.
    std::fflush(nullptr);
    std::_Exit(0);
}

// quillary: the desktop notebook.

#include <cstdio>
#include <cstdlib>

#include "config/embedded_resources.h"
#include "framework/gtk/gtk_window_system.h"
#include "framework/process.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    quillary::save_process_args(argc, argv);
    quillary::GtkWindowSystem window_system;
    quillary::run(window_system, quillary::embedded_resources());
    // The application has ended with its event loop. Detached threads (the expiry sweep, a
    // download) may still be running, so the process ends here, without static destructors.
    std::fflush(nullptr);
    std::_Exit(0);
}

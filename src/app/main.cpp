// quillary: the desktop notebook.

#include "config/embedded_resources.h"
#include "framework/gtk/gtk_window_system.h"
#include "framework/process.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    quillary::save_process_args(argc, argv);
    quillary::GtkWindowSystem window_system;
    quillary::run(window_system, quillary::embedded_resources());
    return 0;
}

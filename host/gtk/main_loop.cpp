/*
 * Hands tasks to the GLib main loop: each is copied to the heap as a one-shot idle source at
 * default priority, run once there, then freed by delete_task.
 */
#include "host/gtk/main_loop.h"

#include <glib.h>

#include <exception>
#include <utility>

#include "support/diagnostics.h"

namespace kestrova::host::gtk {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    try {
        (*static_cast<Task*>(data))();
    } catch (const std::exception& error) {
        print_diagnostic("a task on the main loop failed: %s", error.what());
    } catch (...) {
        print_diagnostic("a task on the main loop failed");
    }
    // Removing the source is what frees the task through delete_task.
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void post_to_main_loop(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task(std::move(task)), &delete_task);
}

}  // namespace kestrova::host::gtk

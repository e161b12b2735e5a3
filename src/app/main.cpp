/*
 * Runs the full program with the GTK host factory and its single-instance maker.
 */
#include "host/gtk/gtk_host.h"
#include "src/app/app.h"

int main(int argc, char** argv) {
    return kestrova::app_main(argc, argv, &kestrova::host::gtk::create_host,
                              &kestrova::host::gtk::make_single_instance);
}

// Holds a key grab on the root window, as another program's global shortcut would, until it
// is killed. Usage: x_key_grabber KEYSYM [control] [alt] [shift] [super]. Prints "grabbed"
// once the X server accepted the grab.

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A refused grab is an X error, which would otherwise end the program with a long report.
int on_error(Display*, XErrorEvent* error) {
    std::fprintf(stderr, "X error %d\n", error->error_code);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: x_key_grabber KEYSYM [control] [alt] [shift] [super]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    XSetErrorHandler(&on_error);
    unsigned int modifiers = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "control") == 0) modifiers |= ControlMask;
        if (std::strcmp(argv[i], "alt") == 0) modifiers |= Mod1Mask;
        if (std::strcmp(argv[i], "shift") == 0) modifiers |= ShiftMask;
        if (std::strcmp(argv[i], "super") == 0) modifiers |= Mod4Mask;
    }
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (code == 0) {
        std::fputs("no such key\n", stderr);
        return 1;
    }
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::puts("grabbed");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}

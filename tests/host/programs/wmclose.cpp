// What a window manager does when a person clicks a window's close button: it sends the window
// WM_DELETE_WINDOW. For the tests, under Xvfb, where no window manager runs.
//   wmclose DISPLAY TITLE    exit 0 once sent, 1 when no window of that title came in 10 s
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

static Window withTitle(Display* display, Window under, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        bool same = strcmp(name, title) == 0;
        XFree(name);
        if (same) return under;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++)
            found = withTitle(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wmclose DISPLAY TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (!display) {
        fprintf(stderr, "wmclose: cannot open display %s\n", argv[1]);
        return 1;
    }
    Window window = 0;
    for (int tries = 0; tries < 200 && !window; tries++) {
        window = withTitle(display, DefaultRootWindow(display), argv[2]);
        if (!window) usleep(50000);
    }
    if (!window) {
        fprintf(stderr, "wmclose: no window \"%s\"\n", argv[2]);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

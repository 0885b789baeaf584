/* The two things a window manager would do for the smoke test, which runs without one.

   x11-window atoms         creates the window-manager atoms on the display. The framework looks
                            them up only if they exist and, without them, neither accepts a close
                            request nor reads a window's state.
   x11-window close <id>    asks the window to close the way a title bar's close button does:
                            a WM_DELETE_WINDOW message. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS",
};

static int closeWindow (Display* display, Window window)
{
    XEvent event;
    memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent (display, window, False, NoEventMask, &event) ? 0 : 1;
}

int main (int argc, char** argv)
{
    const int wantsAtoms = argc == 2 && strcmp (argv[1], "atoms") == 0;
    const int wantsClose = argc == 3 && strcmp (argv[1], "close") == 0;

    if (! wantsAtoms && ! wantsClose)
    {
        fprintf (stderr, "usage: x11-window atoms | x11-window close <window id>\n");
        return 2;
    }

    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "x11-window: no display\n");
        return 1;
    }

    int result = 0;

    if (wantsAtoms)
        for (size_t i = 0; i < sizeof (windowManagerAtoms) / sizeof (windowManagerAtoms[0]); ++i)
            XInternAtom (display, windowManagerAtoms[i], False);
    else
        result = closeWindow (display, (Window) strtoul (argv[2], NULL, 0));

    XSync (display, False);
    XCloseDisplay (display);
    return result;
}

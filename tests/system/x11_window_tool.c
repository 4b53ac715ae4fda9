/* Speaks to the X server as a window manager would, for the application tests:
     x11_window_tool intern          creates the WM_PROTOCOLS and WM_DELETE_WINDOW atoms
     x11_window_tool close WINDOW    asks WINDOW to close with a WM_DELETE_WINDOW message */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main (int argc, char** argv)
{
    Display* display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "cannot open display\n");
        return 2;
    }

    Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (argc == 3 && strcmp (argv[1], "close") == 0)
    {
        Window window = (Window) strtoul (argv[2], NULL, 0);
        XEvent event;
        memset (&event, 0, sizeof (event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
    }
    else if (argc != 2 || strcmp (argv[1], "intern") != 0)
    {
        fprintf (stderr, "usage: x11_window_tool intern | close WINDOW\n");
        XCloseDisplay (display);
        return 2;
    }

    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}

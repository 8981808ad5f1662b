/* Holds a global key combination the way another program would, for the host's smoke test:
 * key_grabber <keysym name> <modifier mask>. Prints "held" once the grab is in place and
 * keeps it until it is killed. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: key_grabber <keysym name> <modifier mask>\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    KeyCode key = XKeysymToKeycode(d, XStringToKeysym(argv[1]));
    unsigned mods = (unsigned)strtoul(argv[2], NULL, 0);
    const unsigned extras[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (int i = 0; i < 4; ++i) XGrabKey(d, key, mods | extras[i], DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    printf("held\n");
    fflush(stdout);
    pause();
    return 0;
}

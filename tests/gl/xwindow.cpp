// A test helper that acts on a top-level window of the X display as a person
// and a window manager would: xwindow wait TITLE (prints the window's client
// size once it is there, up to 20 s), xwindow close TITLE (asks it to close,
// as the close button does), xwindow shot TITLE FILE.png (its pixels),
// xwindow pixel TITLE X Y (one pixel of its client area as RRGGBB).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

Window Find(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = Find(d, kids[i], title);
    if (kids) XFree(kids);
    return found;
}

Window Wait(Display* d, const std::string& title) {
    for (int i = 0; i < 200; ++i) {
        if (Window w = Find(d, DefaultRootWindow(d), title)) {
            XWindowAttributes a{};
            XGetWindowAttributes(d, w, &a);
            if (a.map_state == IsViewable) return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xwindow wait|close|shot TITLE [FILE]\n");
        return 2;
    }
    const std::string cmd = argv[1], title = argv[2];
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xwindow: no display\n");
        return 1;
    }
    const Window w = Wait(d, title);
    if (!w) {
        std::fprintf(stderr, "xwindow: no window \"%s\"\n", title.c_str());
        return 1;
    }
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    if (cmd == "wait") {
        std::printf("%dx%d\n", a.width, a.height);
    } else if (cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    } else if (cmd == "pixel" && argc > 4) {
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        if (x < 0 || y < 0 || x >= a.width || y >= a.height) return 1;
        XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 1;
        std::printf("%06lX\n", XGetPixel(img, 0, 0) & 0xFFFFFF);
        XDestroyImage(img);
    } else if (cmd == "shot" && argc > 3) {
        XImage* img =
            XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!img) return 1;
        std::vector<unsigned char> rgb;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                rgb.push_back(uint8_t(p >> 16));
                rgb.push_back(uint8_t(p >> 8));
                rgb.push_back(uint8_t(p));
            }
        XDestroyImage(img);
        stbi_write_png(argv[3], a.width, a.height, 3, rgb.data(), a.width * 3);
    } else {
        std::fprintf(stderr, "xwindow: unknown command %s\n", cmd.c_str());
        return 2;
    }
    XCloseDisplay(d);
    return 0;
}

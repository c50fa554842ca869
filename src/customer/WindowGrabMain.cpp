// window_grab TITLE FILE.png
//
// Saves the picture of the top-level X window whose title starts with TITLE
// (the toolkit may append the application's name) as a PNG file; exit code 1 when no such window is mapped. scripts/run uses it to
// take screenshots of the running program on its private Xvfb display,
// where no window manager adds frames.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The window's _NET_WM_NAME (UTF-8), or WM_NAME when it has none.
std::string TitleOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Depth-first, so the client window is found under any frame window.
Window FindWindow(Display* display, Window parent, const std::string& title)
{
    Window root = 0;
    Window ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int index = 0; index < count && !found; ++index) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (TitleOf(display, children[index]).rfind(title, 0) == 0)
            found = children[index];
        else
            found = FindWindow(display, children[index], title);
    }
    if (children)
        XFree(children);
    return found;
}

QImage Grab(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    // XDestroyImage is a macro, so the deleter wraps it.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    const std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap),
        destroy);
    if (!image)
        return {};
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image.get(), x, y)) | 0xFF000000u);
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_grab TITLE FILE.png\n");
        return 2;
    }
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        std::fprintf(stderr, "window_grab: no X display\n");
        return 2;
    }
    const Window window = FindWindow(display.get(), DefaultRootWindow(display.get()), argv[1]);
    if (!window)
        return 1;
    const QImage picture = Grab(display.get(), window);
    if (picture.isNull() || !picture.save(argv[2], "PNG")) {
        std::fprintf(stderr, "window_grab: cannot save %s\n", argv[2]);
        return 1;
    }
    return 0;
}

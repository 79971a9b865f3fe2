/* x_root_image OUT: writes what the X screen shows to OUT as a binary PPM (P6), read with one
 * XGetImage of the root window. xwd reads each window of another visual on its own and shows
 * Wine's popup windows (tooltips, menus) black; this is the screen's own picture.
 * Exit code 0 on success, 2 without a display, 3 when the screen cannot be read, 4 when OUT
 * cannot be written. A Unix program: the Windows tests start it through /bin/sh. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x_root_image OUT.ppm\n");
    return 1;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attr;
  if (!XGetWindowAttributes(display, root, &attr)) return 3;
  XImage* image =
      XGetImage(display, root, 0, 0, (unsigned)attr.width, (unsigned)attr.height, AllPlanes, ZPixmap);
  if (!image) return 3;
  const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
  int rs = 0, gs = 0, bs = 0;
  while (rm && !((rm >> rs) & 1))
    ++rs;
  while (gm && !((gm >> gs) & 1))
    ++gs;
  while (bm && !((bm >> bs) & 1))
    ++bs;
  FILE* out = fopen(argv[1], "wb");
  if (!out) return 4;
  fprintf(out, "P6\n%d %d\n255\n", attr.width, attr.height);
  int ok = 1;
  for (int y = 0; y < attr.height && ok; ++y)
    for (int x = 0; x < attr.width && ok; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const unsigned char c[3] = {(unsigned char)((p & rm) >> rs), (unsigned char)((p & gm) >> gs),
                                  (unsigned char)((p & bm) >> bs)};
      ok = fwrite(c, 1, 3, out) == 3;
    }
  if (fclose(out) != 0) ok = 0;
  XDestroyImage(image);
  XCloseDisplay(display);
  return ok ? 0 : 4;
}

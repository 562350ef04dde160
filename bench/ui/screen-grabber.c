/* The eyes and hand of the first-screen benchmark: one process that stays
 * connected to the X server and, told on standard input, grabs the whole screen
 * or clicks a point of it.
 *
 *   g        the screen as an XWD file (the layout xwd writes, no colormap), or
 *            nothing when it is the same as at the grab before,
 *   c X Y    the pointer moved to X,Y and button 1 pressed and released,
 *
 * each answered on standard output by a 4-byte big-endian length and that many
 * bytes (none for a click, once the server has carried it out). Comparing here
 * spares the caller reading and comparing 4 MB for each of the hundreds of
 * still frames a start shows.
 *
 * Starting xwd for each grab and xdotool for each click cost 25-50 ms and about
 * 30 ms a time on these machines, so a frame was timed up to a grab late and a
 * click came that much after the label it answered was drawn. Here a grab is a
 * copy through shared memory and a click is two requests of the XTEST
 * extension. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

static void put32(unsigned char* at, uint32_t v) {
  at[0] = v >> 24;
  at[1] = v >> 16;
  at[2] = v >> 8;
  at[3] = v;
}

static void reply(const void* data, uint32_t size) {
  unsigned char length[4];
  put32(length, size);
  fwrite(length, 1, 4, stdout);
  if (size) fwrite(data, 1, size, stdout);
  fflush(stdout);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen-grabber: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XShmQueryExtension(display) || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "screen-grabber: the X server lacks MIT-SHM or XTEST\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  unsigned width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  XShmSegmentInfo shm;
  XImage* image = XShmCreateImage(display, visual, DefaultDepth(display, screen), ZPixmap, NULL, &shm, width, height);
  if (!image) {
    fprintf(stderr, "screen-grabber: cannot make a shared image\n");
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  if (shm.shmid < 0 || shm.shmaddr == (void*)-1 || !XShmAttach(display, &shm)) {
    fprintf(stderr, "screen-grabber: cannot share memory with the X server\n");
    return 1;
  }
  XSync(display, False);
  /* Marked for removal now, so that it goes with this process however it ends. */
  shmctl(shm.shmid, IPC_RMID, NULL);

  /* The header of an XWD file (version 7): 25 big-endian words and the window's name. */
  static const char kName[] = "screen";
  const uint32_t header_size = 25 * 4 + sizeof kName;
  const uint32_t pixels = (uint32_t)image->bytes_per_line * height;
  unsigned char* file = malloc(header_size + pixels);
  int grabbed = 0;
  uint32_t fields[25] = {header_size,
                         7,
                         ZPixmap,
                         (uint32_t)image->depth,
                         width,
                         height,
                         0,
                         (uint32_t)image->byte_order,
                         (uint32_t)image->bitmap_unit,
                         (uint32_t)image->bitmap_bit_order,
                         (uint32_t)image->bitmap_pad,
                         (uint32_t)image->bits_per_pixel,
                         (uint32_t)image->bytes_per_line,
                         (uint32_t)visual->class,
                         (uint32_t)visual->red_mask,
                         (uint32_t)visual->green_mask,
                         (uint32_t)visual->blue_mask,
                         (uint32_t)visual->bits_per_rgb,
                         (uint32_t)visual->map_entries,
                         0,
                         width,
                         height,
                         0,
                         0,
                         0};
  for (int i = 0; i < 25; i++) put32(file + 4 * i, fields[i]);
  memcpy(file + 100, kName, sizeof kName);

  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    int x, y;
    if (line[0] == 'g') {
      if (!XShmGetImage(display, root, image, 0, 0, AllPlanes)) {
        fprintf(stderr, "screen-grabber: the grab failed\n");
        return 1;
      }
      if (grabbed && memcmp(file + header_size, image->data, pixels) == 0) {
        reply(NULL, 0);
        continue;
      }
      memcpy(file + header_size, image->data, pixels);
      grabbed = 1;
      reply(file, header_size + pixels);
    } else if (sscanf(line, "c %d %d", &x, &y) == 2) {
      XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XSync(display, False);
      reply(NULL, 0);
    } else {
      fprintf(stderr, "screen-grabber: unknown request %s", line);
      return 1;
    }
  }
  return 0;
}

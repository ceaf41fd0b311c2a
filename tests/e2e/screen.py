"""Reading what a screenshot shows: colours of regions and where light text lies. What the page
reports of itself proves nothing about the screen (a view can take every key and click while
nothing it draws arrives), so the tests that are about the screen read its pixels."""

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def luma(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


class Picture:
    def __init__(self, path):
        pb = GdkPixbuf.Pixbuf.new_from_file(path)
        self.path = path
        self.width = pb.get_width()
        self.height = pb.get_height()
        self._stride = pb.get_rowstride()
        self._channels = pb.get_n_channels()
        self._pixels = pb.get_pixels()

    def pixel(self, x, y):
        i = y * self._stride + x * self._channels
        return tuple(self._pixels[i:i + 3])

    def _box(self, rect):
        x, y, w, h = (int(round(v)) for v in rect)
        x0, y0 = max(0, x), max(0, y)
        return x0, y0, min(self.width, x + w), min(self.height, y + h)

    def mean(self, rect):
        """The mean colour of a rectangle (x, y, width, height)."""
        x0, y0, x1, y1 = self._box(rect)
        total, count = [0, 0, 0], 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                for k, v in enumerate(self.pixel(x, y)):
                    total[k] += v
                count += 1
        return tuple(t / max(count, 1) for t in total)

    def light_columns(self, rect, threshold=170):
        """The x of every column of the rectangle that holds a pixel lighter than `threshold`."""
        x0, y0, x1, y1 = self._box(rect)
        return [x for x in range(x0, x1)
                if any(luma(self.pixel(x, y)) > threshold for y in range(y0, y1))]

    def brightness(self):
        """The luma of the whole picture's mean colour, 0 to 255."""
        return luma(self.mean((0, 0, self.width, self.height)))

    def text_rows(self, threshold=128, light_ink=False):
        """The (top, bottom) of each band of rows holding ink, top to bottom: the lines of a
        menu, dark ink on a light one or, with `light_ink`, light ink on a dark one."""
        def ink(rgb):
            return luma(rgb) > threshold if light_ink else luma(rgb) < threshold
        rows, start = [], None
        for y in range(self.height):
            inked = any(ink(self.pixel(x, y)) for x in range(2, self.width - 2))
            if inked and start is None:
                start = y
            elif not inked and start is not None:
                rows.append((start, y))
                start = None
        if start is not None:
            rows.append((start, self.height))
        return rows


# The toolkit's light theme draws its menus and dialogs at a luma near 240; the page's dark look,
# and the theme's dark variant beside it, stay far below this.
DARK_LIMIT = 110


def inset(rect, by):
    x, y, w, h = rect
    return (x + by, y + by, w - 2 * by, h - 2 * by)


def looks_active(rgb):
    """The accent's red-pink of a chosen option button."""
    r, g, _ = rgb
    return r > 170 and r - g > 100


def looks_plain(rgb):
    """A button that is not chosen: dark glass."""
    return rgb[0] < 110

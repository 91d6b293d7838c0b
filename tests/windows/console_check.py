"""Checks what the console probe read back from the console screen buffer
("make-many DIR" makes the tree that Ctrl+C interrupts; "check WORK")."""
import os
import sys
import zipfile

MANY = 600
COMMENT = b"Stamped under Wine\r\n"


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def make_many(tree):
    os.makedirs(os.path.join(tree, "zips"))
    for number in range(MANY):
        with zipfile.ZipFile(os.path.join(tree, "zips", "a%04d.zip" % number), "w") as archive:
            archive.writestr("x.txt", "x" * 100)
    with open(os.path.join(tree, "bbs.cmt"), "wb") as out:
        out.write(COMMENT)


def screen(folder):
    """The exit line, and the rows as (text, attributes) pairs."""
    lines = open(os.path.join(folder, "probe.out"), "rb").read().decode("utf-8").split("\n")
    rows = []
    for text, attributes in zip(lines[1::2], lines[2::2]):
        if not text.startswith("T ") or not attributes.startswith("A "):
            fail("probe output out of step in " + folder)
        cells = attributes[2:]
        rows.append((text[2:], [int(cells[i:i + 2], 16) for i in range(0, len(cells), 2)]))
    return lines[0], rows


def row_with(rows, start, folder):
    for text, attributes in rows:
        if text.startswith(start):
            return text, attributes
    fail("%s: no row starts %r:\n%s" % (folder, start, "\n".join(t for t, _ in rows)))


def log_of(folder):
    return open(os.path.join(folder, "log.txt"), "rb").read().decode("utf-8")


def check(work):
    folder = os.path.join(work, "screen")
    exit_line, rows = screen(folder)
    if not exit_line.startswith("exit 0 "):
        fail("screen run: " + exit_line)
    # The result words in the result's colour, the name in the start
    # colour; the box in cyan, its text bright white.
    for start, colour in [("Branded OK: a.zip", 0x0A), ("Branded OK: sub\\deeper.ZIP", 0x0A),
                          ("Branded OK: Caf\u00e9.zip", 0x0A), ("Not a .ZIP file: text.zip", 0x0C),
                          ("Access denied: locked.zip", 0x0C),
                          ("Comment header not found: cut.zip", 0x0E)]:
        if start.startswith("Access denied"):
            continue  # root writes the archive under Wine: no read-only one here
        text, attributes = row_with(rows, start, folder)
        words = start.split(":")[0]
        if text != start:
            fail("row %r, wanted %r" % (text, start))
        if attributes[:len(words)] != [colour] * len(words):
            fail("%s: words in %s" % (start, attributes[:len(words)]))
        if attributes[len(words) + 2:len(start)] != [0x07] * (len(start) - len(words) - 2):
            fail("%s: name in %s" % (start, attributes[len(words) + 2:len(start)]))
    text, attributes = row_with(rows, "\u250c", folder)
    if attributes[0] != 0x03:
        fail("box in %02X" % attributes[0])
    text, attributes = row_with(rows, "\u2502 Kestovan v", folder)
    if attributes[2] != 0x0F:
        fail("box text in %02X" % attributes[2])

    # A key waiting before the walk: it stops at its first poll.
    folder = os.path.join(work, "key")
    _, rows = screen(folder)
    row_with(rows, "Processing was aborted by user!", folder)
    log = log_of(folder)
    if "Processing was aborted by user!\r\n" not in log or log.count("Branded OK:") >= 4:
        fail("key run's log:\n" + log)

    # Ctrl+C partway: stopped in order, every archive whole, branded or not.
    folder = os.path.join(work, "ctrl-c")
    _, rows = screen(folder)
    row_with(rows, "Processing was aborted by user!", folder)
    log = log_of(folder)
    branded = log.count("Branded OK:")
    if "Processing was aborted by user!\r\n" not in log or not 0 < branded < MANY:
        fail("Ctrl+C run's log:\n" + log)
    marked = 0
    for number in range(MANY):
        with zipfile.ZipFile(os.path.join(folder, "zips", "a%04d.zip" % number)) as archive:
            if archive.testzip() is not None:
                fail("a%04d.zip damaged" % number)
            if archive.comment == COMMENT:
                marked += 1
            elif archive.comment != b"":
                fail("a%04d.zip has a torn comment" % number)
    if marked != branded:
        fail("%d archives carry the comment, the log names %d" % (marked, branded))


if __name__ == "__main__":
    if sys.argv[1] == "make-many":
        make_many(sys.argv[2])
    else:
        check(sys.argv[2])

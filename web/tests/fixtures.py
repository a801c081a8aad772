"""The fixtures of the web tests, made from the table in fixtures.json.

    fixtures.py --picture-writer MKSTPICTURE --converter TRANSLATE FOLDER

Each row names a file and how to make it: "make", the arguments of the
project's picture writer (cut to its first "keep" bytes, for a damaged
file), or "convert", a PNG that the converter writes of another row's
picture (a file of a format no add-on reads). A picture's row says which
add-on reads it ("translator"), the format it finds ("format") and whether
by its name ("byName"); the name its PNG takes in a ZIP of them all ("png",
when it is not NAME.png); a refused file's row the reason the roster gives,
and whether the page passes it over when it comes in a folder
("passedOverInFolder": its name is not a picture format's).

FOLDER gets every file, the converter's PPM of each picture (FILE.ppm: what
the page and the module must show), and fixtures.json, the table with each
row's "path" and, for a picture, its "ppm".
"""

import argparse
import json
import os
import subprocess
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures.json")


def read_ppm(path):
    """A binary PPM's width, height and RGB bytes."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: {len(pixels)} pixel bytes for {width} x {height}")
    return width, height, pixels


def load(folder):
    """The table as fixtures.py wrote it into FOLDER."""
    with open(os.path.join(folder, "fixtures.json")) as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--picture-writer", required=True)
    parser.add_argument("--converter", required=True)
    parser.add_argument("folder")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    with open(TABLE) as f:
        rows = json.load(f)
    for row in rows:
        path = os.path.join(args.folder, row["file"])
        row["path"] = path
        if "make" in row:
            subprocess.run([args.picture_writer, *row["make"], path], check=True)
            if "keep" in row:
                with open(path, "rb") as f:
                    kept = f.read(row["keep"])
                with open(path, "wb") as f:
                    f.write(kept)
        else:
            source = os.path.join(args.folder, row["convert"])
            subprocess.run([args.converter, "--force", source, path], check=True)
        if "reason" not in row:
            row["ppm"] = path + ".ppm"
            subprocess.run([args.converter, "--force", "--to", "ppm", path, row["ppm"]],
                           check=True)
    with open(os.path.join(args.folder, "fixtures.json"), "w") as f:
        json.dump(rows, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())

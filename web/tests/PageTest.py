"""The page in a real browser: headless Chromium opens it from file://, is
given every fixture of fixtures.py, and the test reads back what a person
would get: each card's canvases (the converter's pixels, exactly), its kind
and size, the refused cards' reasons; the PNG of every card and the ZIP of
them all, downloaded as a person would and decoded here; the controls
reached with the keyboard; a folder, picked and dropped; and the browser's
own record of every request, which must hold nothing but the page's file.

    PageTest.py --page PAGE --fixtures FOLDER --chromium BROWSER
        --chromedriver DRIVER --output FOLDER
"""

import argparse
import base64
import glob
import json
import os
import struct
import sys
import tempfile
import time
import zipfile
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402

ZOOM = 2  # the page's first zoom


def decode_png(data):
    """An 8-bit, non-interlaced RGB or RGBA PNG's width, height and RGB bytes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise ValueError(f"chunk {kind} fails its CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    pixels = b"".join(rows)
    if channels == 4:
        if any(alpha != 255 for alpha in pixels[3::4]):
            raise ValueError("PNG with pixels that are not opaque")
        pixels = bytes(b for i, b in enumerate(pixels) if i % 4 != 3)
    return width, height, pixels


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
            print(f"FAIL {what}", flush=True)
        return condition


def same_pixels(checks, what, got, ppm):
    width, height, rgb = ppm
    if not checks.expect(got[:2] == (width, height),
                         f"{what}: {got[0]} x {got[1]}, not {width} x {height}"):
        return
    if got[2] != rgb:
        first = next(i for i in range(len(rgb)) if got[2][i] != rgb[i]) // 3
        checks.expect(False, f"{what}: pixel {first % width},{first // width} differs")


CANVAS_RGB = """
const canvas = arguments[0];
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let opaque = true, text = '';
const rgb = new Uint8Array(canvas.width * canvas.height * 3);
for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
    rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
    opaque = opaque && data[i + 3] === 255;
}
for (let i = 0; i < rgb.length; i += 32768)
    text += String.fromCharCode.apply(null, rgb.subarray(i, i + 32768));
return [canvas.width, canvas.height, opaque, btoa(text), canvas.style.width,
        getComputedStyle(canvas).imageRendering];
"""


def start_browser(args, profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    for flag in ["--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1300,1000", "--user-data-dir=" + profile]:
        options.add_argument(flag)
    # Chromium's sandbox needs an unprivileged user.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait_for(condition, seconds, what):
    """Polls until condition() holds; a bound for a browser that hangs, not a timing."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    raise TimeoutError(what)


def main():
    parser = argparse.ArgumentParser()
    for name in ["--page", "--fixtures", "--chromium", "--chromedriver", "--output"]:
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.output) as scratch:
        return run(args, os.path.join(scratch, "profile"), os.path.join(scratch, "downloads"))


def run(args, profile, downloads):
    os.makedirs(downloads)
    rows = fixtures.load(args.fixtures)
    ppms = {row["file"]: fixtures.read_ppm(row["ppm"]) for row in rows if "ppm" in row}
    pictures = [row for row in rows if "ppm" in row]
    checks = Checks()
    page_url = "file://" + os.path.abspath(args.page)

    driver = start_browser(args, profile, downloads)
    try:
        driver.get(page_url)
        driver.find_element(By.ID, "files").send_keys("\n".join(row["path"] for row in rows))
        wait_for(lambda: len(driver.find_elements(By.CSS_SELECTOR, ".card")) == len(rows)
                 and not driver.find_element(By.ID, "download-all").get_property("disabled"),
                 60, "the cards")
        cards = {card.find_element(By.TAG_NAME, "h2").text: card
                 for card in driver.find_elements(By.CSS_SELECTOR, ".card")}
        order = [card.find_element(By.TAG_NAME, "h2").text
                 for card in driver.find_elements(By.CSS_SELECTOR, ".card")]
        checks.expect(order == [row["file"] for row in rows],
                      f"the cards are in the order {order}, not the files'")
        footer = driver.find_element(By.ID, "add-ons").text
        for translator in {row["translator"] for row in pictures}:
            checks.expect(f"{translator} (" in footer, f"the page names no {translator}: {footer!r}")
        refused = len(rows) - len(pictures)
        line = driver.find_element(By.ID, "progress").text
        checks.expect(line == f"{len(pictures)} pictures, {refused} refused.",
                      f"the progress line says {line!r}")

        for row in rows:
            card = cards.get(row["file"])
            if not checks.expect(card is not None, f"{row['file']}: no card"):
                continue
            classes = card.get_attribute("class").split()
            if "reason" in row:
                checks.expect("refused" in classes, f"{row['file']}: not refused")
                reason = card.find_elements(By.CSS_SELECTOR, ".reason")
                checks.expect(reason and reason[0].text == row["reason"],
                              f"{row['file']}: reason {reason[0].text if reason else None!r}, "
                              f"not {row['reason']!r}")
                checks.expect(not card.find_elements(By.CSS_SELECTOR, "canvas, img"),
                              f"{row['file']}: a refused card shows an image")
                continue
            checks.expect("picture" in classes, f"{row['file']}: not a picture card")
            kind = card.find_element(By.CSS_SELECTOR, ".kind").text
            checks.expect(kind.startswith(f"{row['format']} ({row['translator']})"),
                          f"{row['file']}: kind {kind!r}")
            checks.expect(("known by its name" in kind) == row.get("byName", False),
                          f"{row['file']}: kind {kind!r} says wrongly how it was known")
            width, height, _ = ppms[row["file"]]
            size = card.find_element(By.CSS_SELECTOR, ".size").text
            checks.expect(size.startswith(f"{width} × {height} pixels, "
                                          f"{os.path.getsize(row['path'])} bytes"),
                          f"{row['file']}: size {size!r}")
            for view, zoom in [("real", 1), ("zoomed", ZOOM)]:
                w, h, opaque, rgb, shown, rendering = driver.execute_script(
                    CANVAS_RGB, card.find_element(By.CSS_SELECTOR, f"canvas.{view}"))
                what = f"{row['file']}: the {view} canvas"
                checks.expect(opaque, f"{what} is not opaque")
                same_pixels(checks, what, (w, h, base64.b64decode(rgb)), ppms[row["file"]])
                if zoom != 1:
                    checks.expect(shown == f"{w * zoom}px", f"{what} is {shown} wide")
                    checks.expect(rendering == "pixelated", f"{what} is drawn {rendering}")
            card.find_element(By.CSS_SELECTOR, "button.download").click()

        driver.find_element(By.ID, "download-all").click()
        singles = {os.path.splitext(row["file"])[0] + ".png" for row in pictures}
        expected = singles | {"atari-st-pictures.zip"}

        def arrived():
            names = {os.path.basename(p) for p in glob.glob(os.path.join(downloads, "*"))}
            return expected <= names and not any(n.endswith(".crdownload") for n in names)
        wait_for(arrived, 60, "the downloads")
        for row in pictures:
            if row.get("png") is None:  # a twin of another row's name
                name = os.path.splitext(row["file"])[0] + ".png"
                with open(os.path.join(downloads, name), "rb") as f:
                    same_pixels(checks, f"{name}, downloaded", decode_png(f.read()),
                                ppms[row["file"]])
        with zipfile.ZipFile(os.path.join(downloads, "atari-st-pictures.zip")) as archive:
            checks.expect(archive.testzip() is None, "the ZIP fails a CRC")
            names = {row.get("png", os.path.splitext(row["file"])[0] + ".png"): row
                     for row in pictures}
            checks.expect(sorted(archive.namelist()) == sorted(names),
                          f"the ZIP holds {sorted(archive.namelist())}")
            for name in archive.namelist():
                if name in names:
                    same_pixels(checks, f"{name} in the ZIP", decode_png(archive.read(name)),
                                ppms[names[name]["file"]])

        # Every control is reached with Tab, and the zoom is changed with a
        # key: the zoomed canvases follow.
        driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0);")
        reached = set()
        for _ in range(8 + len(pictures)):
            ActionChains(driver).send_keys(Keys.TAB).perform()
            reached.add(driver.execute_script(
                "const e = document.activeElement;"
                "return e.id || e.className || e.tagName;"))
        for control in ["files", "folder", "zoom", "download-all", "clear", "download"]:
            checks.expect(control in reached, f"Tab never reaches {control}: {sorted(reached)}")
        zoom = driver.find_element(By.ID, "zoom")
        zoom.send_keys(Keys.ARROW_DOWN)
        first = cards[pictures[0]["file"]].find_element(By.CSS_SELECTOR, "canvas.zoomed")
        checks.expect(first.value_of_css_property("width") == f"{first.get_property('width') * 3}px",
                      f"zoomed canvas {first.value_of_css_property('width')} wide after 3×")

        zoom.send_keys(Keys.HOME)  # 1×: more cards in the screenshot
        # A folder, picked or dropped: its pictures and the files named as
        # pictures get cards, with their paths in it; its other files are
        # passed over.
        folder = os.path.basename(os.path.normpath(args.fixtures))
        shown = [f"{folder}/{row['file']}" for row in rows if not row.get("passedOverInFolder")]
        others = len(os.listdir(args.fixtures)) - len(shown)

        def pick():
            driver.find_element(By.ID, "folder").send_keys(os.path.abspath(args.fixtures))

        def drop():  # a picture beside the folder, too
            data = {"items": [], "dragOperationsMask": 1,
                    "files": [rows[0]["path"], os.path.abspath(args.fixtures)]}
            for step in ["dragEnter", "dragOver", "drop"]:
                driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                       {"type": step, "x": 400, "y": 300, "data": data})

        for way, give, beside in [("picked", pick, []), ("dropped", drop, [rows[0]["file"]])]:
            driver.find_element(By.ID, "clear").click()
            give()
            # Cleared, the progress line is empty until the folder is read.
            wait_for(lambda: driver.find_element(By.ID, "progress").text.endswith("."),
                     60, f"the {way} folder")
            paths = sorted(h.text for h in driver.find_elements(By.CSS_SELECTOR, ".card h2"))
            checks.expect(paths == sorted(shown + beside), f"the {way} folder's cards are {paths}")
            line = driver.find_element(By.ID, "progress").text
            checks.expect(line.endswith(f", {others} other files passed over."),
                          f"after the {way} folder the progress line says {line!r}")

        screenshot = os.path.join(args.output, "page.png")
        driver.execute_script("window.scrollTo(0, 0);")
        driver.save_screenshot(screenshot)
        print(f"screenshot: {screenshot}")

        # The browser's record of the page's requests: the page's file, and
        # the worker and downloads made from its own memory.
        # (The browser's own pages, its first tab's, are not the page's.)
        requests = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            params = message["params"]
            if params.get("documentURL", "").startswith((page_url, "blob:")):
                requests.append(params["request"]["url"])
        checks.expect(page_url in requests, f"the record of requests lacks the page: {requests}")
        others = [url for url in requests if url != page_url
                  and not url.startswith(("blob:", "data:"))]
        checks.expect(not others, f"requests beyond the page: {others}")
        problems = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        checks.expect(not problems, f"the console reports {problems}")
    finally:
        driver.quit()

    print(f"page: {len(checks.failures)} failed checks")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())

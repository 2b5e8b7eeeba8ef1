#!/usr/bin/python3
"""The HTML report in a real browser: headless Chromium driven by Selenium.

Usage: html_browser_check.py VELLUM_REPORT SAMPLES OUT_DIR. Writes the report of a search of the
samples, opens it without a network and checks the rows, each picture's natural size, a sort and
a filter; leaves a screenshot in OUT_DIR. Exit 77 (skipped) when Chromium or Selenium is missing.
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def main():
    program, samples, out_dir = sys.argv[1:4]
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    browser = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not browser or not driver_path:
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP
    if not os.path.isfile(os.path.join(samples, "thumbnails.tsv")):
        print("skipped: no samples at " + samples)
        return SKIP

    folder = samples
    work = tempfile.mkdtemp()
    try:
        page = os.path.join(work, "report.html")
        # Status 1: a sample that is no document is named, and listed as such.
        if subprocess.run([program, "search", folder, "-q", "-p", "Part Number", "-o", page],
                          stderr=subprocess.DEVNULL).returncode not in (0, 1):
            print("FAIL: the report was not written")
            return 1
        listing = subprocess.run([program, "search", folder, "-q", "--format", "csv"],
                                 capture_output=True).stdout.decode("utf-8")
        rows = list(csv.DictReader(io.StringIO(listing)))
        with open(os.path.join(samples, "thumbnails.tsv"), encoding="utf-8") as f:
            kinds = {r["path"]: r["kind"] for r in csv.DictReader(f, delimiter="\t")}
        expected_pictures = sum(
            1 for r in rows
            if kinds.get((r["Path"] + r["Filename"])[len(samples.rstrip("/")) + 1:]) == "png")

        options = webdriver.ChromeOptions()
        options.binary_location = browser
        options.add_argument("--headless=new")
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        for flag in ("--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--no-first-run", "--disable-gpu",
                     "--window-size=1400,900", "--user-data-dir=" + os.path.join(work, "profile")):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        failures = []
        try:
            driver.get("file://" + page)
            table = driver.find_element(By.ID, "report")
            heads = [th.text.strip(" \u25b2\u25bc") for th in table.find_elements(By.CSS_SELECTOR, "thead th")]
            if heads != ["Picture", "Browsername", "Filename", "Path", "Dirty", "HealthStatus",
                         "Compacted", "VersionCreated", "VersionLastSaved", "InternalName",
                         "Part Number"]:
                failures.append("headers: %r" % heads)
            body_rows = table.find_elements(By.CSS_SELECTOR, "tbody tr")
            if len(body_rows) != len(rows):
                failures.append("%d rows, the listing has %d" % (len(body_rows), len(rows)))
            sizes = driver.execute_script(
                "return Array.from(document.images).map(i => [i.complete, i.naturalWidth, i.naturalHeight]);")
            if len(sizes) != expected_pictures or len(sizes) in (0, len(rows)):
                failures.append("%d pictures, %d documents store one" % (len(sizes), expected_pictures))
            for complete, w, h in sizes:
                if not complete or max(w, h) != 96:
                    failures.append("a picture of %dx%d" % (w, h))
                    break
            fetched = driver.execute_script(
                "return performance.getEntriesByType('resource').map(e => e.name);")
            if fetched:
                failures.append("the page fetched %r" % fetched)

            # One sort: Filename ascending, then descending.
            names = [r["Filename"] for r in rows]
            filename_head = table.find_elements(By.CSS_SELECTOR, "thead th")[2]
            column = lambda: driver.execute_script(
                "return Array.from(document.querySelectorAll('#report tbody tr'))"
                ".map(r => r.cells[2].textContent);")
            # Names sort as people read them (the browser's collation): every name once,
            # leading numbers by their value, then letters in any case; names alike but for
            # their numbers in the numbers' order; the second click reverses.
            def first(text):
                lead = re.match(r"\d+", text)
                return (0, int(lead.group())) if lead else (1, text[:1].lower())
            filename_head.click()
            ascending = column()
            if sorted(ascending) != sorted(names):
                failures.append("sorting lost or added rows")
            if [first(n) for n in ascending] != sorted(first(n) for n in ascending):
                failures.append("sorted ascending: %r" % ascending[:8])
            numbered = {}
            for n in ascending:
                numbered.setdefault(re.sub(r"\d+", "#", n.lower()), []).append(
                    [int(d) for d in re.findall(r"\d+", n)])
            for skeleton, numbers in numbered.items():
                if numbers != sorted(numbers):
                    failures.append("%s sorted as %r" % (skeleton, numbers))
            filename_head.click()
            descending = column()
            if [n.lower() for n in descending] != [n.lower() for n in reversed(ascending)]:
                failures.append("sorted descending: %r" % descending[:8])

            # One filter: the rows whose text holds "part1" (any case) stay.
            wanted = "part1"
            box = driver.find_element(By.ID, "filter")
            box.send_keys("PART1")
            visible = driver.execute_script(
                "return Array.from(document.querySelectorAll('#report tbody tr'))"
                ".filter(r => !r.hidden).length;")
            expected_visible = sum(1 for r in rows if any(wanted in v.lower() for v in r.values()))
            if visible != expected_visible or expected_visible == 0:
                failures.append("filter left %d rows, not %d" % (visible, expected_visible))
            driver.execute_script(
                "var f = document.getElementById('filter'); f.value = '';"
                "f.dispatchEvent(new Event('input'));")
            os.makedirs(out_dir, exist_ok=True)
            driver.save_screenshot(os.path.join(out_dir, "html-report.png"))
        finally:
            driver.quit()
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            return 1
        print("html report in chromium: %d rows, %d pictures of 96 px, sort and filter ok"
              % (len(rows), expected_pictures))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

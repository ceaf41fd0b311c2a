#!/usr/bin/env python3
"""Sums the results of every suite into one "N passed, N failed" line."""
import json
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
passed = failed = 0
rows = []

for xml_file in sorted(results.glob("*.xml")):
    root = ET.parse(xml_file).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    p = f = 0
    for suite in suites:
        cases = suite.findall("testcase")
        if not cases:
            f += int(suite.get("failures", 0)) + int(suite.get("errors", 0))
            p += max(0, int(suite.get("tests", 0)) - f)
            continue
        for case in cases:
            if case.find("skipped") is not None and case.get("status") in ("notrun", "disabled"):
                continue
            if case.find("failure") is not None or case.find("error") is not None:
                f += 1
            else:
                p += 1
    rows.append((xml_file.stem, p, f))

vitest = results / "vitest.json"
if vitest.exists():
    data = json.loads(vitest.read_text())
    rows.append(("vitest", data.get("numPassedTests", 0), data.get("numFailedTests", 0)))
else:
    rows.append(("vitest (no results)", 0, 1))

browser = results / "browser.json"
if browser.exists():
    data = json.loads(browser.read_text())
    rows.append(("browser", data.get("passed", 0), data.get("failed", 0)))

for name, p, f in rows:
    print(f"  {name}: {p} passed, {f} failed")
    passed += p
    failed += f
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)

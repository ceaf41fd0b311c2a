#!/usr/bin/env python3
"""Sums the results of every suite into one "N passed, N failed" line."""
import json
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
passed = failed = 0
rows = []

# CTest marks a case it did not run by its status, with a <skipped> element ("notrun": skipped
# by the test itself, or never started) or, in 3.25, without one ("disabled").
NOT_RUN = ("notrun", "disabled", "skipped")


def ran(case):
    return case.get("status") not in NOT_RUN and case.find("skipped") is None


def failed_case(case):
    return (case.get("status") == "fail" or case.find("failure") is not None
            or case.find("error") is not None)


for xml_file in sorted(results.glob("*.xml")):
    root = ET.parse(xml_file).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    p = f = n = 0
    for suite in suites:
        cases = suite.findall("testcase")
        if not cases:
            # A bare count, as a suite that could not be built writes it.
            bad = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
            not_run = int(suite.get("skipped", 0)) + int(suite.get("disabled", 0))
            f += bad
            n += not_run
            p += max(0, int(suite.get("tests", 0)) - bad - not_run)
            continue
        for case in cases:
            if not ran(case):
                n += 1
                continue
            if failed_case(case):
                f += 1
            else:
                p += 1
    rows.append((xml_file.stem, p, f, n))

vitest = results / "vitest.json"
if vitest.exists():
    data = json.loads(vitest.read_text())
    not_run = data.get("numPendingTests", 0) + data.get("numTodoTests", 0)
    rows.append(("vitest", data.get("numPassedTests", 0), data.get("numFailedTests", 0), not_run))
else:
    rows.append(("vitest (no results)", 0, 1, 0))

browser = results / "browser.json"
if browser.exists():
    data = json.loads(browser.read_text())
    rows.append(("browser", data.get("passed", 0), data.get("failed", 0), 0))

for name, p, f, n in rows:
    print(f"  {name}: {p} passed, {f} failed" + (f" ({n} not run)" if n else ""))
    passed += p
    failed += f
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)

#!/usr/bin/env python3
"""The closing line of the test command counts a case as passed only when it ran and passed: a
case CTest disabled or did not run is neither passed nor failed, in each form it writes them."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(ROOT, "scripts", "summarize-tests.py")


def summarize(junit_files, vitest=None):
    """The summary's lines and exit code for a results folder holding the given JUnit files
    ({name: text}) and a Vitest report of no tests unless one is given."""
    with tempfile.TemporaryDirectory() as results:
        for name, text in junit_files.items():
            with open(os.path.join(results, name), "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(results, "vitest.json"), "w", encoding="utf-8") as f:
            json.dump(vitest or {"numPassedTests": 0, "numFailedTests": 0}, f)
        run = subprocess.run([sys.executable, SCRIPT, results], capture_output=True, text=True,
                             timeout=60)
        return run.stdout.splitlines(), run.returncode


def fixture(name):
    with open(os.path.join(HERE, "fixtures", name), encoding="utf-8") as f:
        return f.read()


def suite(*cases):
    return "<testsuite>" + "".join(cases) + "</testsuite>"


class Summary(unittest.TestCase):
    def test_ctest_disabled_and_skipped_cases_count_as_neither(self):
        # One passed, one disabled (no <skipped> element), one skipped, as CTest 3.25 writes them.
        lines, code = summarize({"ctest-default.xml": fixture("ctest-3.25.xml")})
        self.assertEqual(lines[-1], "1 passed, 0 failed")
        self.assertIn("  ctest-default: 1 passed, 0 failed (2 not run)", lines)
        self.assertEqual(code, 0)

    def test_every_form_of_a_case_not_run(self):
        cases = [
            '<testcase name="a" status="disabled"><system-out>Disabled</system-out></testcase>',
            '<testcase name="b" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>',
            '<testcase name="c" status="notrun"><skipped message="Unable to find executable"/>'
            '</testcase>',
            '<testcase name="d"><skipped/></testcase>',
            '<testcase name="e" status="disabled"><skipped message="Disabled"/></testcase>',
        ]
        lines, code = summarize({"all.xml": suite(*cases)})
        self.assertEqual(lines[-1], "0 passed, 0 failed")
        self.assertEqual(code, 0)

    def test_failures_and_passes(self):
        cases = [
            '<testcase name="a" status="run"/>',
            '<testcase name="b"/>',
            '<testcase name="c" status="fail"><failure message=""/></testcase>',
            '<testcase name="d"><error/></testcase>',
            '<testcase name="e" status="fail"/>',
        ]
        lines, code = summarize({"mixed.xml": suite(*cases)},
                                vitest={"numPassedTests": 4, "numFailedTests": 1,
                                        "numPendingTests": 2})
        self.assertIn("  mixed: 2 passed, 3 failed", lines)
        self.assertIn("  vitest: 4 passed, 1 failed (2 not run)", lines)
        self.assertEqual(lines[-1], "6 passed, 4 failed")
        self.assertEqual(code, 1)

    def test_a_suite_without_cases_counts_what_it_says(self):
        # As the test command writes a suite whose build failed.
        lines, _ = summarize({"build-default.xml": '<testsuite tests="1" failures="1"></testsuite>',
                              "counts.xml": '<testsuite tests="5" failures="1" disabled="1" '
                                            'skipped="1"></testsuite>'})
        self.assertIn("  build-default: 0 passed, 1 failed", lines)
        self.assertIn("  counts: 2 passed, 1 failed (2 not run)", lines)
        self.assertEqual(lines[-1], "2 passed, 2 failed")


if __name__ == "__main__":
    unittest.main()

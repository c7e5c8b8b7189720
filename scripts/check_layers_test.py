#!/usr/bin/env python3
"""Tests of check_layers.py on small source trees made for each case."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def run_check(files):
    """Writes files ({path under src/: text}) into a fresh tree, runs the check on it: (exit code, stderr)."""
    with tempfile.TemporaryDirectory() as top:
        src = os.path.join(top, "src")
        for room in ("base", "theme", "ui", "app"):
            os.makedirs(os.path.join(src, room))
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_includes_down_and_within_a_room_pass(self):
        code, err = run_check({
            "app/main.cpp": '#include "ui/form.h"\n#include "app/main.h"\n#include <string>\n',
            "ui/form.h": '#pragma once\n  #  include "theme/color.h"\n#include <base/text.h>\n',
            "theme/color.h": '#include "base/text.h"\n#include "build_config.h"\n',
        })
        self.assertEqual((code, err), (0, ""))

    def test_an_include_of_a_room_above_is_reported_at_its_line(self):
        cases = [
            ("base/text.cpp", '#include <string>\n#include "theme/color.h"\n', "src/base/text.cpp:2: base may not include theme"),
            ("theme/color.cpp", '// colours\n\n#include <app/main.h>\n', "src/theme/color.cpp:3: theme may not include app"),
            ("ui/deep/form.h", '#include "app/main.h"\n', "src/ui/deep/form.h:1: ui may not include app"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                code, err = run_check({path: text})
                self.assertEqual(code, 1)
                self.assertIn(expected, err)

    def test_a_commented_out_include_is_not_an_include(self):
        code, _ = run_check({"base/text.cpp": '// #include "app/main.h"\n/* #include "ui/form.h" */\n'})
        self.assertEqual(code, 0)

    def test_a_cycle_among_rooms_is_named(self):
        code, err = run_check({
            "base/text.cpp": '#include "theme/color.h"\n',
            "theme/color.cpp": '#include "base/text.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("cycle among the rooms: base -> theme (src/base/text.cpp:1); theme -> base "
                      "(src/theme/color.cpp:1)", err)

    def test_a_folder_the_table_does_not_name_fails(self):
        code, err = run_check({"plugins/extra.cpp": '#include "base/text.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("plugins: a room the table", err)


if __name__ == "__main__":
    unittest.main()

"""Tests of the quorvel_remove role's reading of quorvel's runs.

Run with: python3 -m unittest discover -s dist/ansible/tests
"""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "roles", "quorvel_remove", "filter_plugins"))
import quorvel  # noqa: E402

REMOVED = "Successfully removed patch `%s'."


def ran(rc, *lines, newline="\n"):
    """A command module's result for a quorvel that ran and printed lines."""
    return {"rc": rc, "stdout": newline.join(lines), "stderr": "", "cmd": ["quorvel", "-r", "X"],
            "msg": "" if rc == 0 else quorvel.RAN_MESSAGE}


class RunOutcomeTest(unittest.TestCase):
    def test_exit_codes(self):
        # (result, check mode) -> failed, changed, exit, removed, reboot_required;
        # "Windows" cases run on a Windows host.
        cases = [
            ("committed", ran(0, "Uninstalling: FIX_1", REMOVED % "FIX_1", ""), False,
             (False, True, 0, ["FIX_1"], False)),
            ("committed, Windows lines, restart needed",
             ran(0, REMOVED % "FIX_1", REMOVED % "FIX_2", quorvel.RESTART_LINE, newline="\r\n"),
             False, (False, True, 0, ["FIX_1", "FIX_2"], True)),
            ("exit 0 that removed nothing",
             ran(0, "-e flag ignored because no base product is registered in the manifest."),
             False, (False, False, 0, [], False)),
            # A bundle that went before the failure was rolled back with the rest.
            ("failed and rolled back",
             ran(5, REMOVED % "SEC_1", "", "Patch removal failed - commencing rollback"),
             False, (True, False, 5, [], False)),
            ("rollback incomplete", ran(7), False, (True, False, 7, [], False)),
            ("another run", ran(8), False, (True, False, 8, [], False)),
            ("interrupted, Windows -1", ran(-1), False, (True, False, 255, [], False)),
            ("interrupted, Windows unsigned", ran(0xFFFFFFFF), False, (True, False, 255, [], False)),
            ("interrupted, Linux", ran(255), False, (True, False, 255, [], False)),
            ("killed, Linux", ran(-9), False, (True, False, -9, [], False)),
            ("killed by SIGHUP, Linux", ran(-1), False, (True, False, -1, [], False)),
            ("preview that would remove", ran(0, "Would downgrade component"), True,
             (False, True, 0, [], False)),
            ("preview of a removal that would fail", ran(5), True, (True, False, 5, [], False)),
        ]
        for name, result, check_mode, expected in cases:
            with self.subTest(name):
                got = quorvel.run_outcome(result, check_mode, "Windows" in name)
                self.assertEqual((got["failed"], got["changed"], got["exit"], got["removed"],
                                  got["reboot_required"]), expected)

    def test_failure_message_says_what_the_exit_means_and_quotes_the_tool(self):
        got = quorvel.run_outcome(ran(5, "Uninstalling: FIX_1",
                                      "Couldn't find patch `FIX_1' to remove.", ""))
        self.assertEqual(got["msg"].splitlines(), [
            "`quorvel -r X' ended with exit 5: the removal failed and was rolled back; "
            "the installation is as it was.",
            "Uninstalling: FIX_1", "Couldn't find patch `FIX_1' to remove."])
        for rc in (7, 8):
            self.assertIn(quorvel.EXIT_MEANINGS[rc], quorvel.run_outcome(ran(rc))["msg"])
        self.assertIn("ended by signal 9", quorvel.run_outcome(ran(-9))["msg"])

    def test_a_long_output_is_quoted_by_its_end(self):
        lines = ["line %d" % i for i in range(100)]
        quoted = quorvel.run_outcome(ran(5, *lines))["msg"].splitlines()[1:]
        self.assertEqual(quoted[0], "(70 earlier lines are in the run's output)")
        self.assertEqual(quoted[1:], lines[70:])

    def test_a_program_that_never_ran_is_not_read_as_an_exit_code(self):
        # The command module reports a missing program with rc 2, the code
        # quorvel uses for a manifest it could not read.
        missing = {"rc": 2, "stdout": "", "stderr": "", "cmd": ["quorvel", "-l"],
                   "msg": "[Errno 2] No such file or directory: b'quorvel'"}
        got = quorvel.run_outcome(missing)
        self.assertTrue(got["failed"])
        self.assertIsNone(got["exit"])
        self.assertIn("did not run: [Errno 2]", got["msg"])
        self.assertNotIn("manifest", got["msg"])

    def test_check_mode_against_a_quorvel_without_the_preview(self):
        result = ran(1, "Invalid parameter: -n", "Quorvel rev.6230000")
        self.assertIn("has no preview (-n)", quorvel.run_outcome(result, True)["msg"])
        self.assertNotIn("preview", quorvel.run_outcome(result, False)["msg"])


OPTIONS = {"executable": "q", "manifest": "", "product": "", "log": "", "names": [],
           "pattern": "", "everything": False, "force": False, "check_mode": False}


def plan(listing, base=None, **options):
    return quorvel.removal_plan(listing, dict(OPTIONS, **options), base)


class RemovalPlanTest(unittest.TestCase):
    LISTING = "SEC_2011_07\r\nFIX_102\r\nFIX_101\r\n"

    def runs(self, listing=LISTING, **options):
        got = plan(listing, **options)
        self.assertEqual(got["error"], "")
        return [(run["argv"], run["bundles"]) for run in got["runs"]]

    def test_named_patches_run_once_each_while_the_listing_shows_them(self):
        # FIX_10 is listed only as part of longer names: it is not installed.
        self.assertEqual(self.runs(names=["FIX_101", "FIX_10", "NOPE", "FIX_101", "SEC_2011_07"]), [
            (["q", "-r", "FIX_101"], ["FIX_101"]),
            (["q", "-r", "SEC_2011_07"], ["SEC_2011_07"])])
        self.assertEqual(self.runs(listing="", names=["FIX_101"]), [])
        # What the listing does not show is named, once each, for the warning.
        self.assertEqual(plan(self.LISTING, names=["FIX_10", "NOPE", "FIX_101", "NOPE"])["missing"],
                         ["FIX_10", "NOPE"])

    def test_a_pattern_runs_once_when_it_selects_a_patch_not_named(self):
        cases = [
            ("*", [], [(["q", "-R", "*"], ["SEC_2011_07", "FIX_102", "FIX_101"])]),
            ("FIX", [], [(["q", "-R", "FIX"], ["FIX_102", "FIX_101"])]),
            ("FIX", ["FIX_102"], [(["q", "-r", "FIX_102"], ["FIX_102"]),
                                  (["q", "-R", "FIX"], ["FIX_101"])]),
            ("SEC", ["SEC_2011_07"], [(["q", "-r", "SEC_2011_07"], ["SEC_2011_07"])]),
            ("NOPE", [], []),
        ]
        for pattern, names, expected in cases:
            with self.subTest(pattern=pattern, names=names):
                self.assertEqual(self.runs(pattern=pattern, names=names), expected)

    def test_the_undo_of_an_interrupted_run_is_not_listed(self):
        listing = "\r\n".join([
            "Finishing the rollback of an interrupted removal (journal `C:\\T\\journal').",
            quorvel.RECOVERED_LINE, "FIX_101", ""])
        self.assertEqual(quorvel.listed_bundles(listing), ["FIX_101"])
        self.assertEqual(self.runs(listing=listing, pattern="a"), [])
        self.assertTrue(quorvel.run_outcome(ran(0, *listing.splitlines()))["recovered"])

    def test_everything_is_one_run_whatever_is_listed(self):
        self.assertEqual(self.runs(listing="", everything=True), [(["q", "-e"], ["everything"])])

    def test_each_option_goes_to_the_runs_that_take_it(self):
        options = dict(manifest="C:\\P\\.manifest.hive", product="Sample Agent", log="u.log",
                       force=True, check_mode=True, names=["FIX_101"])
        self.assertEqual(self.runs(**options), [(
            ["q", "-m", "C:\\P\\.manifest.hive", "-p", "Sample Agent", "-n", "-f", "-g", "u.log",
             "-r", "FIX_101"], ["FIX_101"])])
        self.assertEqual(quorvel.listing_argv(dict(OPTIONS, **options)),
                         ["q", "-m", "C:\\P\\.manifest.hive", "-p", "Sample Agent", "-l"])

    def test_the_base_product_named_as_a_patch_is_refused(self):
        # The listing never shows the base, so it would pass as "not installed".
        got = plan(self.LISTING, base="BASE_1", names=["FIX_101", "BASE_1"])
        self.assertEqual(got["runs"], [])
        self.assertIn("`BASE_1' is the base product", got["error"])


MANIFEST = """Product
.InstallDir=/opt/agent
. InstallLog =  "InstallOXR/uninstall.log"
.Base=BASE_1
..Nested=x
Patches
.Product
..InstallLog=/not/this
.InstallLog=/nor/this
"""


class ManifestTest(unittest.TestCase):
    def test_product_values(self):
        cases = [
            (MANIFEST, "InstallLog", "InstallOXR/uninstall.log"),
            (MANIFEST.replace("\n", "\r\n"), "Base", "BASE_1"),
            (MANIFEST, "LongName", None),
            ("Product=x\n.InstallLog=/a\n", "InstallLog", None),
            # A section opened again later holds the value given last.
            (MANIFEST + "Product\n.Base=BASE_2\n", "Base", "BASE_2"),
            ('Product\n.InstallLog="C:\\Logs\\u.log\n', "InstallLog", "C:\\Logs\\u.log"),
        ]
        for text, name, expected in cases:
            with self.subTest(name=name, text=text[:30]):
                self.assertEqual(quorvel.product_value(text, name), expected)

    def test_install_log(self):
        posix = {"chdir": "/opt/agent"}
        windows = {"chdir": "C:\\Agent", "windows": True}
        cases = [
            (MANIFEST, posix, "/opt/agent/InstallOXR/uninstall.log"),
            (MANIFEST, windows, "C:\\Agent\\InstallOXR/uninstall.log"),
            (MANIFEST, dict(posix, log="/var/log/q.log"), "/var/log/q.log"),
            ("Product\n.InstallLog=D:\\u.log\n", windows, "D:\\u.log"),
            ("Product\n", posix, "/opt/agent/patch.log"),
            ("", {}, "patch.log"),
        ]
        for text, options, expected in cases:
            with self.subTest(options=options, text=text[:30]):
                self.assertEqual(quorvel.install_log_path(text, options), expected)

    def test_manifest_text_and_where_it_is(self):
        latin = "Product\n.InstallLog=C:\\Journ\xe9es\\u.log\n"
        for data in (latin.encode("utf-8"), latin.encode("cp1252")):
            self.assertEqual(quorvel.manifest_text(base64.b64encode(data).decode()), latin)
        self.assertEqual(quorvel.manifest_text(""), "")
        self.assertEqual(quorvel.manifest_candidate({"manifest": "/m", "chdir": "/d"}), "/m")
        self.assertEqual(quorvel.manifest_candidate({"chdir": "C:\\A", "windows": True}),
                         "C:\\A\\.manifest.hive")
        self.assertEqual(quorvel.manifest_candidate({}), "")


if __name__ == "__main__":
    unittest.main()

"""Tests of the quorvel_remove role's reading of quorvel's runs and results.

Run with: python3 -m unittest discover -s dist/ansible/tests
"""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "roles", "quorvel_remove", "filter_plugins"))
import quorvel  # noqa: E402

def ran(rc, *lines, newline="\n", cmd=("quorvel", "-j", "/tmp/q/r.json", "-r", "X")):
    """A command module's result for a quorvel that ran and printed lines."""
    return {"rc": rc, "stdout": newline.join(lines), "stderr": "", "cmd": list(cmd),
            "msg": "" if rc == 0 else quorvel.RAN_MESSAGE}


def document(outcome, removed=(), restart=False, not_restored=(), **more):
    """A run's JSON result, as far as the role reads it."""
    return dict({"schema_version": 1, "outcome": outcome, "bundles_removed": list(removed),
                 "restart_required": restart, "not_restored": list(not_restored),
                 "components": [], "log": "/i/uninstall.log"}, **more)


class RunOutcomeTest(unittest.TestCase):
    def test_outcomes(self):
        # (result, document, preview, windows) -> outcome, failed, changed,
        # busy, installer code, removed, reboot_required.
        cases = [
            ("committed", ran(0), document("committed", ["FIX_1"]), False, False,
             ("committed", False, True, False, 0, ["FIX_1"], False)),
            ("committed with a restart", ran(0), document("committed", ["FIX_1"], True), False, False,
             ("committed", False, True, False, 3010, ["FIX_1"], True)),
            # Only the JSON result's flag asks for a restart, not the console.
            ("restart line, flag false", ran(0, quorvel.RESTART_LINE), document("committed", ["F"]),
             False, False, ("committed", False, True, False, 0, ["F"], False)),
            ("-x: committed with a restart", ran(3010), document("committed", ["F"], True, exit_code=3010),
             False, True, ("committed", False, True, False, 3010, ["F"], True)),
            ("a preview never asks for a restart", ran(0), document("committed", ["F"], True), True, False,
             ("committed", False, True, False, 3010, [], False)),
            ("listed", ran(0, "FIX_1"), document("listed"), False, False,
             ("listed", False, False, False, 0, [], False)),
            ("rolled back", ran(5), document("rolled_back"), False, False,
             ("rolled_back", True, False, False, 1603, [], False)),
            ("undo incomplete", ran(7), document("undo_incomplete"), False, False,
             ("undo_incomplete", True, False, False, 1604, [], False)),
            ("busy", ran(8), document("busy"), False, False, ("busy", True, False, True, 1618, [], False)),
            ("-x: busy", ran(1618), document("busy"), False, True, ("busy", True, False, True, 1618, [], False)),
            ("not installed", ran(5), document("not_installed"), False, False,
             ("not_installed", True, False, False, 1605, [], False)),
            ("manifest error", ran(2), document("manifest_error"), False, False,
             ("manifest_error", True, False, False, 1603, [], False)),
            # A fault signal undid the run: a failure, not a cancel.
            ("fault signal", ran(3), document("interrupted"), False, False,
             ("interrupted", True, False, False, 1603, [], False)),
            ("interrupted", ran(255), document("interrupted"), False, False,
             ("interrupted", True, False, False, 1602, [], False)),
            # Without a JSON result (quorvel ended before writing one), the
            # exit code tells, by the convention of the host's family.
            ("no result: busy", ran(8), None, False, False, ("busy", True, False, True, 1618, [], False)),
            ("no result: -x busy", ran(1618), None, False, True, ("busy", True, False, True, 1618, [], False)),
            ("no result: -x restart", ran(3010, quorvel.RESTART_LINE), None, False, True,
             ("committed", False, False, False, 3010, [], True)),
            ("no result: interrupted, Windows -1", ran(0xFFFFFFFF), None, False, True,
             ("failed", True, False, False, 1603, [], False)),
            ("no result: interrupted, Linux", ran(255), None, False, False,
             ("interrupted", True, False, False, 1602, [], False)),
            ("no result: killed, Linux", ran(-9), None, False, False,
             ("killed", True, False, False, 1603, [], False)),
        ]
        for name, result, doc, preview, windows, expected in cases:
            with self.subTest(name):
                got = quorvel.run_outcome(result, preview, windows, doc)
                self.assertEqual((got["outcome"], got["failed"], got["changed"], got["busy"], got["code"],
                                  got["removed"], got["reboot_required"]), expected)

    def test_the_message_is_short_names_the_reason_and_no_deleted_file(self):
        got = quorvel.run_outcome(ran(5, "Sample Agent is not running as a service.", "Uninstalling: X",
                                      "Failed to remove patch `X' because one or more components were "
                                      "missing backups.", "", "Patch removal failed - commencing rollback",
                                      "Log: /i/uninstall.log"), document=document("rolled_back"))
        self.assertEqual(got["msg"], "`quorvel -r X' ended with exit 5: the removal failed and was rolled "
                                     "back; the installation is as it was. Failed to remove patch `X' "
                                     "because one or more components were missing backups.")
        self.assertEqual(len(got["output"]), 5)
        self.assertIn("ended by signal 9", quorvel.run_outcome(ran(-9))["msg"])

    def test_a_preview_never_says_committed_or_rolled_back(self):
        for outcome, rc in (("committed", 0), ("rolled_back", 5), ("interrupted", 255)):
            with self.subTest(outcome):
                msg = quorvel.run_outcome(ran(rc), True, False, document(outcome, ["X"]))["msg"]
                self.assertNotRegex(msg, "committed|rolled back")
                self.assertIn("nothing was changed", msg)

    def test_the_kept_output_is_the_end_of_a_long_one(self):
        lines = ["line %d" % i for i in range(100)]
        kept = quorvel.run_outcome(ran(5, *lines))["output"]
        self.assertEqual(kept, ["(70 earlier lines left out)"] + lines[70:])

    def test_a_program_that_never_ran_is_not_read_as_an_exit_code(self):
        # The command module reports a missing program with rc 2, the code
        # quorvel uses for a manifest it could not read.
        missing = {"rc": 2, "stdout": "", "stderr": "", "cmd": ["quorvel", "-l"],
                   "msg": "[Errno 2] No such file or directory: b'quorvel'"}
        got = quorvel.run_outcome(missing)
        self.assertEqual((got["failed"], got["exit"], got["outcome"]), (True, None, "did_not_run"))
        self.assertIn("did not run: [Errno 2]", got["msg"])

    def test_a_quorvel_without_an_option_the_role_needs(self):
        for option, said in (("-n", "has no preview (-n)"), ("-x", "has no installer exit codes (-x)")):
            with self.subTest(option):
                result = ran(1, "Invalid parameter: " + option, "Quorvel rev.6230000")
                self.assertIn(said, quorvel.run_outcome(result, option == "-n")["msg"])

    def test_a_document_is_read_only_when_whole(self):
        encode = lambda data: base64.b64encode(data).decode()
        self.assertEqual(quorvel.result_document(encode(b'{"schema_version": 1, "outcome": "busy"}')),
                         {"schema_version": 1, "outcome": "busy"})
        for data in (b'{"schema_version": 1, "outc', b'{"schema_version": 2}', b'[]', b"\xff"):
            self.assertIsNone(quorvel.result_document(encode(data)))
        self.assertIsNone(quorvel.result_document(""))


OPTIONS = {"executable": "q", "manifest": "", "product": "", "log": "", "names": [],
           "pattern": "", "everything": False, "force": False, "check_mode": False}


def plan(installed, earlier=None, base=None, **options):
    return quorvel.removal_plan({"installed": installed, "removed_earlier": earlier},
                                dict(OPTIONS, **options), base)


class RemovalPlanTest(unittest.TestCase):
    INSTALLED = ["SEC_2011_07", "FIX_102", "FIX_101"]

    def runs(self, installed=INSTALLED, **options):
        got = plan(installed, **options)
        self.assertEqual(got["error"], "")
        return [(run["selection"], run["bundles"]) for run in got["runs"]]

    def test_named_patches_run_once_each_while_installed(self):
        # FIX_10 is listed only as part of longer names: it is not installed.
        self.assertEqual(self.runs(names=["FIX_101", "FIX_10", "NOPE", "FIX_101", "SEC_2011_07"]), [
            (["-r", "FIX_101"], ["FIX_101"]), (["-r", "SEC_2011_07"], ["SEC_2011_07"])])
        self.assertEqual(self.runs(installed=[], names=["FIX_101"]), [])

    def test_the_history_tells_removed_earlier_from_never_installed(self):
        cases = [
            (["FIX_9"], ["FIX_10", "NOPE", "FIX_9", "NOPE"], ["FIX_9"], ["FIX_10", "NOPE"], True),
            (["FIX_9", "NOPE"], ["FIX_9", "NOPE", "FIX_101"], ["FIX_9", "NOPE"], [], True),
            # A quorvel that keeps no history: not installed, unknown why.
            (None, ["FIX_9", "FIX_101"], [], ["FIX_9"], False),
        ]
        for earlier, names, removed_earlier, missing, history in cases:
            with self.subTest(earlier=earlier, names=names):
                got = plan(self.INSTALLED, earlier, names=names)
                self.assertEqual((got["removed_earlier"], got["missing"], got["history"]),
                                 (removed_earlier, missing, history))
        self.assertIn("keeps no history", quorvel.missing_message(plan([], None, names=["X"])))
        self.assertEqual(quorvel.missing_message(plan([], ["X"], names=["X"])), "")

    def test_a_pattern_runs_once_when_it_selects_a_patch_not_named(self):
        cases = [
            ("*", [], [(["-R", "*"], ["SEC_2011_07", "FIX_102", "FIX_101"])]),
            ("FIX", [], [(["-R", "FIX"], ["FIX_102", "FIX_101"])]),
            ("FIX", ["FIX_102"], [(["-r", "FIX_102"], ["FIX_102"]), (["-R", "FIX"], ["FIX_101"])]),
            ("SEC", ["SEC_2011_07"], [(["-r", "SEC_2011_07"], ["SEC_2011_07"])]),
            ("NOPE", [], []),
        ]
        for pattern, names, expected in cases:
            with self.subTest(pattern=pattern, names=names):
                self.assertEqual(self.runs(pattern=pattern, names=names), expected)

    def test_the_listing_reads_its_json_result_else_its_lines(self):
        lines = "\r\n".join(["Finishing the rollback of an interrupted removal (journal `C:\\T\\j').",
                              quorvel.RECOVERED_LINE, "FIX_101", ""])
        self.assertEqual(quorvel.read_listing(lines, None), {"installed": ["FIX_101"], "removed_earlier": None})
        self.assertEqual(quorvel.read_listing("ignored", {"patches": ["A", "B"], "removed_earlier": ["C"]}),
                         {"installed": ["A", "B"], "removed_earlier": ["C"]})
        self.assertTrue(quorvel.run_outcome(ran(0, *lines.splitlines()))["recovered"])

    def test_everything_is_one_run_whatever_is_listed(self):
        self.assertEqual(self.runs(installed=[], everything=True), [(["-e"], ["everything"])])

    def test_each_option_goes_to_the_runs_that_take_it(self):
        options = dict(OPTIONS, manifest="C:\\P\\.manifest.hive", product="Sample Agent", log="u.log",
                       force=True, check_mode=True, windows=True)
        self.assertEqual(quorvel.removal_argv(options, ["-r", "FIX_101"], "R"), [
            "q", "-m", "C:\\P\\.manifest.hive", "-p", "Sample Agent", "-x", "-n", "-f", "-g", "u.log",
            "-j", "R", "-r", "FIX_101"])
        self.assertEqual(quorvel.listing_argv(dict(options, windows=False), "R"),
                         ["q", "-m", "C:\\P\\.manifest.hive", "-p", "Sample Agent", "-j", "R", "-l"])
        self.assertEqual(quorvel.shown_command(["q", "-j", "R", "-r", "-j"]), "q -r -j")

    def test_the_base_product_named_as_a_patch_is_refused(self):
        # The listing never shows the base, so it would pass as "not installed".
        got = plan(self.INSTALLED, base="BASE_1", names=["FIX_101", "BASE_1"])
        self.assertEqual(got["runs"], [])
        self.assertIn("`BASE_1' is the base product", got["error"])

    def test_what_the_role_is_asked_must_be_one_thing(self):
        cases = [({"names": ["A"]}, True), ({"pattern": "A"}, True), ({"names": ["A"], "pattern": "B"}, True),
                 ({"everything": True}, True), ({}, False), ({"names": [""]}, False),
                 ({"names": "A"}, False), ({"everything": True, "names": ["A"]}, False),
                 ({"everything": True, "pattern": "*"}, False)]
        for options, accepted in cases:
            with self.subTest(options):
                self.assertEqual(quorvel.request_error(dict(OPTIONS, **options)) == "", accepted)


def record(outcome, removed=(), preview=False, **doc):
    return quorvel.run_outcome(ran(0 if outcome == "committed" else 5), preview, False,
                               document(outcome, removed, **doc))


class HostResultTest(unittest.TestCase):
    LISTING = record("listed")

    def test_outcomes_as_the_summary_groups_them(self):
        fine = plan(["A"], [], names=["A"])
        typo = plan(["A"], [], names=["A", "B"])
        cases = [
            ("committed", [record("committed", ["A"])], fine, False, "", "committed"),
            ("restart", [record("committed", ["A"], restart=True)], fine, False, "", "restart_needed"),
            ("nothing", [], plan([], ["A"], names=["A"]), False, "", "nothing_to_do"),
            ("a typo beside a removal", [record("committed", ["A"])], typo, False, "", "not_installed"),
            ("rolled back", [record("rolled_back")], fine, False, "x", "rolled_back"),
            ("would remove", [record("committed", ["A"], True)], fine, True, "", "would_remove"),
            ("would fail", [record("rolled_back", preview=True)], fine, True, "x", "would_fail"),
            ("would restart", [record("committed", ["A"], True, restart=True)], fine, True, "",
             "would_need_restart"),
            ("manifest", [record("manifest_error")], fine, False, "x", "failed"),
            ("refused", [], fine, False, "x", "failed"),
        ]
        for name, runs, the_plan, preview, failure, expected in cases:
            with self.subTest(name):
                got = quorvel.host_result(self.LISTING, the_plan, runs, preview, failure)
                self.assertEqual(got["outcome"], expected)
        busy = quorvel.run_outcome(ran(8), document=document("busy"))
        self.assertEqual(quorvel.host_result(busy, None, [], False, busy["msg"])["outcome"], "busy")

    def test_the_message_names_what_happened(self):
        runs = [record("committed", ["A"]), record("committed", ["B"], restart=True)]
        got = quorvel.host_result(self.LISTING, plan(["A", "B"], ["C"], names=["A", "B", "C"]), runs, False)
        self.assertEqual(got["msg"], "Removed A, B. Removed earlier: C. A restart is needed to finish the "
                                     "removal. Log: /i/uninstall.log (on the host).")
        preview = quorvel.host_result(self.LISTING, plan(["A"], [], names=["A"]),
                                      [record("committed", ["A"], True)], True)
        self.assertEqual(preview["msg"], "Would remove A; nothing was changed.")
        self.assertEqual((preview["removed"], preview["would_remove"], preview["changed"]), ([], ["A"], True))

    def test_files_not_restored_are_each_named(self):
        lost = [{"path": "/i/bin/a.exe", "component": "agent", "reason": "no backup"},
                {"path": "/i/lib/r.dll", "component": "reports", "reason": "restore failed"}]
        warning = quorvel.not_restored_warning(record("committed", ["A"], not_restored=lost))
        self.assertEqual(warning, "A was removed with 2 file(s) that could not be restored: "
                                  "/i/bin/a.exe (no backup); /i/lib/r.dll (restore failed).")
        self.assertEqual(quorvel.not_restored_warning(record("committed", ["A"])), "")

    def test_the_summary_groups_every_host(self):
        hostvars = {"a": {"quorvel_result": {"outcome": "busy"}}, "b": {"quorvel_result": {"outcome": "committed"}},
                    "c": {}, "d": {"quorvel_result": {"outcome": "committed"}}}
        self.assertEqual(quorvel.summary(["a", "b", "c", "d"], hostvars),
                         ["committed (2): b, d", "busy (1): a", "no result (1): c"])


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

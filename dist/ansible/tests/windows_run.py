"""Tests of the role's action plugin against a Windows host, which cannot be
reached from here: a stand-in for the modules that answers as win_command,
win_tempfile and slurp would for a quorvel.exe run with -x, behind Ansible's
own PowerShell shell plugin.

Needs ansible-core; e2e runs it with the interpreter of ansible-playbook:
    python3 -m unittest windows_run      (in dist/ansible/tests)
"""

import base64
import importlib.util
import json
import os
import types
import unittest

from ansible.playbook.play_context import PlayContext
from ansible.playbook.task import Task
from ansible.plugins.loader import shell_loader

PLUGIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "roles",
                      "quorvel_remove", "action_plugins", "quorvel_run.py")
found = importlib.util.spec_from_file_location("quorvel_run", PLUGIN)
quorvel_run = importlib.util.module_from_spec(found)
found.loader.exec_module(quorvel_run)

TEMP = "C:\\Windows\\Temp\\quorvel-result.1"


class WindowsHost(object):
    """Answers the plugin's module runs: each quorvel run takes the next of
    answers, (exit code, JSON result or None); the listing shows FIX_1 and
    FIX_2. Keeps every call and the files the runs wrote."""

    def __init__(self, answers):
        self.answers = list(answers)
        self.calls = []
        self.files = {}

    def __call__(self, module_name=None, module_args=None, task_vars=None):
        self.calls.append((module_name, dict(module_args)))
        step = module_name.rsplit(".", 1)[-1]
        if step == "win_tempfile":
            return {"changed": True, "path": TEMP}
        if step == "win_command":
            return self._quorvel(module_args["argv"])
        if step == "slurp":
            if module_args["src"] not in self.files:
                return {"failed": True, "msg": "Path %s is not found" % module_args["src"]}
            return {"content": base64.b64encode(self.files[module_args["src"]]).decode()}
        return {"changed": True}

    def _quorvel(self, argv):
        rc, document = self.answers.pop(0)
        if document is not None:
            document = dict({"schema_version": 1, "bundles_removed": [], "restart_required": False,
                             "not_restored": [], "components": [], "log": "C:\\Agent\\u.log"},
                            **document)
            self.files[argv[argv.index("-j") + 1]] = json.dumps(document).encode()
        # win_command gives the command line as one string.
        return {"rc": rc, "stdout": "FIX_1\r\nFIX_2\r\n" if "-l" in argv else "", "stderr": "",
                "cmd": " ".join(argv), "failed": rc != 0,
                "msg": "non-zero return code" if rc else ""}


def run_role(answers, **args):
    task = Task()
    task.args = dict({"executable": "C:\\Agent\\quorvel.exe", "chdir": "C:\\Agent",
                      "names": ["FIX_1", "FIX_2"], "busy_retries": 2, "busy_delay": 0}, **args)
    task.check_mode = False
    shell = shell_loader.get("powershell")
    shell.tmpdir = None
    action = quorvel_run.ActionModule(task, types.SimpleNamespace(_shell=shell), PlayContext(),
                                      None, None, None)
    host = WindowsHost(answers)
    action._execute_module = host
    return action.run(task_vars={"inventory_hostname": "win1"})["quorvel_result"], host


LISTED = (0, {"outcome": "listed", "patches": ["FIX_1", "FIX_2"], "removed_earlier": []})


def committed(name, restart=False):
    code = 3010 if restart else 0
    return (code, {"outcome": "committed", "bundles_removed": [name], "restart_required": restart,
                   "exit_code": code})


class WindowsRunTest(unittest.TestCase):
    def test_every_run_asks_for_installer_codes_through_the_windows_modules(self):
        result, host = run_role([LISTED, committed("FIX_1"), committed("FIX_2")])
        self.assertEqual(result["outcome"], "committed")
        self.assertTrue(all(name.startswith("ansible.windows.") for name, _ in host.calls))
        commands = [args["argv"] for name, args in host.calls if name.endswith("win_command")]
        self.assertEqual([argv[1:] for argv in commands], [
            ["-x", "-j", TEMP + "\\listing1.json", "-l"],
            ["-x", "-j", TEMP + "\\run0.1.json", "-r", "FIX_1"],
            ["-x", "-j", TEMP + "\\run1.1.json", "-r", "FIX_2"]])
        self.assertEqual(host.calls[-1], ("ansible.windows.win_file", {"path": TEMP, "state": "absent"}))
        self.assertEqual(result["runs"][0]["command"], "C:\\Agent\\quorvel.exe -x -r FIX_1")

    def test_exit_codes_by_the_installer_convention(self):
        # (answers of the quorvel runs) -> outcome, removed, reboot_required,
        # each removal's code, the listing's tries.
        cases = [
            ("3010 asks for a restart", [LISTED, committed("FIX_1"), committed("FIX_2", True)],
             ("restart_needed", ["FIX_1", "FIX_2"], True, [0, 3010], 1)),
            ("busy, then free", [(1618, {"outcome": "busy"}), LISTED, committed("FIX_1"), committed("FIX_2")],
             ("committed", ["FIX_1", "FIX_2"], False, [0, 0], 2)),
            ("busy throughout", [(1618, {"outcome": "busy"})] * 3, ("busy", [], False, [], 3)),
            # A run that wrote no result: its code alone tells.
            ("1618 without a result", [(1618, None)] * 3, ("busy", [], False, [], 3)),
            ("1603 after a commit", [LISTED, committed("FIX_1"), (1603, None)],
             ("failed", ["FIX_1"], False, [0, 1603], 1)),
            ("1604", [LISTED, (1604, {"outcome": "undo_incomplete"})],
             ("undo_incomplete", [], False, [1604], 1)),
        ]
        for name, answers, expected in cases:
            with self.subTest(name):
                result, host = run_role(answers)
                self.assertEqual((result["outcome"], result["removed"], result["reboot_required"],
                                  [r["code"] for r in result["runs"]], result["listing"]["attempts"]),
                                 expected)
                self.assertEqual(host.answers, [])


if __name__ == "__main__":
    unittest.main()

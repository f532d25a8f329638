"""Brings one host's installation to what the quorvel_remove role was asked, in one task.

The whole of a host's work (the listing, each removal in turn, the retries
while another quorvel run holds the installation, reading each run's JSON
result, fetching the install log) is one task, so that every host of a fleet
goes through the same task at the same time and a host that waits holds no
other host back. Every reading of what quorvel returned is in the role's
filter_plugins/quorvel.py; this file only runs modules on the host and
carries their results there.
"""

import base64
import importlib.util
import json
import os
import tempfile
import time

from ansible.errors import AnsibleConnectionFailure, AnsibleError
from ansible.plugins.action import ActionBase

_spec = importlib.util.spec_from_file_location(
    "quorvel_remove_reading",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "filter_plugins", "quorvel.py"))
quorvel = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(quorvel)

# The modules that do each step, per family of host, and the arguments they
# take; the role's tests hold the Windows ones against their documentation.
MODULES = {
    "posix": {"command": "ansible.builtin.command", "slurp": "ansible.builtin.slurp",
              "stat": "ansible.builtin.stat", "tempfile": "ansible.builtin.tempfile",
              "file": "ansible.builtin.file"},
    "windows": {"command": "ansible.windows.win_command", "slurp": "ansible.windows.slurp",
                "stat": "ansible.windows.win_stat", "tempfile": "ansible.windows.win_tempfile",
                "file": "ansible.windows.win_file"},
}
ARGUMENTS = {"command": ["argv", "chdir"], "slurp": ["src"], "stat": ["path", "get_checksum"],
             "tempfile": ["state", "prefix"], "file": ["path", "state"]}

ARGUMENT_SPEC = {
    "executable": {"type": "str", "default": "quorvel"},
    "chdir": {"type": "str", "default": ""},
    "manifest": {"type": "str", "default": ""},
    "product": {"type": "str", "default": ""},
    "log": {"type": "str", "default": ""},
    "names": {"type": "list", "elements": "str", "default": []},
    "pattern": {"type": "str", "default": ""},
    "everything": {"type": "bool", "default": False},
    "force": {"type": "bool", "default": False},
    "missing_is_error": {"type": "bool", "default": False},
    "not_restored_is_error": {"type": "bool", "default": False},
    "busy_retries": {"type": "int", "default": 3},
    "busy_delay": {"type": "int", "default": 10},
    "fetch_log": {"type": "bool", "default": False},
    "fetch_log_dest": {"type": "str", "default": ""},
    "result_dest": {"type": "str", "default": ""},
}


class ActionModule(ActionBase):
    """Lists, removes and reports on one host; sets quorvel_result in its
    result and fails the task only on arguments it does not take, so that
    the role's next task fails the host with a short message."""

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        del tmp
        _, args = self.validate_argument_spec(argument_spec=ARGUMENT_SPEC)
        self._vars = task_vars or {}
        self._preview = bool(self._task.check_mode)
        # The listing and the preview change nothing, so they run in check
        # mode too; nothing else that runs here changes the host.
        self._task.check_mode = False
        self._family = "windows" if self._connection._shell.SHELL_FAMILY == "powershell" else "posix"
        self._options = dict(args, windows=self._family == "windows", check_mode=self._preview)
        self._warnings = []
        self._dir = None
        self._listing = None
        self._done = []
        try:
            report = self._report()
        except AnsibleConnectionFailure:
            raise
        except AnsibleError as error:
            # What ran before the failure is still reported.
            report = quorvel.host_result(self._listing, None, self._done, self._preview,
                                         "The role could not finish on the host: %s" % error)
        finally:
            self._cleanup()
        report["warnings"] = list(self._warnings)
        self._keep(report)
        result.update(changed=report["changed"], quorvel_result=report, msg=report["msg"])
        if self._warnings:
            result["warnings"] = self._warnings
        if self._task.diff and report["components"]:
            result["diff"] = {"prepared": quorvel.components_diff(report["components"])}
        return result

    def _module(self, step, arguments):
        return self._execute_module(module_name=MODULES[self._family][step],
                                    module_args=arguments, task_vars=self._vars)

    def _report(self):
        refusal = quorvel.request_error(self._options)
        if refusal:
            return quorvel.host_result(None, None, [], self._preview, refusal)
        manifest = self._options["manifest"]
        if self._options["everything"] and manifest and not self._exists(manifest):
            # Once -e has committed the manifest is gone: nothing is left.
            report = quorvel.host_result(None, None, [], self._preview)
            report["msg"] = "The manifest `%s' is gone: nothing is installed." % manifest
            return report
        self._dir = self._module("tempfile", {"state": "directory", "prefix": "quorvel-result."})
        if self._dir.get("failed") or not self._dir.get("path"):
            return quorvel.host_result(None, None, [], self._preview,
                                       "No directory for quorvel's results: %s" % self._dir.get("msg"))
        return self._remove()

    def _remove(self):
        listing, stdout = self._quorvel(lambda path: quorvel.listing_argv(self._options, path),
                                        "listing")
        self._listing = listing
        if listing["failed"]:
            return quorvel.host_result(listing, None, [], self._preview, listing["msg"])
        listed = quorvel.read_listing(stdout, listing["result"])
        plan = quorvel.removal_plan(listed, self._options)
        if plan["missing"]:
            # The listing never shows the base product: a name it does not
            # show may be the base, which the manifest names.
            base = quorvel.product_value(self._manifest_text(), "Base")
            plan = quorvel.removal_plan(listed, self._options, base)
        refusal = plan["error"] or (self._options["missing_is_error"] and plan["missing"]
                                    and "Not installed: %s." % ", ".join(plan["missing"]))
        if refusal:
            return quorvel.host_result(listing, plan, [], self._preview, refusal)
        if plan["missing"]:
            self._warnings.append(quorvel.missing_message(plan) +
                                  " Set quorvel_missing_is_error to make this an error.")
        runs, failure = self._runs(plan)
        report = quorvel.host_result(listing, plan, runs, self._preview, failure)
        self._fetch_log(report)
        return report

    def _runs(self, plan):
        runs = self._done
        for number, run in enumerate(plan["runs"]):
            record, _ = self._quorvel(lambda path: quorvel.removal_argv(
                self._options, run["selection"], path), "run%d." % number)
            runs.append(record)
            if record["failed"]:
                return runs, record["msg"]
            lost = quorvel.not_restored_warning(record)
            if lost and self._options["not_restored_is_error"]:
                return runs, lost + " quorvel_not_restored_is_error makes this an error."
            if lost:
                self._warnings.append(lost)
        return runs, ""

    def _quorvel(self, argv, name):
        """One quorvel run (argv: its command line for a result file), tried
        again while another run holds the installation: its record, with the
        JSON result it wrote, and its console lines (for the listing's names).
        Each try writes a file of its own, so that a try that writes none is
        never read as an earlier one's."""
        attempt = 0
        while True:
            attempt += 1
            path = self._result_path("%s%d.json" % (name, attempt))
            arguments = {"argv": argv(path)}
            if self._options["chdir"]:
                arguments["chdir"] = self._options["chdir"]
            # Messages show the command line as the role gave it; win_command
            # reports it as one string.
            ran = dict(self._module("command", arguments), cmd=arguments["argv"])
            document = self._read_document(path)
            record = quorvel.run_outcome(ran, self._preview, self._family == "windows", document)
            if not record["busy"] or attempt > self._options["busy_retries"]:
                break
            time.sleep(self._options["busy_delay"])
        record.update(attempts=attempt, result=document)
        if record["busy"] and attempt > 1:
            record["msg"] += " Tried %d times, %d s apart." % (attempt, self._options["busy_delay"])
        return record, ran.get("stdout", "")

    def _result_path(self, name):
        return self._connection._shell.join_path(self._dir["path"], name)

    def _read_document(self, path):
        read = self._module("slurp", {"src": path})
        return None if read.get("failed") else quorvel.result_document(read.get("content"))

    def _exists(self, path):
        found = self._module("stat", {"path": path, "get_checksum": False})
        if found.get("failed"):
            raise AnsibleError("Cannot look for `%s': %s" % (path, found.get("msg")))
        return found["stat"]["exists"]

    def _manifest_text(self):
        """The manifest's own lines, for the base product's name and the
        install log; empty when it cannot be read (-e deletes it)."""
        path = quorvel.manifest_candidate(self._options)
        if not path:
            return ""
        read = self._module("slurp", {"src": path})
        return "" if read.get("failed") else quorvel.manifest_text(read.get("content"))

    def _fetch_log(self, report):
        """Copies the install log of the runs, failed ones too, to
        <fetch_log_dest>/<host>/<its file name> on the controller."""
        if not self._options["fetch_log"] or self._preview or not report["runs"]:
            return
        log = report["log"] or quorvel.install_log_path(self._manifest_text(), self._options)
        read = self._module("slurp", {"src": log})
        if read.get("failed"):
            self._warnings.append("The install log `%s' could not be fetched: %s" % (log, read.get("msg")))
            return
        name = _file_name(log.replace("\\", "/").rsplit("/", 1)[-1])
        dest = os.path.join(self._options["fetch_log_dest"], self._host_file_name(), name)
        if self._written(dest, base64.b64decode(read["content"]), "The install log"):
            report["log_fetched"] = dest

    def _host_file_name(self):
        return _file_name(str(self._vars.get("inventory_hostname", "host")))

    def _keep(self, report):
        """Writes the host's result to <result_dest>/<host>.json on the
        controller, on every path, check mode included."""
        if self._options["result_dest"]:
            dest = os.path.join(self._options["result_dest"], self._host_file_name() + ".json")
            report["result_file"] = dest
            data = (json.dumps(report, indent=2, sort_keys=True) + "\n").encode("utf-8")
            if not self._written(dest, data, "The host's result"):
                report["result_file"] = None

    def _written(self, path, data, what):
        """Whether data was written to path on the controller; a warning
        says why not, as the host's own outcome stays what it was."""
        try:
            _write(path, data)
            return True
        except OSError as error:
            self._warnings.append("%s could not be written to `%s': %s" % (what, path, error))
            return False

    def _cleanup(self):
        if self._dir and self._dir.get("path"):
            self._module("file", {"path": self._dir["path"], "state": "absent"})
        self._remove_tmp_path(self._connection._shell.tmpdir)


def _file_name(name):
    """name as one file name in a directory of the controller's: never a
    path, nor one that leads out of that directory."""
    name = name.replace("/", "_").replace(os.sep, "_")
    return "_" + name if name in ("", ".", "..") else name


def _write(path, data):
    """Writes a whole file on the controller: into a temporary file beside
    it, renamed over it, so that a reader never sees part of one."""
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=directory, prefix=".quorvel.")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        # As any file the controller's user makes: mkstemp's are private.
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise

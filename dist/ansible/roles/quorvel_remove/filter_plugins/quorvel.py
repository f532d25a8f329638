"""Reads quorvel's command lines, exit codes and results for the quorvel_remove role.

Every decision the role takes from what quorvel returned, printed or wrote
is made here, once, so that Windows hosts and Linux hosts cannot read the
same run in two ways. The functions take and return plain data (the command
modules' results, the runs' JSON results, lists and dicts) and need nothing
from Ansible; the role's action plugin (action_plugins/quorvel_run.py) runs
quorvel and feeds them.
"""

import base64
import json
import ntpath
import posixpath

# An outcome of a run as its JSON result (-j) names it, and the installer
# exit code it stands for: -x makes quorvel on Windows exit with these, and
# on Linux, where an exit status has 8 bits, the role maps the JSON outcome
# the same way, so that a play reads one convention on both. 0 becomes 3010
# when the committed run left work for the next restart.
INSTALLER_CODES = {
    "committed": 0, "listed": 0, "not_installed": 1605, "busy": 1618, "interrupted": 1602,
    "rolled_back": 1603, "undo_incomplete": 1604, "usage_error": 1639, "help_shown": 0,
    "version_shown": 0, "manifest_error": 1603, "not_started": 1603, "failed": 1603,
}
# The default exit code of a fault signal, whose changes were undone: a
# failure, not a cancel, though its outcome is "interrupted".
FAULT_SIGNAL_EXIT = 3
RESTART_CODE = 3010

# The outcome of a run that wrote no JSON result, from its default exit code
# (Linux) or its installer exit code (Windows, -x). 3 is a manifest error or
# a fault signal, 1603 a rollback or a run that never started: "failed".
DEFAULT_EXIT_OUTCOMES = {
    0: "committed", 1: "usage_error", 2: "manifest_error", 3: "failed", 4: "manifest_error",
    5: "rolled_back", 6: "not_started", 7: "undo_incomplete", 8: "busy", 255: "interrupted",
}
INSTALLER_EXIT_OUTCOMES = {
    0: "committed", RESTART_CODE: "committed", 1605: "not_installed", 1618: "busy",
    1602: "interrupted", 1603: "failed", 1604: "undo_incomplete", 1639: "usage_error",
}

# What each outcome tells an administrator: (of a run, of a preview). A
# preview changes nothing, so its texts never say "committed" or "rolled back".
MEANINGS = {
    "committed": ("the removal committed", "the removal would succeed; nothing was changed"),
    "listed": ("the listing was done", "the listing was done"),
    "rolled_back": ("the removal failed and was rolled back; the installation is as it was",
                    "the removal would fail; nothing was changed"),
    "not_installed": ("a bundle asked for is not installed; the installation is as it was",
                      "a bundle asked for is not installed; nothing was changed"),
    "undo_incomplete": ("the rollback is incomplete; the journal is kept and the next start "
                        "of quorvel finishes the undo",) * 2,
    "busy": ("another quorvel run is working on this installation; nothing was changed",) * 2,
    "interrupted": ("the run was interrupted and everything was undone",
                    "the preview was interrupted; nothing was changed"),
    "usage_error": ("the options were not accepted",) * 2,
    "help_shown": ("the options were not accepted",) * 2,
    "version_shown": ("the options were not accepted",) * 2,
    "not_started": ("the removal did not start; nothing was changed",) * 2,
    "manifest_error": ("the manifest could not be read or found, or lacks /Product/InstallDir "
                       "or /Product/BackupDir",) * 2,
    "failed": ("the run failed (see its output and the install log)",
               "the preview failed; nothing was changed"),
}

# What each host's outcome is called in the fleet's summary, in its order.
HOST_OUTCOMES = {
    "committed": "committed", "restart_needed": "restart needed",
    "would_remove": "would remove", "would_need_restart": "would need a restart",
    "nothing_to_do": "nothing to do", "not_installed": "not installed", "busy": "busy",
    "rolled_back": "rolled back", "would_fail": "would fail", "undo_incomplete": "undo incomplete",
    "interrupted": "interrupted", "failed": "failed", "none": "no result",
}

# The last line of a committed run that left work for the next restart.
RESTART_LINE = "A restart is needed to finish the removal."
# The line that ends the undo of an interrupted run, which every start of
# quorvel finishes first (the listing's names follow it).
RECOVERED_LINE = "The interrupted removal is rolled back; the installation is as it was before it."
# What a quorvel without an option says to it (-n, -x).
INVALID_PARAMETER = "Invalid parameter: %s"
# The command modules' message for a program that ran and exited non-zero;
# any other message means the program never ran (not found, no such chdir).
RAN_MESSAGE = "non-zero return code"
# The install log when neither -g nor the manifest names one, in the
# directory quorvel runs in.
DEFAULT_INSTALL_LOG = "patch.log"
# The manifest's file name, as the installer leaves it in the tree.
MANIFEST_FILE_NAME = ".manifest.hive"
# The lines of a run's output kept in its record (the JSON result holds the rest).
KEPT_LINES = 30
# How a failure message picks the tool's own reason among its lines.
REASON_STARTS = ("Failed", "Couldn't", "Can't", "Cannot", "Invalid", "Not enough", "Backup archive")


def _paths(options):
    return ntpath if options.get("windows") else posixpath


def _options_argv(options):
    argv = [options.get("executable") or "quorvel"]
    if options.get("manifest"):
        argv += ["-m", options["manifest"]]
    if options.get("product"):
        argv += ["-p", options["product"]]
    if options.get("windows"):
        argv.append("-x")
    return argv


def listing_argv(options, result):
    """The command line that lists every installed patch and writes its JSON
    result to result. -l comes last, with no value: quorvel takes a missing
    value as the empty text, which every name contains."""
    return _options_argv(options) + ["-j", result, "-l"]


def removal_argv(options, selection, result):
    """The command line of one removal (selection: ["-r", NAME], ["-R",
    PATTERN] or ["-e"]) that writes its JSON result to result; the preview
    (-n) in check mode."""
    argv = _options_argv(options)
    if options.get("check_mode"):
        argv.append("-n")
    if options.get("force"):
        argv.append("-f")
    if options.get("log"):
        argv += ["-g", options["log"]]
    return argv + ["-j", result] + selection


def shown_command(argv):
    """A command line as messages show it: without the -j that the role puts
    before the selection and its file, a temporary file of the role's that
    is gone when the message is read."""
    argv = list(argv or [])
    if "-j" in argv:
        at = argv.index("-j")
        del argv[at:at + 2]
    return " ".join(argv)


def _lines(text):
    return [line for line in (text or "").splitlines() if line]


def listed_bundles(stdout):
    """The names a listing printed, one a line, in its order (CR LF or LF),
    without the lines of an interrupted run's undo that came first."""
    lines = _lines(stdout)
    if RECOVERED_LINE in lines:
        lines = lines[len(lines) - lines[::-1].index(RECOVERED_LINE):]
    return lines


def _names(value):
    # The listing's patches as names, whether it gives names or records.
    return [item.get("name") if isinstance(item, dict) else item for item in value or []]


def read_listing(stdout, document):
    """What a listing tells: {"installed", "removed_earlier"}; the installed
    patches from its JSON result, else its lines, and the bundles that earlier
    runs removed from this manifest, or None when this quorvel keeps no
    history (then "removed earlier" cannot be told from "never installed")."""
    document = document or {}
    installed = _names(document["patches"]) if "patches" in document else listed_bundles(stdout)
    earlier = document.get("removed_earlier")
    return {"installed": installed, "removed_earlier": None if earlier is None else list(earlier)}


def removal_plan(listing, options, base=None):
    """The removals that bring the installation to what options ask, each
    {"selection", "bundles"}: one -r for each named patch that is installed,
    then one -R when a patch it selects is installed, or one -e. Returns
    {"runs", "error", "missing", "removed_earlier", "history"}: error is a
    message when options cannot be carried out (the base product, base, named
    as a patch); removed_earlier the named patches that earlier runs removed,
    missing the others that are not installed; history whether the listing
    could tell the two apart."""
    plan = {"runs": [], "error": "", "missing": [], "removed_earlier": [],
            "history": listing.get("removed_earlier") is not None}
    if options.get("everything"):
        plan["runs"] = [{"selection": ["-e"], "bundles": ["everything"]}]
        return plan
    names = list(dict.fromkeys(options.get("names") or []))
    if base and base in names:
        plan["error"] = "`%s' is the base product: remove it with quorvel_remove_everything" % base
        return plan
    installed = listing.get("installed") or []
    earlier = listing.get("removed_earlier") or []
    named = [name for name in names if name in installed]
    plan["runs"] = [{"selection": ["-r", name], "bundles": [name]} for name in named]
    pattern = options.get("pattern")
    chosen = [n for n in installed if n not in named and (pattern == "*" or pattern in n)] \
        if pattern else []
    if chosen:
        plan["runs"].append({"selection": ["-R", pattern], "bundles": chosen})
    plan["removed_earlier"] = [n for n in names if n not in installed and n in earlier]
    plan["missing"] = [n for n in names if n not in installed and n not in earlier]
    return plan


def result_document(content):
    """The JSON result a run wrote (-j), as slurp returns it (base64); None
    when there is none or it is not a whole document."""
    if not content:
        return None
    try:
        document = json.loads(base64.b64decode(content).decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None
    return document if isinstance(document, dict) and document.get("schema_version") == 1 else None


def exit_code(rc, windows=False):
    """The exit code as quorvel means it: Windows reports exit(-1) as -1 (or
    unsigned), Linux as 255; a negative code on Linux is a killing signal."""
    if windows and rc in (-1, 0xFFFFFFFF):
        return 255
    return rc


def _ran(result):
    return isinstance(result.get("rc"), int) and result.get("msg") in (None, "", RAN_MESSAGE)


def _outcome_without_document(rc, windows):
    if isinstance(rc, int) and rc < 0:
        return "killed"
    table = INSTALLER_EXIT_OUTCOMES if windows else DEFAULT_EXIT_OUTCOMES
    return table.get(rc, "failed")


def _meaning(outcome, rc, preview):
    if outcome == "killed":
        return "quorvel was ended by signal %d" % -rc
    return MEANINGS.get(outcome, MEANINGS["failed"])[1 if preview else 0]


def installer_code(outcome, rc, restart):
    """The installer exit code of a run's outcome, as -x returns it."""
    if outcome == "committed" and restart:
        return RESTART_CODE
    if outcome == "interrupted" and rc == FAULT_SIGNAL_EXIT:
        return 1603
    return INSTALLER_CODES.get(outcome, 1603)


def _reason(lines):
    return next((line.strip() for line in lines if line.strip().startswith(REASON_STARTS)), "")


def _kept_output(result):
    lines = _lines(result.get("stdout")) + _lines(result.get("stderr"))
    if len(lines) <= KEPT_LINES:
        return lines
    return ["(%d earlier lines left out)" % (len(lines) - KEPT_LINES)] + lines[-KEPT_LINES:]


def _component_counts(document):
    return [{"bundle": c.get("bundle"), "name": c.get("name"),
             "from_revision": c.get("from_revision"), "to_revision": c.get("to_revision"),
             "deleted": len(c.get("files_deleted") or []),
             "restored": len(c.get("files_restored") or []),
             "added": len(c.get("files_added") or []),
             "archives": len(c.get("archives") or [])}
            for c in document.get("components") or []]


def _not_run(result, command):
    return {"command": command, "ran": False, "failed": True, "changed": False, "busy": False,
            "exit": None, "code": None, "outcome": "did_not_run", "removed": [],
            "would_remove": [], "reboot_required": False, "recovered": False,
            "not_restored": [], "components": [], "log": None, "output": [],
            "msg": "`%s' did not run: %s" % (command, result.get("msg"))}


def run_outcome(result, preview=False, windows=False, document=None):
    """What one quorvel run means, from its command module result and its
    JSON result (document, None when it wrote none): {"command", "failed",
    "changed", "busy", "exit", "code", "outcome", "meaning", "removed",
    "would_remove", "reboot_required", "recovered", "not_restored",
    "components", "log", "output", "msg"}. code is the installer exit code on
    both systems. The outcome comes from the document, else from the exit
    code. A real run is changed when it committed the removal of a bundle, a
    preview (which only runs for installed bundles) when it would succeed;
    reboot_required only when a committed real run says a restart is needed."""
    command = shown_command(result.get("cmd") if isinstance(result.get("cmd"), list)
                            else str(result.get("cmd") or "quorvel").split())
    if not _ran(result):
        return _not_run(result, command)
    rc = exit_code(result["rc"], windows)
    lines = _lines(result.get("stdout")) + _lines(result.get("stderr"))
    document = document or {}
    outcome = document.get("outcome") or _outcome_without_document(rc, windows)
    succeeded = outcome in ("committed", "listed")
    restart = bool(document.get("restart_required")) if document else \
        rc == RESTART_CODE or RESTART_LINE in lines
    removed = list(document.get("bundles_removed") or []) if outcome == "committed" else []
    record = {
        "command": command, "ran": True, "failed": not succeeded, "busy": outcome == "busy",
        "exit": rc, "outcome": outcome, "meaning": _meaning(outcome, rc, preview),
        "code": installer_code(outcome, rc, restart),
        "removed": [] if preview else removed, "would_remove": removed if preview else [],
        "reboot_required": restart and outcome == "committed" and not preview,
        "recovered": RECOVERED_LINE in lines,
        "not_restored": list(document.get("not_restored") or []),
        "components": _component_counts(document), "log": document.get("log"),
        "output": _kept_output(result)}
    record["changed"] = outcome == "committed" and (preview or bool(removed))
    record["msg"] = _run_message(record, lines, preview)
    return record


def _run_message(record, lines, preview):
    if not record["failed"]:
        return "`%s': %s." % (record["command"], record["meaning"])
    msg = "`%s' ended with exit %s: %s." % (record["command"], record["exit"], record["meaning"])
    if record["exit"] == 1:
        for option, what in (("-n", "no preview (-n), so check mode cannot show the removal"),
                             ("-x", "no installer exit codes (-x), which the role uses on Windows")):
            if INVALID_PARAMETER % option in lines:
                msg += " This quorvel has %s." % what
    reason = _reason(lines)
    return msg + " " + reason if reason else msg


def components_diff(components):
    """The components' changes as --diff shows them, one line each."""
    return "".join("%s: %s %s -> %s (%d deleted, %d restored, %d added)\n" % (
        c["bundle"], c["name"], c["from_revision"], c["to_revision"], c["deleted"],
        c["restored"], c["added"]) for c in components)


def not_restored_warning(record):
    """The warning on the files that a forced run took and could not put back,
    each by path and reason; empty when there are none."""
    files = record.get("not_restored") or []
    if not files:
        return ""
    bundles = ", ".join(record.get("removed") or record.get("would_remove") or []) or "The removal"
    named = "; ".join("%s (%s)" % (f.get("path"), f.get("reason")) for f in files)
    would = "would be" if record.get("would_remove") else "was"
    return "%s %s removed with %d file(s) that could not be restored: %s." % (
        bundles, would, len(files), named)


def missing_message(plan):
    """The sentence naming the named patches that are not installed; empty
    when there are none. Without a history quorvel cannot say whether they
    were removed earlier, and the sentence says so."""
    if not plan["missing"]:
        return ""
    msg = "Not installed, so not removed: %s." % ", ".join(plan["missing"])
    if not plan["history"]:
        msg += (" This quorvel keeps no history of removals, so a patch removed earlier"
                " cannot be told from one never installed.")
    return msg


def host_outcome(listing, runs, plan, preview, failure=""):
    """The host's outcome as the fleet's summary groups it (a key of
    HOST_OUTCOMES), from its listing's and removal runs' records, its plan
    and the message of what failed the host, if anything did."""
    failing = next((r for r in ([listing] if listing else []) + runs if r["failed"]), None)
    if failing is not None:
        outcome = failing["outcome"]
        if outcome == "rolled_back":
            return "would_fail" if preview else "rolled_back"
        return outcome if outcome in ("busy", "undo_incomplete", "interrupted",
                                      "not_installed") else "failed"
    if plan and plan["missing"]:
        return "not_installed"
    if failure:
        return "failed"
    if any(r["reboot_required"] or (preview and r["code"] == RESTART_CODE) for r in runs):
        return "would_need_restart" if preview else "restart_needed"
    if any(r["changed"] for r in runs):
        return "would_remove" if preview else "committed"
    return "nothing_to_do"


def request_error(options):
    """Why the role's variables ask nothing that can be carried out, or empty:
    exactly one of the named patches, a pattern or everything, no empty name."""
    names = options.get("names")
    if not isinstance(names, list) or "" in names:
        return "quorvel_remove is a list of patch names, none of them empty."
    if options.get("everything"):
        if not names and not options.get("pattern"):
            return ""
    elif names or options.get("pattern"):
        return ""
    return ("Name the patches to remove (quorvel_remove, a list of names), a pattern "
            "(quorvel_remove_pattern), or set quorvel_remove_everything alone.")


def _run_summary(runs, preview):
    done = [b for r in runs for b in (r["would_remove"] if preview else r["removed"])]
    if not done:
        return ""
    return ("Would remove %s; nothing was changed." if preview else "Removed %s.") % ", ".join(done)


def host_message(result, plan, preview, failure=""):
    """The one message of a host: what its runs did, the failure, what was
    removed earlier or is not installed, the restart, the install log."""
    parts = [_run_summary(result["runs"], preview), failure]
    if not failure and not parts[0]:
        parts.append("Nothing to remove.")
    if plan and plan["removed_earlier"]:
        parts.append("Removed earlier: %s." % ", ".join(plan["removed_earlier"]))
    if plan and not failure:
        parts.append(missing_message(plan))
    if result["reboot_required"]:
        parts.append(RESTART_LINE)
    if result["log"] and result["runs"] and not preview:
        parts.append("Log: %s (on the host)." % result["log"])
    return " ".join(part for part in parts if part)


def host_result(listing, plan, runs, preview, failure=""):
    """The host's quorvel_result from its listing's record, its plan and its
    removal runs' records; failure is the message of what failed the host
    (a run's, or the role's own refusal), empty when nothing did."""
    plan = plan or {}
    result = {
        "changed": any(r["changed"] for r in runs),
        "failed": bool(failure),
        "outcome": host_outcome(listing, runs, plan, preview, failure),
        "removed": [b for r in runs for b in r["removed"]],
        "would_remove": [b for r in runs for b in r["would_remove"]],
        "removed_earlier": plan.get("removed_earlier", []),
        "not_installed": plan.get("missing", []),
        "not_restored": [f for r in runs for f in r["not_restored"]],
        "components": [c for r in runs for c in r["components"]],
        "reboot_required": any(r["reboot_required"] for r in runs),
        "recovered": bool(listing and listing["recovered"]),
        "preview": preview,
        "listing": listing,
        "runs": runs,
        "log": next((r["log"] for r in reversed(runs) if r["log"]), None),
    }
    result["msg"] = host_message(result, plan or None, preview, failure)
    return result


def summary(hosts, hostvars):
    """The fleet's outcomes, one line per outcome in HOST_OUTCOMES' order:
    "committed (2): host1, host2". A host without quorvel_result (unreachable,
    or the role never ran there) is under "no result"."""
    groups = {}
    for host in hosts:
        result = (hostvars.get(host) or {}).get("quorvel_result") or {}
        groups.setdefault(result.get("outcome") or "none", []).append(host)
    order = list(HOST_OUTCOMES) + sorted(set(groups) - set(HOST_OUTCOMES))
    return ["%s (%d): %s" % (HOST_OUTCOMES.get(key, key), len(groups[key]), ", ".join(groups[key]))
            for key in order if key in groups]


def manifest_text(content):
    """The text of a manifest as slurp returns it (base64): UTF-8, else the
    Windows code page that installers of the family write."""
    data = base64.b64decode(content or "")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def product_value(text, name):
    """The value of /Product/<name> in a manifest's own lines (hive text: the
    depth in leading dots, "name=value", a value's opening quote and the
    quote that closes it dropped), else None. Files it includes are not read."""
    value = None
    in_product = False
    for line in (text or "").splitlines():
        depth, rest = _split_depth(line)
        key, sep, text = rest.partition("=")
        key = key.rstrip(" \t")
        if depth == 0:
            in_product = not sep and key == "Product"
        elif depth == 1 and in_product and sep and key == name:
            value = _trim_value(text)
    return value


def _split_depth(line):
    depth = 0
    i = 0
    while i < len(line) and line[i] == ".":
        depth += 1
        i += 1
        while i < len(line) and line[i] in " \t":
            i += 1
    return depth, line[i:].lstrip(" \t")


def _trim_value(text):
    text = text.lstrip(" \t")
    if text.startswith('"'):
        text = text[1:]
        if text.endswith('"'):
            text = text[:-1]
    return text


def manifest_candidate(options):
    """The manifest the role reads for the product's settings: the one named,
    else the one in the directory quorvel runs in; empty when neither is known."""
    if options.get("manifest"):
        return options["manifest"]
    if options.get("chdir"):
        return _paths(options).join(options["chdir"], MANIFEST_FILE_NAME)
    return ""


def install_log_path(text, options):
    """Where the removal runs write their install log: the log named (-g),
    else the manifest's /Product/InstallLog, else patch.log; a relative path
    is taken from the directory quorvel runs in."""
    log = options.get("log") or product_value(text, "InstallLog") or DEFAULT_INSTALL_LOG
    paths = _paths(options)
    if options.get("chdir") and not paths.isabs(log):
        log = paths.join(options["chdir"], log)
    return log


class FilterModule(object):
    """The filters the quorvel_remove role uses."""

    def filters(self):
        return {"quorvel_summary": summary}

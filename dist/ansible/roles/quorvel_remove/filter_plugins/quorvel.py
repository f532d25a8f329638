"""Reads quorvel's command lines, exit codes and output for the quorvel_remove role.

Every decision the role takes from what quorvel returned or printed is made
here, once, so that the Windows tasks and the Linux tasks cannot read the
same run in two ways. The functions take and return plain data (the command
modules' results, lists and dicts) and need nothing from Ansible.
"""

import base64
import json
import ntpath
import posixpath

# What each exit code tells a deployment tool.
EXIT_MEANINGS = {
    0: "the listing was done, or the removal committed",
    1: "the options were not accepted",
    2: "the manifest could not be read or found",
    3: "the manifest lacks /Product/InstallDir, or the run ended after a fault signal "
       "and was undone",
    4: "the manifest lacks /Product/BackupDir",
    5: "the removal failed and was rolled back; the installation is as it was",
    6: "the removal did not start; nothing was changed",
    7: "the rollback is incomplete; the journal is kept",
    8: "another quorvel run is working on this installation; nothing was changed",
    255: "the run was interrupted and undone",
}

# The last line of a committed run that left work for the next restart.
RESTART_LINE = "A restart is needed to finish the removal."
# How a run names each bundle whose removal it carried out.
REMOVED_PREFIX = "Successfully removed patch `"
REMOVED_SUFFIX = "'."
# The line that ends the undo of an interrupted run, which every start of
# quorvel finishes first (the listing's names follow it).
RECOVERED_LINE = "The interrupted removal is rolled back; the installation is as it was before it."
# What a quorvel without the preview says to -n.
NO_PREVIEW_LINE = "Invalid parameter: -n"
# The command modules' message for a program that ran and exited non-zero;
# any other message means the program never ran (not found, no such chdir).
RAN_MESSAGE = "non-zero return code"
# The install log when neither -g nor the manifest names one, in the
# directory quorvel runs in.
DEFAULT_INSTALL_LOG = "patch.log"
# The manifest's file name, as the installer leaves it in the tree.
MANIFEST_FILE_NAME = ".manifest.hive"
# The lines of the tool's output that a failure message quotes at most.
QUOTED_LINES = 30


def exit_code(rc, windows=False):
    """The exit code as quorvel means it: Windows reports exit(-1) as -1 (or
    unsigned), Linux as 255; a negative code on Linux is a killing signal."""
    if windows and rc in (-1, 0xFFFFFFFF):
        return 255
    return rc


def exit_meaning(rc):
    """One clause saying what rc (as exit_code gives it) means."""
    if isinstance(rc, int) and rc < 0:
        return "quorvel was ended by signal %d" % -rc
    return EXIT_MEANINGS.get(rc, "an exit code quorvel does not document")


def _options_argv(options):
    argv = [options.get("executable") or "quorvel"]
    if options.get("manifest"):
        argv += ["-m", options["manifest"]]
    if options.get("product"):
        argv += ["-p", options["product"]]
    return argv


def listing_argv(options):
    """The command line that lists every installed patch. -l comes last, with
    no value: quorvel takes a missing value as the empty text, which every
    name contains (a plain "quorvel -m M" would list nothing)."""
    return _options_argv(options) + ["-l"]


def _removal_argv(options, selection):
    argv = _options_argv(options)
    if options.get("check_mode"):
        argv.append("-n")
    if options.get("force"):
        argv.append("-f")
    if options.get("log"):
        argv += ["-g", options["log"]]
    if options.get("result"):
        argv += ["-j", options["result"]]
    return argv + selection


def _lines(text):
    return [line for line in (text or "").splitlines() if line]


def listed_bundles(stdout):
    """The names a listing printed, one a line, in its order (CR LF or LF),
    without the lines of an interrupted run's undo that came first."""
    lines = _lines(stdout)
    if RECOVERED_LINE in lines:
        lines = lines[len(lines) - lines[::-1].index(RECOVERED_LINE):]
    return lines


def removal_plan(listing_stdout, options, base=None):
    """The quorvel runs that bring the installation to what options ask, each
    {"argv", "bundles"}: one run of -r for each named patch that the listing
    shows, then one of -R when the listing shows a patch it selects, or one
    of -e. Returns {"runs", "error", "missing"}; error is a message when
    options cannot be carried out (the base product, base, named as a patch);
    missing lists the named patches that the listing does not show."""
    if options.get("everything"):
        return {"runs": [{"argv": _removal_argv(options, ["-e"]), "bundles": ["everything"]}],
                "error": "", "missing": []}
    names = options.get("names") or []
    if base and base in names:
        return {"runs": [], "error": "`%s' is the base product: remove it with "
                                     "quorvel_remove_everything" % base, "missing": []}
    installed = listed_bundles(listing_stdout)
    runs = []
    named = []
    for name in names:
        if name in installed and name not in named:
            named.append(name)
            runs.append({"argv": _removal_argv(options, ["-r", name]), "bundles": [name]})
    pattern = options.get("pattern")
    if pattern:
        chosen = [n for n in installed if n not in named and (pattern == "*" or pattern in n)]
        if chosen:
            runs.append({"argv": _removal_argv(options, ["-R", pattern]), "bundles": chosen})
    missing = [name for name in dict.fromkeys(names) if name not in installed]
    return {"runs": runs, "error": "", "missing": missing}


def _ran(result):
    return isinstance(result.get("rc"), int) and result.get("msg") in (None, "", RAN_MESSAGE)


def _quoted_output(result):
    lines = _lines(result.get("stdout")) + _lines(result.get("stderr"))
    if len(lines) <= QUOTED_LINES:
        return lines
    left_out = len(lines) - QUOTED_LINES
    return ["(%d earlier lines are in the run's output)" % left_out] + lines[-QUOTED_LINES:]


def _removed(lines):
    return [line[len(REMOVED_PREFIX):-len(REMOVED_SUFFIX)] for line in lines
            if line.startswith(REMOVED_PREFIX) and line.endswith(REMOVED_SUFFIX)]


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


def _component_counts(document):
    return [{"bundle": c.get("bundle"), "name": c.get("name"),
             "from_revision": c.get("from_revision"), "to_revision": c.get("to_revision"),
             "deleted": len(c.get("files_deleted") or []),
             "restored": len(c.get("files_restored") or []),
             "added": len(c.get("files_added") or []),
             "archives": len(c.get("archives") or [])}
            for c in document.get("components") or []]


def _read_document(outcome, document, check_mode):
    """Takes what the role reports from the run's JSON result instead of its
    console lines: what was (or would be) removed, the restart, the
    components, the files not restored."""
    committed = document.get("outcome") == "committed"
    removed = list(document.get("bundles_removed") or []) if committed else []
    outcome["removed"] = [] if check_mode else removed
    outcome["would_remove"] = removed if check_mode else []
    outcome["reboot_required"] = bool(document.get("restart_required"))
    outcome["outcome"] = document.get("outcome")
    outcome["components"] = _component_counts(document)
    outcome["not_installed"] = list(document.get("bundles_not_installed") or [])
    outcome["not_restored"] = list(document.get("not_restored") or [])
    outcome["log"] = document.get("log")


def run_outcome(result, check_mode=False, windows=False, result_content=""):
    """What one registered command result of quorvel means: {"failed",
    "changed", "msg", "exit", "meaning", "removed", "reboot_required",
    "recovered"}; recovered when quorvel first finished an interrupted run's undo.
    Any exit but 0 fails, with the tool's own lines in msg. A real run is
    changed only when it committed the removal of a bundle; a preview (check
    mode) that exits 0 is changed, as it only runs for installed bundles.
    With the run's JSON result (result_content, base64) the removed bundles,
    the restart and the components come from it; check mode then reports
    would_remove and the per-component counts."""
    command = " ".join(result.get("cmd") or []) if isinstance(result.get("cmd"), list) \
        else str(result.get("cmd") or "quorvel")
    if not _ran(result):
        return {"failed": True, "changed": False, "exit": None, "removed": [], "would_remove": [],
                "reboot_required": False, "recovered": False, "meaning": "quorvel did not run",
                "msg": "`%s' did not run: %s" % (command, result.get("msg"))}
    rc = exit_code(result["rc"], windows)
    lines = _lines(result.get("stdout"))
    outcome = {"exit": rc, "meaning": exit_meaning(rc), "failed": rc != 0,
               "reboot_required": RESTART_LINE in lines, "recovered": RECOVERED_LINE in lines,
               "removed": [] if check_mode or rc != 0 else _removed(lines), "would_remove": []}
    document = result_document(result_content)
    if document is not None:
        _read_document(outcome, document, check_mode)
    outcome["changed"] = rc == 0 and (check_mode or bool(outcome["removed"]))
    if rc == 0:
        outcome["msg"] = "`%s': %s" % (command, outcome["meaning"])
        return outcome
    summary = "`%s' ended with exit %s: %s." % (command, rc, outcome["meaning"])
    if check_mode and rc == 1 and NO_PREVIEW_LINE in lines:
        summary += " This quorvel has no preview (-n), so check mode cannot show the removal."
    outcome["msg"] = "\n".join([summary] + _quoted_output(result))
    return outcome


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
        paths = ntpath if options.get("windows") else posixpath
        return paths.join(options["chdir"], MANIFEST_FILE_NAME)
    return ""


def install_log_path(text, options):
    """Where the removal runs write their install log: the log named (-g),
    else the manifest's /Product/InstallLog, else patch.log; a relative path
    is taken from the directory quorvel runs in."""
    log = options.get("log") or product_value(text, "InstallLog") or DEFAULT_INSTALL_LOG
    paths = ntpath if options.get("windows") else posixpath
    if options.get("chdir") and not paths.isabs(log):
        log = paths.join(options["chdir"], log)
    return log


class FilterModule(object):
    """The filters the quorvel_remove role uses."""

    def filters(self):
        return {
            "quorvel_listing_argv": listing_argv,
            "quorvel_removal_plan": removal_plan,
            "quorvel_outcome": run_outcome,
            "quorvel_result_document": result_document,
            "quorvel_manifest_text": manifest_text,
            "quorvel_product_value": product_value,
            "quorvel_manifest_candidate": manifest_candidate,
            "quorvel_install_log": install_log_path,
        }

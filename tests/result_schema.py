#!/usr/bin/env python3
"""Runs the result scenarios with QUORVEL_RESULT_DIR set, then validates every
document they wrote against the result schema, and each history line they
kept (history_<outcome>.json) against the history schema beside it, and
checks that every outcome the scenarios cover wrote one.

    result_schema.py SCHEMA DIR -- COMMAND...
"""
import json
import os
import shutil
import subprocess
import sys

import jsonschema
from referencing import Registry, Resource

EXPECTED = ["committed", "preview", "not_installed", "rolled_back", "usage_error", "busy",
            "interrupted", "interrupted_by_ctrl_c", "not_started", "manifest_error", "listed",
            "help_shown", "version_shown", "undo_incomplete", "committed_with_losses"]
HISTORY_EXPECTED = ["history_committed", "history_rolled_back", "history_interrupted",
                    "history_busy"]


def main():
    split = sys.argv.index("--")
    schema_path, out_dir = sys.argv[1:split]
    command = sys.argv[split + 1:]
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    run = subprocess.run(command, env=dict(os.environ, QUORVEL_RESULT_DIR=out_dir))
    if run.returncode != 0:
        print(f"the scenarios failed (exit {run.returncode})")
        return 1
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with open(os.path.join(os.path.dirname(schema_path), "quorvel-history.schema.json"),
              encoding="utf-8") as f:
        history_schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(history_schema)
    registry = Registry().with_resource(schema["$id"], Resource.from_contents(schema))
    history_validator = jsonschema.Draft202012Validator(history_schema, registry=registry)
    failed = 0
    for names, checker in ((EXPECTED, validator), (HISTORY_EXPECTED, history_validator)):
        failed += check(out_dir, names, checker)
    return 1 if failed else 0


def check(out_dir, names, validator):
    """Validates each named document; the number that are missing or invalid."""
    failed = 0
    for name in names:
        path = os.path.join(out_dir, name + ".json")
        if not os.path.exists(path):
            print(f"{name}: no document was written")
            failed += 1
            continue
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
        for error in errors:
            print(f"{name}: {'/'.join(map(str, error.path))}: {error.message}")
        failed += bool(errors)
        print(f"{name}: {'invalid' if errors else 'valid'}")
    return failed


if __name__ == "__main__":
    sys.exit(main())

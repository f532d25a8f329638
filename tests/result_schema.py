#!/usr/bin/env python3
"""Runs the result scenarios with QUORVEL_RESULT_DIR set, then validates every
document they wrote against the result schema, and checks that every outcome
the scenarios cover wrote one.

    result_schema.py SCHEMA DIR -- COMMAND...
"""
import json
import os
import shutil
import subprocess
import sys

import jsonschema

EXPECTED = ["committed", "preview", "not_installed", "rolled_back", "usage_error", "busy",
            "interrupted", "interrupted_by_ctrl_c", "not_started", "manifest_error", "listed",
            "help_shown", "version_shown", "undo_incomplete", "committed_with_losses"]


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
    failed = 0
    for name in EXPECTED:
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

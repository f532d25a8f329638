#!/usr/bin/env python3
"""The status line of a removal: shown on a console (a pseudo-terminal), cut
to its width, and absent on pipes, where the output is exactly what it is
without one.

    progress_console.py BUILD_DIR SOURCE_DIR
"""
import os
import pty
import fcntl
import shutil
import struct
import subprocess
import sys
import tempfile
import termios


def lay_sample(build, source, root):
    """The sample installation of examples/sample under root, as the demo lays it out."""
    sample = os.path.join(source, "examples", "sample")
    install = os.path.join(root, "SampleAgent")
    backups = os.path.join(install, "backups")
    shutil.copytree(os.path.join(sample, "installed"), install)
    os.makedirs(os.path.join(install, "InstallOXR"))
    os.makedirs(backups)
    with open(os.path.join(sample, "archives"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            archive, members = words[0], words[1:]
            args = [f"{m}={os.path.join(sample, 'backups', archive[:-4], m)}" for m in members]
            subprocess.run([os.path.join(build, "mkbak"), os.path.join(backups, archive)] + args,
                           check=True)
    with open(os.path.join(sample, "manifest.hive.in"), encoding="utf-8") as f:
        text = f.read().replace("@INSTALL_DIR@", install).replace("@BACKUP_DIR@", backups)
    with open(os.path.join(install, ".manifest.hive"), "w", encoding="utf-8") as f:
        f.write(text)
    return install


COLUMNS = 32


def run_on_console(command, cwd, env):
    """Runs command with a pseudo-terminal of COLUMNS columns as its standard
    streams; all it wrote."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
        os.chdir(cwd)
        os.execve(command[0], command, env)
    chunks = []
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append(data)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), b"".join(chunks).decode("utf-8", "replace")


def main():
    build, source = sys.argv[1:3]
    failures = []
    quorvel = os.path.join(build, "quorvel-test")
    for name, args in (("preview", ["-n", "-r", "FIX_102"]), ("removal", ["-r", "FIX_102"])):
        with tempfile.TemporaryDirectory(prefix="quorvel-progress.") as root:
            env = dict(os.environ, TMP=os.path.join(root, "tmp"),
                       QUORVEL_SYSTEM_DIR=os.path.join(root, "system"))
            os.makedirs(env["TMP"])
            os.makedirs(env["QUORVEL_SYSTEM_DIR"])
            piped_install = lay_sample(build, source, os.path.join(root, "piped"))
            console_install = lay_sample(build, source, os.path.join(root, "console"))
            piped = subprocess.run([quorvel] + args, cwd=piped_install, env=env,
                                   capture_output=True, text=True)
            code, console = run_on_console([quorvel] + args, console_install, env)
            if piped.returncode != 0 or code != 0:
                failures.append(f"{name}: exit {piped.returncode} piped, {code} on a console")
            if piped.stderr or "\r" in piped.stdout:
                failures.append(f"{name}: a pipe got a status line: {piped.stderr!r}")
            if "\r[1/2] components \u00b7 " not in console or "\u00b7 agent" not in console:
                failures.append(f"{name}: no status line on the console: {console!r}")
            # The line stops before the console's last column, where it would wrap.
            drawn = [part for part in console.replace("\r\n", "\n").replace("\n", "\r").split("\r")
                     if "components" in part]
            if any(len(part) > COLUMNS - 1 for part in drawn):
                failures.append(f"{name}: a status line wider than {COLUMNS - 1}: {drawn!r}")
            # Take the status line and its clearing away: the console then
            # shows what the pipe got, installation paths aside.
            shown = [line.split("\r")[-1] for line in console.replace("\r\n", "\n").split("\n")]
            expected = piped.stdout.replace(piped_install, console_install).split("\n")
            if shown != expected:
                failures.append(f"{name}: the console lines differ from the pipe's:\n"
                                f"{shown!r}\n{expected!r}")
    for failure in failures:
        print(failure)
    print("progress: " + ("failed" if failures else "shown on a console, absent on a pipe"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The status line of a removal: shown on a console (a pseudo-terminal), cut
to its width, and absent on pipes, where the output is exactly what it is
without one.

    progress_console.py BUILD_DIR SOURCE_DIR [--wine WINE_RUN]

With --wine, the Windows build runs under Wine, which makes a console of the
pseudo-terminal and redraws it with escape sequences of its own; each write
reaches the terminal as one piece, so the status line must arrive whole.
"""
import os
import pty
import fcntl
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios


def lay_sample(target, source, root):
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
            subprocess.run(target.mkbak + [os.path.join(backups, archive)] + args, check=True,
                           stdout=subprocess.DEVNULL)
    with open(os.path.join(sample, "manifest.hive.in"), encoding="utf-8") as f:
        text = f.read().replace("@INSTALL_DIR@", target.form(install))
        text = text.replace("@BACKUP_DIR@", target.form(backups))
    with open(os.path.join(install, ".manifest.hive"), "w", encoding="utf-8") as f:
        f.write(text)
    return install


COLUMNS = 32


class Linux:
    """The native build: its programs run as they are."""

    def __init__(self, build):
        self.quorvel = [os.path.join(build, "quorvel-test")]
        self.mkbak = [os.path.join(build, "mkbak")]
        self.env = dict(os.environ)
        self.temp = None  # the system's
        self.dot = "\u00b7"

    def form(self, path):
        return path


class Windows:
    """The Windows build under Wine: wine64 itself on the console, so that the
    pseudo-terminal is the program's console; C: of the prefix holds the trees,
    as Wine's temporary directory is there."""

    def __init__(self, build, wine_run):
        subprocess.run([wine_run, "--start"], check=True)
        lines = subprocess.run(["bash", "-c", f'eval "$("{wine_run}" --env)"; env -0'],
                               check=True, capture_output=True).stdout.split(b"\0")
        self.env = dict(line.decode().split("=", 1) for line in lines if b"=" in line)
        self.quorvel = ["/usr/lib/wine/wine64", os.path.join(build, "quorvel-test.exe")]
        self.mkbak = [wine_run, os.path.join(build, "mkbak.exe")]
        self.temp = os.path.join(self.env["WINEPREFIX"], "drive_c", "users", "root", "Temp")
        self.dot = "-"

    def form(self, path):
        relative = os.path.relpath(path, os.path.join(self.env["WINEPREFIX"], "drive_c"))
        return "C:\\" + relative.replace("/", "\\")


# What Wine's console adds to the text: cursor and erase sequences.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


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
    wine = sys.argv[4] if sys.argv[3:4] == ["--wine"] else None
    target = Windows(build, wine) if wine else Linux(build)
    failures = []
    for name, args in (("preview", ["-n", "-r", "FIX_102"]), ("removal", ["-r", "FIX_102"])):
        with tempfile.TemporaryDirectory(prefix="quorvel-progress.", dir=target.temp) as root:
            env = dict(target.env, TMP=target.form(os.path.join(root, "tmp")),
                       QUORVEL_SYSTEM_DIR=target.form(os.path.join(root, "system")))
            os.makedirs(os.path.join(root, "tmp"))
            os.makedirs(os.path.join(root, "system"))
            piped_install = lay_sample(target, source, os.path.join(root, "piped"))
            console_install = lay_sample(target, source, os.path.join(root, "console"))
            piped = subprocess.run(target.quorvel + args, cwd=piped_install, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
            code, console = run_on_console(target.quorvel + args, console_install, env)
            if piped.returncode != 0 or code != 0:
                failures.append(f"{name}: exit {piped.returncode} piped, {code} on a console")
            if piped.stderr or "\r" in piped.stdout.replace("\r\n", "\n"):
                failures.append(f"{name}: a pipe got a status line: {piped.stderr!r}")
            # Whole: a line handed over in pieces would have Wine's escapes
            # between its characters.
            dot = target.dot
            lead = "" if wine else "\r"  # Wine's console drops a carriage return at column 0
            if f"{lead}[1/2] components {dot} " not in console or f"{dot} agent" not in console:
                failures.append(f"{name}: no whole status line on the console: {console!r}")
            # The line stops before the console's last column, where it would wrap.
            plain = ESCAPES.sub("", console)
            drawn = [part for part in plain.replace("\r\n", "\n").replace("\n", "\r").split("\r")
                     if "components" in part]
            if wine:  # it places the cursor after a blank with a backspace
                drawn = [part.rstrip(" \b") for part in drawn]
            if any(len(part) > COLUMNS - 1 for part in drawn):
                failures.append(f"{name}: a status line wider than {COLUMNS - 1}: {drawn!r}")
            if wine:
                continue  # Wine's console reflows the lines it shows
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

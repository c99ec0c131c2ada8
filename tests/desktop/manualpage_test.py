#!/usr/bin/env python3
"""The manual page lists exactly the options that "kelvaro --help" prints: an option added to the
program or dropped from it fails here until the page says so too.

Usage: manualpage_test.py <program> <manual page source>
"""

import re
import subprocess
import sys

# An option: one or two hyphens and a name, standing alone (after a blank, "[" or ",").
OPTION = re.compile(r"(?:^|(?<=[\s\[,]))(--?[A-Za-z][A-Za-z_]*)")


def help_options(program):
    result = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"FAILED: {program} --help ended with status {result.returncode}: {result.stderr.decode(errors='replace')}")
    text = result.stdout.decode("utf-8")
    options = set()
    for line in text.splitlines():
        # The option lines begin with two blanks; the usage line names only "[opciones]".
        if line.startswith("  "):
            options.update(OPTION.findall(line))
    return options


def page_options(source):
    """The options the page's own option entries (the lines after ".TP") name."""
    with open(source, encoding="utf-8") as page:
        lines = page.read().splitlines()
    options = set()
    in_options = False
    for previous, line in zip([""] + lines, lines):
        if line.startswith(".SH"):
            in_options = line.strip() == ".SH OPCIONES"
        if in_options and previous.strip() == ".TP":
            # Roff's hyphen escape and font changes out of the way: "\-\-help", "\fB\-m\fR".
            plain = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace('"', " ")
            plain = re.sub(r"^\.[A-Z]+\s*", " ", plain)
            options.update(OPTION.findall(plain))
    return options


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, source = argv[1:]
    printed = help_options(program)
    documented = page_options(source)
    if not printed:
        print(f"FAILED: no options read from {program} --help")
        return 1
    failed = False
    for option in sorted(printed - documented):
        print(f"FAILED: {option} is in \"kelvaro --help\" but not among the options of {source}")
        failed = True
    for option in sorted(documented - printed):
        print(f"FAILED: {source} lists {option}, which \"kelvaro --help\" does not")
        failed = True
    if failed:
        return 1
    print(f"manual page: the {len(printed)} options of --help: {' '.join(sorted(printed))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

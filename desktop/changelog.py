#!/usr/bin/env python3
"""Writes the package's change log (Debian's format) from the release notes of the store metadata,
newest first, after checking that the newest release is the program's own version.

Usage: changelog.py <metainfo.xml> <version> <maintainer> <output>
Exits 1, writing nothing, when the newest release is not <version> or a release lacks its
version or date.
"""

import datetime
import email.utils
import sys
import textwrap
import xml.etree.ElementTree as ElementTree

# The distribution the package is built for.
DISTRIBUTION = "bookworm"


def words(element):
    """The element's text with its runs of blanks made one space."""
    return " ".join("".join(element.itertext()).split())


def items(description):
    """The notes of one release as change log items: each paragraph and each list entry."""
    found = []
    if description is None:
        return found
    for child in description:
        if child.tag == "p":
            found.append(words(child))
        elif child.tag in ("ul", "ol"):
            found.extend(words(entry) for entry in child.findall("li"))
    return [item for item in found if item]


def entry(release, maintainer):
    version = release.get("version")
    date = release.get("date")
    if not version or not date:
        raise ValueError("a release without its version or date")
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    lines = [f"kelvaro ({version}) {DISTRIBUTION}; urgency=medium", ""]
    for item in items(release.find("description")) or [f"Kelvaro {version}."]:
        lines.extend(textwrap.wrap(item, width=78, initial_indent="  * ", subsequent_indent="    "))
    lines += ["", f" -- {maintainer}  {email.utils.format_datetime(day)}", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    metainfo, version, maintainer, output = argv[1:]
    releases = ElementTree.parse(metainfo).getroot().findall("releases/release")
    newest = releases[0].get("version") if releases else None
    if newest != version:
        print(f"changelog: the newest release of {metainfo} is {newest}, the program's version is {version}: "
              "add the release and its notes", file=sys.stderr)
        return 1
    try:
        text = "\n".join(entry(release, maintainer) for release in releases)
    except ValueError as error:
        print(f"changelog: {metainfo}: {error}", file=sys.stderr)
        return 1
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

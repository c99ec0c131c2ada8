#!/usr/bin/env python3
"""The web browser for the tests, set as the browser command ($BROWSER) of the program under test.

  fakebrowser.py URL

It writes "opened <URL>" as a line of the file $FAKEBROWSER_LOG, asks for URL (trusting the CA
certificate $FAKEBROWSER_CAFILE) without following the answer's redirect, and runs the program
$FAKEBROWSER_PROGRAM with the redirect's Location as its one argument, as a desktop hands a URL
of an application's scheme to that application. What it did goes to the same log: "handed
<status of the program>" or "no redirect".
"""

import os
import ssl
import subprocess
import sys
import urllib.error
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def log(text):
    with open(os.environ["FAKEBROWSER_LOG"], "a") as f:
        f.write(text + "\n")


def main():
    url = sys.argv[1]
    log("opened " + url)
    # The stand-ins listen on 127.0.0.1 only, whatever "localhost" resolves to first.
    asked = url.replace("://localhost:", "://127.0.0.1:", 1)
    context = ssl.create_default_context(cafile=os.environ["FAKEBROWSER_CAFILE"])
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=context))
    try:
        opener.open(asked, timeout=30)
        log("no redirect")
        return 1
    except urllib.error.HTTPError as answer:
        location = answer.headers.get("Location", "")
    if not location:
        log("no redirect")
        return 1
    status = subprocess.call([os.environ["FAKEBROWSER_PROGRAM"], location])
    log("handed %d" % status)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A mail server for the tests, on 127.0.0.1 and a free port: STARTTLS required before anything
else, a login (AUTH LOGIN or PLAIN) with one user and password, each message it takes saved as
N.eml (and its envelope recipients as N.rcpt) into a folder.

usage: smtp_server.py --maildir DIR --cert PEM --key PEM --user NAME [--no-tls]
The password comes on stdin's first line, never on the command line. The server prints
"PORT n" once it listens, and runs until SIGTERM.
"""
import argparse
import logging
import os
import signal
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Saver:
    def __init__(self, maildir):
        self.maildir = maildir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.maildir, str(self.count))
        with open(base + ".rcpt", "w", encoding="utf-8") as f:
            f.write("\n".join(envelope.rcpt_tos) + "\n")
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.replace(base + ".eml.part", base + ".eml")  # whole or not there
        return "250 OK"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    # aiosmtpd logs a warning about its own Session.login_data at every login, and a traceback
    # for every client that gives up the TLS handshake, as the tests' clients are meant to.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")  # and warns of a server without TLS, as --no-tls is meant to
    parser = argparse.ArgumentParser()
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--no-tls", action="store_true")
    args = parser.parse_args()
    password = sys.stdin.readline().rstrip("\n").encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == password)
        # handled=False: the server answers 535 itself
        return AuthResult(success=ok, handled=False)

    tls = None
    if not args.no_tls:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)
    port = free_port()
    controller = Controller(
        Saver(args.maildir), hostname="127.0.0.1", port=port, tls_context=tls,
        require_starttls=not args.no_tls, authenticator=authenticator, auth_required=True,
        auth_require_tls=not args.no_tls)
    controller.start()
    print("PORT", port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            signal.pause()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reads a saved message with Python's own email package and prints what the tests check, as
JSON: the decoded headers, the text of the plain and HTML parts, the attachments (name, type,
SHA-256 of their bytes), the parser's defects and the longest line of the raw message.

usage: mail_message.py FILE.eml
"""
import email
import email.policy
import hashlib
import json
import sys


def main():
    raw = open(sys.argv[1], "rb").read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    out = {
        "subject": str(message["subject"]),
        "from": str(message["from"]),
        "to": [str(a.addr_spec) for a in message["to"].addresses],
        "date": str(message["date"]),
        "plain": "",
        "html": "",
        "attachments": [],
        "defects": [str(d) for part in message.walk() for d in part.defects],
        "longest_line": max(len(line) for line in raw.split(b"\r\n")),
        "bare_lf": raw.replace(b"\r\n", b"").count(b"\n"),
    }
    for part in message.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            data = part.get_content()
            out["attachments"].append({"name": part.get_filename(),
                                       "type": part.get_content_type(),
                                       "sha256": hashlib.sha256(data).hexdigest()})
        elif part.get_content_type() == "text/plain":
            out["plain"] += part.get_content()
        elif part.get_content_type() == "text/html":
            out["html"] += part.get_content()
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the mbox store and the Thunderbird-shaped profile under tests/data/mailstore/ (run from
anywhere, after make_local_fixture.py, whose messages and cards they hold).

mbox/        the messages m1-m8 as mutt keeps mbox files: the root is the mbox file Mail, its
             subfolders in Mail.sbd/; Contacts.vcf holds the four cards of local/Contacts.
thunderbird/ a profile as Thunderbird 115 lays it out: Mail/Local Folders/Inbox and its subfolders,
             ImapMail/imap.example.com/INBOX (offline copies), abook.sqlite and history.sqlite made
             from Thunderbird's address book schema, Photos/. No file comes from Thunderbird itself.

Both hold, beside m1-m8: an expunged message, a message deleted on the IMAP server, a body line
"From ..." that no writer quoted, a quoted ">From " line, CR LF and mixed line ends, .msf files with
and without their mbox.
"""
import datetime
import os
import shutil
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))
LOCAL = os.path.join(HERE, "local")
PROFILE = os.path.join(HERE, "thunderbird", "x1y2z3.default-release")

# Where each message goes below the mail top folder, and its delivery: hours after 1 March 2024 UTC.
PLACES = {"m1": ("", 1), "m2": ("", 5), "m3": ("", 3), "m4": ("Work", 2), "m5": ("Work/Projects", 4),
          "m6": ("Archive/2025", 6), "m7": ("Lists", 7), "m8": ("\u05d4\u05d1\u05e8", 8)}
CRLF_FOLDERS = {"Work/Projects"}  # every line ends in CR LF
MIXED_FOLDERS = {"Lists"}         # the "From " line in LF, the message in CR LF


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def fixture_messages():
    """The bytes of m1-m8 as make_local_fixture.py wrote them, by key."""
    found = {}
    for directory, _, files in os.walk(os.path.join(LOCAL, "Mail")):
        if os.path.basename(directory) not in ("cur", "new"):
            continue
        for name in files:
            data = read(os.path.join(directory, name))
            for key in PLACES:
                if b"Message-ID: <%s@fixture>" % key.encode() in data:
                    found[key] = data
    assert sorted(found) == sorted(PLACES), sorted(found)
    return found


def delivery(hour):
    return datetime.datetime(2024, 3, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(hours=hour)


def quoted(message):
    """mboxrd: every line that starts with '>'* and "From " gets one more '>'."""
    lines = message.split(b"\n")
    out = []
    for line in lines:
        stripped = line.lstrip(b">")
        out.append(b">" + line if stripped.startswith(b"From ") else line)
    return b"\n".join(out)


def entry(message, hour, thunderbird, status=b"0001", status2=b"00000000"):
    """One message as an mbox writer appends it: the "From " line, a Received field, the message,
    a blank line."""
    when = delivery(hour)
    received = b"Received: from mx.example.org by mail.example.com; " + \
        when.strftime("%a, %d %b %Y %H:%M:%S +0000").encode() + b"\n"
    if thunderbird:
        head = b"From - " + when.strftime("%a %b %d %H:%M:%S %Y").encode() + b"\n"
        head += b"X-Mozilla-Status: " + status + b"\nX-Mozilla-Status2: " + status2 + b"\n"
        head += b"X-Mozilla-Keys:                                                                                 \n"
    else:
        head = b"From MAILER-DAEMON " + when.strftime("%a %b %d %H:%M:%S %Y").encode() + b"\n"
    body = quoted(message)
    if not body.endswith(b"\n"):
        body += b"\n"
    return head, received + body + b"\n"


def with_line_ends(head, rest, folder):
    if folder in CRLF_FOLDERS:
        return head.replace(b"\n", b"\r\n") + rest.replace(b"\n", b"\r\n")
    if folder in MIXED_FOLDERS:
        return head + rest.replace(b"\n", b"\r\n")
    return head + rest


def body_with_from_lines(message):
    """m1 with a body line that a careful writer quotes (read back as it was) and, added after the
    quoting, one that no writer quoted: neither starts a message."""
    return message.rstrip(b"\n") + b"\nFrom here on, a line the writer quoted.\n"


EXPUNGED = b"""From: ghost@example.org
Subject: Expunged, not compacted yet
Date: Sat, 2 Mar 2024 10:00:00 +0000
Message-ID: <expunged@fixture>

Thunderbird deleted this message; it stays in the file until the folder is compacted.
"""

DELETED_ON_SERVER = b"""From: ghost@example.org
Subject: Deleted on the server
Date: Sat, 2 Mar 2024 11:00:00 +0000
Message-ID: <server-deleted@fixture>

The IMAP server no longer has this message.
"""

IMAP_MESSAGE = b"""From: Server Person <server@example.com>
Subject: Offline copy
Date: Sat, 2 Mar 2024 09:00:00 +0000
Message-ID: <imap1@fixture>
Content-Type: text/plain; charset=utf-8

Kept for offline use.
"""


def mbox_files(thunderbird):
    """The mbox file of each folder, by folder path below the mail top folder."""
    messages = fixture_messages()
    files = {}
    for key, (folder, hour) in sorted(PLACES.items(), key=lambda item: item[1][1]):
        message = messages[key]
        if key == "m1":
            message = body_with_from_lines(message)
        head, rest = entry(message, hour, thunderbird)
        if key == "m1":
            rest = rest.rstrip(b"\n") + b"\nFrom the desk of Alice: a line no writer quoted.\n\n"
        files[folder] = files.get(folder, b"") + with_line_ends(head, rest, folder)
        if key == "m4" and thunderbird:  # the newest message of Work was expunged
            head, rest = entry(EXPUNGED, 9, thunderbird, status=b"0009")
            files[folder] += head + rest
    return files


def folder_path(top, folder):
    """Where the mbox of a folder below `top` is: subfolders live in "<name>.sbd/"."""
    if not folder:
        return top
    parts = folder.split("/")
    return os.path.join(top + ".sbd", *[p + ".sbd" for p in parts[:-1]], parts[-1])


def write_mbox_store():
    out = os.path.join(HERE, "mbox")
    shutil.rmtree(out, ignore_errors=True)
    for folder, data in mbox_files(thunderbird=False).items():
        write(folder_path(os.path.join(out, "Mail"), folder), data)
    write(os.path.join(out, "Mail.sbd", "Work.msf"), b"// an index that is not a folder\n")
    write(os.path.join(out, "Mail.sbd", "Ghost.msf"), b"// an index whose mbox is gone\n")
    contacts = read(os.path.join(LOCAL, "Contacts", "people.vcf")) + read(os.path.join(LOCAL, "Contacts", "more.vcf"))
    write(os.path.join(out, "Contacts.vcf"), contacts)


def photo(name):
    return read(os.path.join(HERE, "photos", name))


def b64(data):
    import base64
    text = base64.b64encode(data).decode()
    return text


# Thunderbird's address book schema (version 3), as its SQLiteDirectory creates it.
SCHEMA = """
PRAGMA journal_mode=WAL;
CREATE TABLE properties (card TEXT, name TEXT, value TEXT);
CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT, description TEXT);
CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));
CREATE INDEX properties_card ON properties(card);
CREATE INDEX properties_name ON properties(name);
PRAGMA user_version = 3;
"""


def vcard4(lines):
    return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + "".join(line + "\r\n" for line in lines) + "END:VCARD\r\n"


def make_address_book(path, cards, lists=()):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    for uid, properties in cards:
        for name, value in properties:
            db.execute("INSERT INTO properties (card, name, value) VALUES (?, ?, ?)", (uid, name, value))
    for uid, name, members in lists:
        db.execute("INSERT INTO lists (uid, name, nickName, description) VALUES (?, ?, '', '')", (uid, name))
        for member in members:
            db.execute("INSERT INTO list_cards (list, card) VALUES (?, ?)", (uid, member))
    db.commit()
    db.close()


def write_profile():
    shutil.rmtree(os.path.dirname(PROFILE), ignore_errors=True)
    write(os.path.join(os.path.dirname(PROFILE), "profiles.ini"), b"""[Install4F96D1932A9F858E]
Default=x1y2z3.default-release
Locked=1

[Profile0]
Name=default-release
IsRelative=1
Path=x1y2z3.default-release
Default=1

[General]
StartWithLastProfile=1
Version=2
""")
    write(os.path.join(PROFILE, "prefs.js"), b"""// Mozilla User Preferences
user_pref("ldap_2.servers.history.description", "chrome://messenger/locale/addressbook/addressBook.properties");
user_pref("ldap_2.servers.history.filename", "history.sqlite");
user_pref("ldap_2.servers.pab.description", "chrome://messenger/locale/addressbook/addressBook.properties");
user_pref("ldap_2.servers.pab.filename", "abook.sqlite");
user_pref("ldap_2.servers.gone.description", "A book whose file is gone");
user_pref("ldap_2.servers.gone.filename", "abook-9.sqlite");
user_pref("ldap_2.servers.escape.filename", "../outside.sqlite");
user_pref("mail.server.server1.directory-rel", "[ProfD]Mail/Local Folders");
user_pref("mail.server.server1.name", "Local Folders");
user_pref("mail.server.server2.directory-rel", "[ProfD]ImapMail/imap.example.com");
user_pref("mail.server.server2.hostname", "imap.example.com");
""")
    local = os.path.join(PROFILE, "Mail", "Local Folders")
    for folder, data in mbox_files(thunderbird=True).items():
        path = folder_path(os.path.join(local, "Inbox"), folder)
        write(path, data)
        write(path + ".msf", b"// (mdb Mork index, not read)\n")
    write(os.path.join(local, "Trash"), b"")  # an empty folder Thunderbird made
    write(os.path.join(local, "Trash.msf"), b"// (mdb Mork index, not read)\n")
    write(os.path.join(local, "Unsent Messages.msf"), b"// an index without its mbox: no folder\n")
    write(os.path.join(local, "msgFilterRules.dat"), b'version="9"\nlogging="no"\n')
    imap = os.path.join(PROFILE, "ImapMail", "imap.example.com")
    head, rest = entry(IMAP_MESSAGE, 10, True)
    inbox = head + rest
    head, rest = entry(DELETED_ON_SERVER, 11, True, status2=b"00200000")
    write(os.path.join(imap, "INBOX"), inbox + head + rest)
    write(os.path.join(imap, "INBOX.msf"), b"// (mdb Mork index, not read)\n")
    write(os.path.join(imap, "Sent.msf"), b"// not kept for offline use: no mbox\n")

    os.makedirs(os.path.join(PROFILE, "Photos"))
    write(os.path.join(PROFILE, "Photos", "3c8e-dana.jpg"), photo("dana.jpg"))
    write(os.path.join(PROFILE, "Photos", "9f1a-noa.png"), photo("noa.png"))
    make_address_book(os.path.join(PROFILE, "abook.sqlite"), [
        # The photo is the file PhotoName names.
        ("3c8e7d0a-1111-4000-8000-000000000001", [
            ("_vCard", vcard4(["FN:Dana Levi", "N:Levi;Dana;;;", "EMAIL;PREF=1:dana@example.org",
                               "EMAIL:dana.levi@work.example", "UID:3c8e7d0a-1111-4000-8000-000000000001"])),
            ("PhotoName", "3c8e-dana.jpg"), ("PhotoType", "file"),
            ("PrimaryEmail", "dana@example.org"), ("DisplayName", "Dana Levi"),
        ]),
        # The photo is inside the vCard; four addresses.
        ("3c8e7d0a-1111-4000-8000-000000000002", [
            ("_vCard", vcard4(["FN:\u00c9mile Zola", "EMAIL:emile@example.fr", "EMAIL:e.zola@work.example",
                               "EMAIL:third@example.fr", "EMAIL:fourth@example.fr",
                               "PHOTO;VALUE=URL:data:image/png;base64," + b64(photo("emile.png"))])),
            ("PrimaryEmail", "emile@example.fr"),
        ]),
        # PhotoName wins over a photo inside the vCard.
        ("3c8e7d0a-1111-4000-8000-000000000003", [
            ("_vCard", vcard4(["FN:\u05e0\u05d5\u05e2\u05d4 \u05db\u05d4\u05df", "EMAIL:noa@example.co.il",
                               "PHOTO;VALUE=URL:data:image/png;base64," + b64(photo("emile.png"))])),
            ("PhotoName", "9f1a-noa.png"),
        ]),
        # A card from before vCards were kept: only the named properties.
        ("3c8e7d0a-1111-4000-8000-000000000004", [
            ("FirstName", "Yossi"), ("LastName", "Mizrahi"), ("PrimaryEmail", "yossi@example.com"),
            ("PhotoType", "generic"),
        ]),
    ], lists=[("3c8e7d0a-2222-4000-8000-000000000001", "Friends", ["3c8e7d0a-1111-4000-8000-000000000001"])])
    make_address_book(os.path.join(PROFILE, "history.sqlite"), [
        ("3c8e7d0a-3333-4000-8000-000000000001", [
            ("PrimaryEmail", "collected@example.net"), ("DisplayName", "Collected Person"),
        ]),
    ])


write_mbox_store()
write_profile()

#!/usr/bin/env python3
"""Writes tests/data/mailstore/exports/: one .vcf file per address book exporter, written the way
that exporter writes its cards (version, parameters, folding, line ends, charset, photo), and a vdir
folder as vdirsyncer and khard keep one. The photos come from photos/. Run from anywhere.
"""
import base64
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "exports")


def photo(name):
    with open(os.path.join(HERE, "photos", name), "rb") as f:
        return f.read()


def write(name, data):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fold(text, width, indent=" ", first=0):
    """Lines of `width` characters, each continuation led by `indent`; the first line holds
    `width - first` characters (what the property name took)."""
    lines = [text[:width - first]]
    rest = text[width - first:]
    while rest:
        lines.append(indent + rest[:width])
        rest = rest[width:]
    return "\r\n".join(lines)


shutil.rmtree(OUT, ignore_errors=True)

# Google Contacts: 3.0, itemN. groups with X-ABLabel, the photo as a URL (never fetched).
write("google.vcf", ("""BEGIN:VCARD
VERSION:3.0
FN:Ada Lovelace
N:Lovelace;Ada;;;
EMAIL;TYPE=INTERNET;TYPE=HOME:ada@example.com
item1.EMAIL;TYPE=INTERNET:ada.l@analytical.example
item1.X-ABLabel:Engine
TEL;TYPE=CELL:+44 20 7946 0000
PHOTO:https://lh3.googleusercontent.com/contacts/ABC123=s0
CATEGORIES:myContacts
END:VCARD
""").replace("\n", "\r\n").encode())

# Apple Contacts: 3.0, lower-case type parameters, type=pref on the second address, a JPEG folded
# with one blank.
write("apple.vcf", ("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//macOS 14.0//EN\r\n"
                    "N:Hopper;Grace;;;\r\nFN:Grace Hopper\r\n"
                    "item1.EMAIL;type=INTERNET;type=HOME:grace@home.example\r\n"
                    "item2.EMAIL;type=INTERNET;type=WORK;type=pref:grace@navy.example\r\n"
                    "item2.X-ABLabel:_$!<Work>!$_\r\n"
                    "PHOTO;ENCODING=b;TYPE=JPEG:" + fold(base64.b64encode(photo("dana.jpg")).decode(), 75, " ", 26) +
                    "\r\nEND:VCARD\r\n").encode())

# Outlook: 2.1 in Windows-1252, bare parameters (EMAIL;PREF;INTERNET), quoted-printable soft breaks
# whose next line starts without a blank, a base64 photo on indented lines ended by a blank line.
write("outlook.vcf", ("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                      "N;LANGUAGE=de;CHARSET=Windows-1252:M\xfcller;J\xfcrgen\r\n"
                      "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:J=FCrgen =\r\nM=FCller\r\n"
                      "ORG:Firma GmbH\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite Zeile, lang genug f=FCr einen weich=\r\n"
                      "en Umbruch\r\n"
                      "EMAIL;PREF;INTERNET:juergen@firma.example\r\n"
                      "EMAIL;INTERNET:jm@privat.example\r\n"
                      "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n " +
                      fold(base64.b64encode(photo("dana.jpg")).decode(), 76, " ") +
                      "\r\n\r\nX-MS-OL-DEFAULT-POSTAL-ADDRESS:0\r\nREV:20240101T120000Z\r\nEND:VCARD\r\n").encode("cp1252"))

# Android: 2.1, CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE names, ENCODING=BASE64;JPEG photo whose lines
# start with a blank, a blank line after it.
write("android.vcf", ("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=D0=B0=D0=BD=D0=BE=D0=B2;"
                      "=D0=98=D0=B2=D0=B0=D0=BD;;;\r\n"
                      "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=D0=B0=D0=BD =D0=98=D0=B2=D0=B0=\r\n"
                      "=D0=BD=D0=BE=D0=B2\r\n"
                      "TEL;CELL:+7 999 000 00 00\r\n"
                      "EMAIL;HOME:ivan@example.ru\r\n"
                      "PHOTO;ENCODING=BASE64;JPEG:" + fold(base64.b64encode(photo("dana.jpg")).decode(), 75, " ", 27) +
                      "\r\n\r\nEND:VCARD\r\n").encode())

# Thunderbird 115: 4.0, PREF=1 on the address it calls primary, the photo as a data: URL.
write("thunderbird.vcf", ("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Levi;Noa;;;\r\nFN:Noa Levi\r\n"
                          "EMAIL:noa@home.example\r\nEMAIL;PREF=1:noa.levi@example.co.il\r\n"
                          "PHOTO;VALUE=URL:data:image/png;base64," + base64.b64encode(photo("noa.png")).decode() +
                          "\r\nUID:7d1c6e94-0000-4000-8000-000000000001\r\nEND:VCARD\r\n").encode())

# Thunderbird before 78: 2.1 in lower case.
write("thunderbird-2.1.vcf", b"""begin:vcard
fn:Old Friend
n:Friend;Old
email;internet:old.friend@example.org
x-mozilla-html:FALSE
version:2.1
end:vcard
""")

# A 2.1 card in Windows-1251 that names no charset.
write("windows-1251.vcf", ("BEGIN:VCARD\r\nVERSION:2.1\r\nN:\u041f\u0435\u0442\u0440\u043e\u0432;"
                           "\u041f\u0451\u0442\u0440\r\nFN:\u041f\u0451\u0442\u0440 "
                           "\u041f\u0435\u0442\u0440\u043e\u0432\r\nEMAIL;INTERNET:petr@example.ru\r\n"
                           "END:VCARD\r\n").encode("cp1251"))

# A vdir collection (vdirsyncer, khard): one card a file, metadata without an extension, and a write
# in progress.
write("vdir/displayname", b"Friends")
write("vdir/color", b"#ff0000")
write("vdir/4f1b.vcf", b"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:4f1b\r\nFN:One Friend\r\nEMAIL:one@example.org\r\nEND:VCARD\r\n")
write("vdir/8a2c.vcf", b"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:8a2c\r\nFN:Two Friend\r\nEMAIL:two@example.org\r\nEND:VCARD\r\n")
write("vdir/9d3e.vcf.tmp", b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half Written\r\nEMAIL:half@example.org\r\n")
write("vdir/tmpk3j2.tmp", b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Temp\r\nEMAIL:temp@example.org\r\nEND:VCARD\r\n")

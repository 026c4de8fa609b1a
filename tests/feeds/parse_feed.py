#!/usr/bin/python3
# Parses a feed with feedparser (Debian's python3-feedparser), as a feed reader would, and prints
# what it understood as JSON, for tests/feed_command_test.cpp to check.
# Usage: parse_feed.py FILE [BASE_URL]  (BASE_URL: the address the feed is read from, which
# relative links resolve against; default: the file's own file:// URL)
import json
import pathlib
import sys

import feedparser

path = pathlib.Path(sys.argv[1]).resolve()
base = sys.argv[2] if len(sys.argv) > 2 else path.as_uri()
# Headers as a web server sends them for the file, so that feedparser judges the feed alone.
headers = {"content-location": base, "content-type": "application/atom+xml; charset=utf-8"}
parsed = feedparser.parse(path.read_bytes(), response_headers=headers)


def links(item):
    return [{"rel": l.get("rel", ""), "type": l.get("type", ""), "href": l.get("href", "")}
            for l in item.get("links", [])]


print(json.dumps({
    "bozo": bool(parsed.bozo),
    "bozo_exception": str(parsed.get("bozo_exception", "")),
    "version": parsed.version,
    "feed": {
        "id": parsed.feed.get("id", ""),
        "title": parsed.feed.get("title", ""),
        "updated": parsed.feed.get("updated", ""),
        "links": links(parsed.feed),
    },
    "entries": [{
        "id": e.get("id", ""),
        "title": e.get("title", ""),
        "author": e.get("author", ""),
        "email": e.get("author_detail", {}).get("email", ""),
        "published": e.get("published", ""),
        "updated": e.get("updated", ""),
        "links": links(e),
        "content": [c.get("value", "") for c in e.get("content", [])],
        "content_type": [c.get("type", "") for c in e.get("content", [])],
    } for e in parsed.entries],
}, ensure_ascii=False))

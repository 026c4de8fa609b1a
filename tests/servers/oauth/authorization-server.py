#!/usr/bin/env python3
"""A small OAuth2 authorization server for the tests, standard library only.

Two listeners on 127.0.0.1:
  https PUBLIC_PORT   what a client and its browser reach:
                        GET  /authorize   authorization code grant with PKCE (S256 only); the
                                          user is the login_hint, signed in at once
                        POST /token       authorization_code and refresh_token grants
  http  INTERNAL_PORT what Dovecot and the tests reach:
                        POST /introspect  RFC 7662 token introspection (form field "token")
                        POST /control/... the tests' handles on the server (JSON in, JSON out)

Clients need no registration: any client id works, and its state (faults to stage, lifetimes,
what was issued) is kept apart, so tests do not disturb each other. A client id that starts
with "confidential" must send the client secret "s3cret".

Control requests (JSON body with "client_id"):
  /control/fault   {"faults": [...]}: the next requests of that client fail as told, in turn.
                   At /authorize: "deny" (error=access_denied), "nocode" (state only).
                   At /token: "400", "500", "garbage" (200, not JSON), "close" (no answer),
                   "hang" (no answer for 30 s), "echo" (400 whose description repeats the
                   refresh token).
  /control/config  {"access_lifetime": seconds, "rotate": bool}
  /control/expire  every access token of the client stops working (its refresh tokens still do)
  /control/revoke  every refresh and access token of the client stops working
  /control/state   counts and every secret issued to the client (codes, tokens)
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
clients = {}  # client id -> state


def client(client_id):
    state = clients.get(client_id)
    if state is None:
        state = {
            "faults": [],
            "access_lifetime": 3600,
            "rotate": False,
            "codes": {},  # code -> grant
            "access": {},  # token -> {"user", "expires"}
            "refresh": {},  # token -> {"user", "revoked"}
            "issued": [],  # every secret, for the tests to look for in logs and messages
            "counts": {"authorize": 0, "code_grants": 0, "refresh_grants": 0, "pkce_ok": 0,
                       "pkce_failed": 0, "code_reused": 0, "introspect_active": 0,
                       "introspect_inactive": 0},
        }
        clients[client_id] = state
    return state


def next_fault(state, where):
    allowed = {"authorize": ("deny", "nocode"),
               "token": ("400", "500", "garbage", "close", "hang", "echo")}[where]
    if state["faults"] and state["faults"][0] in allowed:
        return state["faults"].pop(0)
    return None


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def new_secret(state, prefix):
    value = prefix + secrets.token_urlsafe(24)
    state["issued"].append(value)
    return value


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the tests look for secrets in what we print
        pass

    def send(self, status, body, content_type="application/json", headers=()):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        return {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}

    def json_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(length) or b"{}")


class PublicHandler(Handler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/authorize":
            return self.send(404, {"error": "not_found"})
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        redirect = q.get("redirect_uri", "")
        target = urllib.parse.urlsplit(redirect)
        if target.scheme != "http" or target.hostname != "127.0.0.1" or not target.port:
            return self.send(400, {"error": "invalid_request", "error_description": "redirect_uri"})
        state_param = q.get("state", "")

        def answer(params):
            params = dict(params)
            if state_param:
                params["state"] = state_param
            location = redirect + ("&" if "?" in redirect else "?") + urllib.parse.urlencode(params)
            self.send(302, b"", "text/plain", [("Location", location)])

        with lock:
            state = client(q.get("client_id", ""))
            state["counts"]["authorize"] += 1
            fault = next_fault(state, "authorize")
            if fault == "deny":
                return answer({"error": "access_denied", "error_description": "The user said no"})
            if fault == "nocode":
                return answer({})
            if q.get("response_type") != "code" or not q.get("client_id") or not q.get("login_hint"):
                return answer({"error": "invalid_request"})
            if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) != 43:
                return answer({"error": "invalid_request", "error_description": "PKCE S256 required"})
            code = new_secret(state, "code-")
            state["codes"][code] = {"user": q["login_hint"], "redirect_uri": redirect,
                                    "challenge": q["code_challenge"], "used": False}
        answer({"code": code})

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/token":
            return self.send(404, {"error": "not_found"})
        f = self.form()
        with lock:
            state = client(f.get("client_id", ""))
            fault = next_fault(state, "token")
            refresh_token = f.get("refresh_token", "")
        if fault == "close":
            self.close_connection = True
            self.connection.shutdown(2)
            return None
        if fault == "hang":
            time.sleep(30)
            self.close_connection = True
            return None
        if fault == "500":
            return self.send(500, b"<html>Internal trouble</html>", "text/html")
        if fault == "garbage":
            return self.send(200, b"<html>this is no token</html>", "text/html")
        if fault == "400":
            return self.send(400, {"error": "invalid_request", "error_description": "Staged failure"})
        if fault == "echo":
            return self.send(400, {"error": "invalid_grant",
                                   "error_description": "Bad token " + refresh_token + " " +
                                                        f.get("code", "")})
        with lock:
            return self.grant(state, f)

    def grant(self, state, f):
        if f.get("client_id", "").startswith("confidential") and f.get("client_secret") != "s3cret":
            return self.send(401, {"error": "invalid_client", "error_description": "Unknown client"})
        kind = f.get("grant_type")
        if kind == "authorization_code":
            state["counts"]["code_grants"] += 1
            code = state["codes"].get(f.get("code", ""))
            if code is None:
                return self.send(400, {"error": "invalid_grant", "error_description": "Unknown code"})
            if code["used"]:
                state["counts"]["code_reused"] += 1
                return self.send(400, {"error": "invalid_grant", "error_description": "Code used"})
            code["used"] = True
            if f.get("redirect_uri") != code["redirect_uri"]:
                return self.send(400, {"error": "invalid_grant", "error_description": "redirect_uri"})
            if s256(f.get("code_verifier", "")) != code["challenge"]:
                state["counts"]["pkce_failed"] += 1
                return self.send(400, {"error": "invalid_grant", "error_description": "PKCE mismatch"})
            state["counts"]["pkce_ok"] += 1
            user = code["user"]
            refresh = new_secret(state, "refresh-")
            state["refresh"][refresh] = {"user": user, "revoked": False}
        elif kind == "refresh_token":
            state["counts"]["refresh_grants"] += 1
            refresh = f.get("refresh_token", "")
            entry = state["refresh"].get(refresh)
            if entry is None or entry["revoked"]:
                return self.send(400, {"error": "invalid_grant",
                                       "error_description": "Token has been expired or revoked."})
            user = entry["user"]
            if state["rotate"]:
                entry["revoked"] = True
                refresh = new_secret(state, "refresh-")
                state["refresh"][refresh] = {"user": user, "revoked": False}
            else:
                refresh = None
        else:
            return self.send(400, {"error": "unsupported_grant_type"})
        access = new_secret(state, "access-")
        state["access"][access] = {"user": user, "expires": time.time() + state["access_lifetime"]}
        answer = {"access_token": access, "token_type": "Bearer", "expires_in": state["access_lifetime"]}
        if refresh:
            answer["refresh_token"] = refresh
        return self.send(200, answer)


class InternalHandler(Handler):
    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/introspect":
            token = self.form().get("token", "")
            with lock:
                for state in clients.values():
                    entry = state["access"].get(token)
                    if entry and entry["expires"] > time.time():
                        state["counts"]["introspect_active"] += 1
                        return self.send(200, {"active": True, "username": entry["user"],
                                               "exp": int(entry["expires"])})
                    if entry:
                        state["counts"]["introspect_inactive"] += 1
            return self.send(200, {"active": False})
        body = self.json_body()
        with lock:
            state = client(body.get("client_id", ""))
            if path == "/control/fault":
                state["faults"].extend(body.get("faults", []))
            elif path == "/control/config":
                state["access_lifetime"] = body.get("access_lifetime", state["access_lifetime"])
                state["rotate"] = body.get("rotate", state["rotate"])
            elif path == "/control/expire":
                for entry in state["access"].values():
                    entry["expires"] = 0
            elif path == "/control/revoke":
                for entry in state["refresh"].values():
                    entry["revoked"] = True
                for entry in state["access"].values():
                    entry["expires"] = 0
            elif path != "/control/state":
                return self.send(404, {"error": "not_found"})
            return self.send(200, {"counts": state["counts"], "issued": state["issued"],
                                   "faults_left": state["faults"]})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: authorization-server.py PUBLIC_PORT INTERNAL_PORT CERT KEY READY_FILE")
    public_port, internal_port, cert, key, ready = sys.argv[1:]
    public = Server(("127.0.0.1", int(public_port)), PublicHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    public.socket = context.wrap_socket(public.socket, server_side=True)
    internal = Server(("127.0.0.1", int(internal_port)), InternalHandler)
    threading.Thread(target=public.serve_forever, daemon=True).start()
    with open(ready, "w") as out:  # the process group to stop (the server leads its own)
        out.write("%d\n" % os.getpgrp())
    internal.serve_forever()


if __name__ == "__main__":
    main()

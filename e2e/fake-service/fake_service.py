#!/usr/bin/env python3
"""A stand-in for the maker's HTTP API, for tests and journeys. Python standard library only.

Start:   python3 fake_service.py [--port N] [--code CODE]
         Listens on 127.0.0.1 (port 0 or no --port: a free port is chosen) and prints one line
         "PORT <n>" on stdout once it accepts connections. Point the program at it with
         QUILLARY_API_BASE=http://127.0.0.1:<n> (a base with a path works too: every path that
         ends in "/api/v1/quillary/<call>" is served, whatever comes before the prefix).
         Ends on SIGTERM or SIGINT, or on POST /__shutdown.

Service calls (POST, JSON body), answered from the built-in behaviour below unless a script
for the call is queued:
  /auth/send-code   {email}          -> {"ok": true}; remembers the code for that address.
  /auth/verify      {email, code}    -> 200 {"token", "email", "orgs"} when code is the sign-in
                                        code (default "123456"), else 401 {"error":
                                        "Invalid or expired code."}. The answer's email is the
                                        user's "email" (see /__users), else the typed address
                                        lower-cased. Each verify issues a new token.
  /auth/session     {}               -> {"email", "orgs"} of the token's user.
  every other call of the API        -> a small default answer of the shape the commands read
                                        (see DEFAULTS below); "/auth/session" and these need
                                        "authorization: Bearer <a token this service issued>",
                                        else 401 {"error": "Invalid or expired session."}.
  anything else                      -> 404 {"error": "Not found: <path>"}

Control endpoints (never recorded):
  GET  /__requests      -> JSON array of every recorded request, oldest first:
                           {"method", "path" (the full request path), "call" (the part after
                           "/api/v1/quillary", or null), "headers" (object, names lower-cased;
                           a repeated header's values joined with ", "), "body" (the body as
                           text, undecodable bytes replaced), "json" (the parsed body, or null)}
  POST /__reset         -> clears the recorded requests, the queued scripts and the users, and
                           releases every hanging request.
  POST /__clear         -> clears the recorded requests only.
  POST /__script        {"call": "/ai/fuse", ...answer} or {"answers": [answer, ...]}: queues
                           answers; the next request for that call takes the first one queued.
                           An answer holds:
                             "call"       the call it is for ("*" for any call); required
                             "status"     HTTP status (default 200)
                             "reason"     the reason phrase of the status line (default: the
                                          standard phrase)
                             "json"       the body as a JSON value, written compactly, or
                             "text"       the body as a text, or
                             "base64"     the body's exact bytes
                             "encoding"   Python codec the text/json is encoded with (default
                                          "utf-8"; e.g. "utf-16-le", "utf-16-be", "latin-1")
                             "bom"        true: put the encoding's byte-order mark in front
                             "contentType" the Content-Type header's whole value (default
                                          "application/json", plus "; charset=<charset>" when
                                          "charset" is given); null sends no Content-Type
                             "charset"    see contentType
                             "headers"    further headers {name: value}
                             "delayMs"    wait this long before answering
                             "cutShort"   true: announce 100 bytes more than are sent, then
                                          close the connection (a body that cannot be read)
                             "hang"       true: never answer (until /__release, /__reset or
                                          shutdown)
                             "times"      how many requests this answer serves (default 1;
                                          0 = every request from now on)
  POST /__release       -> answers every hanging request with 503 and ends the hangs.
  POST /__users         {"<typed address, lower-cased>": {"email": "...", "orgs": [...]}, ...}
                           sets what verify and session answer for a user (merged into the
                           known users). Without an entry a user has one organisation
                           {"id": "org-1", "name": "Org One", "slug": "org-one", "role": "owner"}.
                           "orgs" may be any JSON value; it is passed on as given.
  POST /__config        {"code": "654321"} sets the sign-in code.
  GET  /__tokens        -> {"<token>": "<user key>"} of every token issued.
  POST /__tokens        {"<token>": "<user key>", ...} makes these tokens valid for those users
                           (for a store written by the test itself).
  POST /__shutdown      -> ends the server.
"""

import argparse
import base64
import http.server
import json
import signal
import sys
import threading
import time

PREFIX = "/api/v1/quillary"

DEFAULT_ORGS = [{"id": "org-1", "name": "Org One", "slug": "org-one", "role": "owner"}]

DEFAULTS = {
    "/ai/fuse": {"notes": "## Summary\n- Fake clean notes.\n", "truncated": False},
    "/ai/extract": {"contacts": [], "tasks": [], "deal_signals": []},
    "/crm/ingest": {"created": {"contacts": []}, "demo": False},
    "/corvel/draft": {
        "reviewUrl": None,
        "demo": False,
        "quote": {"title": "Fake quote", "client": "", "lines": [], "total": 0, "optional": [], "note": ""},
    },
    "/crm/entities": {"companies": [], "people": [], "deals": [], "projects": []},
    "/ai/ask": {"answer": "Fake answer.", "truncated": False},
    "/ai/assistant": {"reply": "Fake reply."},
    "/templates/list": {"org": [], "community": []},
    "/templates/create": {"ok": True, "id": "tpl-1"},
    "/templates/use": {"ok": True},
    "/time/projects": {"projects": []},
    "/time/log": {"ok": True},
    "/time/timer/start": {"entry": {"id": "te-1", "durationMinutes": 0}},
    "/time/timer/stop": {"entry": {"id": "te-1", "durationMinutes": 0}},
    "/time/timer/current": {"entry": None},
    "/governance/meetings": {"governanceEnabled": False, "meetings": []},
    "/governance/meeting": {
        "meeting": {"title": "", "kind": "", "scheduledAt": "", "quorumRequired": 0},
        "agenda": [],
        "roster": [],
        "attendance": [],
        "quorumPresent": False,
        "motions": [],
    },
    "/governance/detect": {"motions": [], "coveredAgendaTitles": []},
    "/governance/capture": {"minutesSaved": False, "errors": []},
}

SIGN_IN_CALLS = ("/auth/send-code", "/auth/verify")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.scripts = []
        self.users = {}
        self.tokens = {}
        self.code = "123456"
        self.next_token = 1
        self.release = threading.Event()

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.scripts.clear()
            self.users.clear()
            self.tokens.clear()
            self.release_all()

    def release_all(self):
        # Called with the lock held: wake every hanging request and start a new generation.
        self.release.set()
        self.release = threading.Event()

    def take_script(self, call):
        with self.lock:
            for i, s in enumerate(self.scripts):
                if s.get("call") in (call, "*"):
                    times = s.get("times", 1)
                    if times == 1:
                        del self.scripts[i]
                    elif times > 1:
                        s["times"] = times - 1
                    return dict(s)
        return None


STATE = State()


def call_of(path):
    """The API call named by a request path, or None when the path has no API prefix."""
    path = path.split("?", 1)[0]
    at = path.find(PREFIX + "/")
    if at < 0:
        return None
    return path[at + len(PREFIX):]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake-service"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    # ---- helpers -------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_bytes(self, status, body, content_type="application/json", headers=None, reason=None,
                   missing=0):
        if reason is None:
            self.send_response(status)
        else:
            self.send_response(status, reason)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) + missing))
        if missing:
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))

    def record(self, raw):
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = headers[key] + ", " + value if key in headers else value
        text = raw.decode("utf-8", errors="replace")
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = None
        entry = {
            "method": self.command,
            "path": self.path,
            "call": call_of(self.path),
            "headers": headers,
            "body": text,
            "json": parsed,
        }
        with STATE.lock:
            STATE.requests.append(entry)
        return parsed

    # ---- control -------------------------------------------------------------------------

    def control(self, raw):
        path = self.path.split("?", 1)[0]
        try:
            body = json.loads(raw.decode("utf-8")) if raw else {}
        except ValueError as e:
            return self.send_json(400, {"error": "bad control body: %s" % e})
        if self.command == "GET" and path == "/__requests":
            with STATE.lock:
                return self.send_json(200, list(STATE.requests))
        if self.command == "GET" and path == "/__tokens":
            with STATE.lock:
                return self.send_json(200, dict(STATE.tokens))
        if self.command != "POST":
            return self.send_json(405, {"error": "use POST"})
        if path == "/__reset":
            STATE.reset()
        elif path == "/__clear":
            with STATE.lock:
                STATE.requests.clear()
        elif path == "/__script":
            answers = body.get("answers", [body] if "call" in body else [])
            for a in answers:
                if not isinstance(a, dict) or not isinstance(a.get("call"), str):
                    return self.send_json(400, {"error": "every answer needs a string \"call\""})
            with STATE.lock:
                STATE.scripts.extend(answers)
        elif path == "/__release":
            with STATE.lock:
                STATE.release_all()
        elif path == "/__users":
            with STATE.lock:
                for key, user in body.items():
                    STATE.users[key.lower()] = user
        elif path == "/__tokens":
            with STATE.lock:
                for token, key in body.items():
                    STATE.tokens[token] = str(key).lower()
        elif path == "/__config":
            with STATE.lock:
                if "code" in body:
                    STATE.code = str(body["code"])
        elif path == "/__shutdown":
            self.send_json(200, {"ok": True})
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return None
        else:
            return self.send_json(404, {"error": "unknown control endpoint " + path})
        return self.send_json(200, {"ok": True})

    # ---- service -------------------------------------------------------------------------

    def scripted(self, script):
        if script.get("hang"):
            with STATE.lock:
                released = STATE.release
            released.wait()
            return self.send_json(503, {"error": "released"})
        if script.get("delayMs"):
            time.sleep(script["delayMs"] / 1000.0)
        encoding = script.get("encoding", "utf-8")
        if "base64" in script:
            body = base64.b64decode(script["base64"])
        elif "text" in script:
            body = script["text"].encode(encoding)
        elif "json" in script:
            body = json.dumps(script["json"], separators=(",", ":"), ensure_ascii=False).encode(encoding)
        else:
            body = b""
        if script.get("bom"):
            boms = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}
            body = boms.get(encoding.lower().replace("_", "-"), b"") + body
        if "contentType" in script:
            content_type = script["contentType"]
        else:
            content_type = "application/json"
            if script.get("charset"):
                content_type += "; charset=" + script["charset"]
        self.send_bytes(int(script.get("status", 200)), body, content_type, script.get("headers"),
                        script.get("reason"), 100 if script.get("cutShort") else 0)

    def user_of(self, key):
        user = STATE.users.get(key, {})
        return {"email": user.get("email", key), "orgs": user.get("orgs", DEFAULT_ORGS)}

    def built_in(self, call, body):
        body = body if isinstance(body, dict) else {}
        if call == "/auth/send-code":
            return self.send_json(200, {"ok": True})
        if call == "/auth/verify":
            email = body.get("email") if isinstance(body.get("email"), str) else ""
            with STATE.lock:
                good = body.get("code") == STATE.code
                if good:
                    key = email.lower()
                    token = "tok-%d-%s" % (STATE.next_token, key)
                    STATE.next_token += 1
                    STATE.tokens[token] = key
                    user = self.user_of(key)
            if not good:
                return self.send_json(401, {"error": "Invalid or expired code."})
            return self.send_json(200, {"token": token, "email": user["email"], "orgs": user["orgs"]})
        auth = self.headers.get("authorization") or ""
        with STATE.lock:
            key = STATE.tokens.get(auth[len("Bearer "):]) if auth.startswith("Bearer ") else None
            user = self.user_of(key) if key is not None else None
        if call not in DEFAULTS and call != "/auth/session":
            return self.send_json(404, {"error": "Not found: " + self.path})
        if user is None:
            return self.send_json(401, {"error": "Invalid or expired session."})
        if call == "/auth/session":
            return self.send_json(200, {"email": user["email"], "orgs": user["orgs"]})
        return self.send_json(200, DEFAULTS[call])

    def handle_any(self):
        raw = self.read_body()
        if self.path.startswith("/__"):
            return self.control(raw)
        parsed = self.record(raw)
        call = call_of(self.path)
        if call is None:
            return self.send_json(404, {"error": "Not found: " + self.path})
        script = STATE.take_script(call)
        if script is not None:
            return self.scripted(script)
        if self.command != "POST":
            return self.send_json(405, {"error": "Method not allowed"})
        return self.built_in(call, parsed)

    def do_POST(self):
        self.handle_any()

    def do_GET(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Many callers at once (the stalled-service checks open dozens of connections).
    request_queue_size = 256


def main():
    parser = argparse.ArgumentParser(description="fake maker service")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--code", default="123456")
    args = parser.parse_args()
    STATE.code = args.code
    server = Server(("127.0.0.1", args.port), Handler)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()

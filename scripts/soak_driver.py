#!/usr/bin/env python3
"""Soak driver for vorlanta-security (run through scripts/soak, not by hand).

Starts one service process, initializes it on the fixture's content root and sends it
mixed requests in batches: good and bad "verify"s, "read-content"s that hit and miss the
last-file cache or fail at each of their checks, and malformed lines. Every response is
compared byte for byte with the one computed here independently. After each batch, with the
service idle, its resident set size (VmRSS of /proc/<pid>/status) is sampled.

Fails (exit status 1) when a response is missing, late or different, when the service ends,
when the time bound is reached, or when a sample after the baseline request count exceeds
the baseline sample by more than the tolerance.
"""

import argparse
import base64
import json
import os
import random
import selectors
import subprocess
import sys
import threading
import time


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def b64url_decode(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def compact(value) -> str:
    """JSON as the service writes it: members in byte order, no white space."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"))


def failure(code: str) -> str:
    return compact({"error": {"code": code}, "id": 0, "ok": False})


class Kind:
    """One kind of request: the line and the expected response, each split around the id."""

    def __init__(self, name, weight, request, response, id_echoed=True, fills_cache_with=None):
        self.name = name
        self.weight = weight
        # The file that this read leaves in the last-file cache, should it read it from disk.
        self.fills_cache_with = fills_cache_with
        # The request object without "id"; None for a line that is not a request object.
        self.request_head, self.request_tail = self._split_request(request)
        self.response_head, self.response_tail = self._split_response(response, id_echoed)
        self.count = 0

    @staticmethod
    def _split_request(request):
        if isinstance(request, bytes):
            return request, b""  # sent as it stands; its id is never echoed
        body = compact(request)
        assert body.startswith("{") and body != "{}"
        return b'{"id":', ("," + body[1:] + "\n").encode()

    @staticmethod
    def _split_response(response_text, id_echoed):
        text = response_text + "\n"
        if not id_echoed:
            return text.encode(), b""
        marker = '"id":0'
        at = text.index(marker) + len('"id":')
        return text[:at].encode(), text[at + 1:].encode()

    def line(self, request_id: int) -> bytes:
        if not self.request_tail:
            return self.request_head
        return self.request_head + str(request_id).encode() + self.request_tail

    def expected(self, request_id: int) -> bytes:
        if not self.response_tail:
            return self.response_head
        return self.response_head + str(request_id).encode() + self.response_tail


def success(result) -> str:
    return compact({"id": 0, "ok": True, "result": result})


def build_kinds(args):
    with open(args.manifest) as f:
        manifest = json.load(f)
    with open(args.release) as f:
        release = json.load(f)
    with open(args.release_payload) as f:
        release_payload = json.load(f)
    entries = {e["logicalPath"]: e for e in json.loads(b64url_decode(manifest["payload"]))["files"]}

    def source_bytes(logical_path):
        with open(os.path.join(args.source, logical_path), "rb") as f:
            return f.read()

    def altered(envelope, member, text):
        changed = dict(envelope)
        changed[member] = text
        return changed

    def flipped_first(text):
        return ("B" if text[0] == "A" else "A") + text[1:]

    def read(logical_path, start=None, length=None, envelope=manifest):
        payload = {"manifest": envelope, "logicalPath": logical_path}
        if start is not None:
            payload["start"] = start
        if length is not None:
            payload["length"] = length
        return {"operation": "read-content", "payload": payload}

    def read_result(logical_path, start=0, length=None):
        data = source_bytes(logical_path)
        end = len(data) if length is None else start + length
        return success({"contentType": entries[logical_path].get("contentType"),
                        "data": b64url(data[start:end]), "size": len(data)})

    kinds = [
        Kind("verify: good release", 14,
             {"operation": "verify", "payload": {"type": "release", "envelope": release}},
             success(release_payload)),
        Kind("verify: good package manifest", 4,
             {"operation": "verify", "payload": {"type": "package", "envelope": manifest}},
             success(json.loads(b64url_decode(manifest["payload"])))),
        Kind("verify: bad signature", 7,
             {"operation": "verify", "payload": {"type": "release",
                                                 "envelope": altered(release, "signature", flipped_first(release["signature"]))}},
             compact({"error": {"code": "invalid_signature"}, "id": 0, "ok": False})),
        Kind("verify: untrusted key", 3,
             {"operation": "verify", "payload": {"type": "release", "envelope": altered(release, "keyId", "someone-else")}},
             compact({"error": {"code": "untrusted_key"}, "id": 0, "ok": False})),
        Kind("verify: padded payload", 3,
             {"operation": "verify", "payload": {"type": "release", "envelope": altered(release, "payload", release["payload"] + "=")}},
             compact({"error": {"code": "invalid_encoding"}, "id": 0, "ok": False})),
        Kind("verify: wrong type", 2,
             {"operation": "verify", "payload": {"type": "package", "envelope": release}},
             compact({"error": {"code": "invalid_audience"}, "id": 0, "ok": False})),
        Kind("read: questions.json", 12, read("questions.json"), read_result("questions.json"),
             fills_cache_with="questions.json"),
        Kind("read: cover.png", 12, read("cover.png"), read_result("cover.png"), fills_cache_with="cover.png"),
    ]
    big = source_bytes("theme.ogg")
    chunks = len(big) // args.range_bytes
    for k in range(chunks):
        kinds.append(Kind(f"read: theme.ogg range {k}", 12 / chunks,
                          read("theme.ogg", k * args.range_bytes, args.range_bytes),
                          read_result("theme.ogg", k * args.range_bytes, args.range_bytes),
                          fills_cache_with="theme.ogg"))
    kinds += [
        # Checked in full and cached before its range is refused.
        Kind("read: range past the end", 3, read("questions.json", 1, len(source_bytes("questions.json"))),
             compact({"error": {"code": "invalid_range"}, "id": 0, "ok": False}), fills_cache_with="questions.json"),
        Kind("read: stored file missing", 3, read("gone.txt"),
             compact({"error": {"code": "missing_file"}, "id": 0, "ok": False})),
        Kind("read: stored file altered", 3, read("altered.txt"),
             compact({"error": {"code": "corrupt_package"}, "id": 0, "ok": False})),
        Kind("read: unknown logical path", 2, read("nothing.txt"),
             compact({"error": {"code": "invalid_file"}, "id": 0, "ok": False})),
        Kind("read: tampered manifest", 3,
             read("questions.json", envelope=altered(manifest, "signature", flipped_first(manifest["signature"]))),
             compact({"error": {"code": "invalid_signature"}, "id": 0, "ok": False})),
        Kind("initialize again", 2, {"operation": "initialize", "payload": {"contentRoot": args.content_root}},
             compact({"error": {"code": "already_initialized"}, "id": 0, "ok": False})),
        Kind("unknown operation", 3, {"operation": "Verify", "payload": 42},
             compact({"error": {"code": "unknown_operation"}, "id": 0, "ok": False})),
        Kind("request without operation", 2, {"payload": {}},
             compact({"error": {"code": "invalid_input"}, "id": 0, "ok": False})),
        Kind("bad line: not JSON", 3, b'{"id":5,"operation":"verify"\n', failure("invalid_input"), id_echoed=False),
        Kind("bad line: empty", 2, b"\n", failure("invalid_input"), id_echoed=False),
        Kind("bad line: array", 2, b'[{"id":6,"operation":"verify"}]\r\n', failure("invalid_input"), id_echoed=False),
    ]
    return kinds


class ResponseReader:
    """Lines from the service's standard output, each awaited with a deadline."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.fd, selectors.EVENT_READ)
        self.buffer = bytearray()
        self.start = 0

    def line(self, deadline):
        while True:
            newline = self.buffer.find(b"\n", self.start)
            if newline >= 0:
                text = bytes(self.buffer[self.start:newline + 1])
                self.start = newline + 1
                if self.start > (1 << 20):
                    del self.buffer[:self.start]
                    self.start = 0
                return text
            left = deadline - time.monotonic()
            if left <= 0 or not self.selector.select(left):
                return None
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                return None  # the service closed its output
            self.buffer += chunk


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--service", required=True)
    parser.add_argument("--content-root", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--release-payload", required=True)
    parser.add_argument("--source", required=True, help="the package's original files")
    parser.add_argument("--out", required=True, help="file for the RSS curve (requests, KiB)")
    parser.add_argument("--requests", type=int, default=1_000_000)
    parser.add_argument("--batch", type=int, default=10_000, help="requests between two RSS samples")
    parser.add_argument("--baseline", type=int, default=100_000, help="request count of the reference sample")
    parser.add_argument("--tolerance-kib", type=int, default=512)
    parser.add_argument("--max-seconds", type=float, default=1800, help="bound on the whole run")
    parser.add_argument("--batch-seconds", type=float, default=120, help="bound on one batch's answers")
    parser.add_argument("--range-bytes", type=int, default=16384)
    parser.add_argument("--seed", type=int, default=20261015)
    args = parser.parse_args()
    if args.requests <= 0 or args.batch <= 0 or args.baseline % args.batch != 0 or args.baseline > args.requests:
        parser.error("--requests and --batch must be positive; --baseline a multiple of --batch, within --requests")

    kinds = build_kinds(args)
    rng = random.Random(args.seed)
    weights = [k.weight for k in kinds]
    run_deadline = time.monotonic() + args.max_seconds
    started = time.monotonic()

    service = subprocess.Popen([args.service], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    reader = ResponseReader(service.stdout)
    problems = []

    def fail(message):
        problems.append(message)
        print("FAIL: " + message, file=sys.stderr)

    service.stdin.write(compact({"id": 1, "operation": "initialize",
                                 "payload": {"contentRoot": args.content_root}}).encode() + b"\n")
    first = reader.line(time.monotonic() + args.batch_seconds)
    if first != b'{"id":1,"ok":true,"result":{}}\n':
        fail(f"initialize answered {first!r}")

    curve = []
    mismatches = 0
    sent = 0
    next_id = 2
    # Which file the service's last-file cache holds, as its rules make it: counted for the report.
    cached = None
    hits = misses = 0
    while sent < args.requests and not problems:
        if time.monotonic() >= run_deadline:
            fail(f"time bound of {args.max_seconds:.0f} s reached after {sent} requests")
            break
        count = min(args.batch, args.requests - sent)
        batch = rng.choices(kinds, weights=weights, k=count)
        ids = range(next_id, next_id + count)
        payload = b"".join(kind.line(i) for kind, i in zip(batch, ids))

        def feed():
            try:
                service.stdin.write(payload)
            except (BrokenPipeError, OSError):
                pass  # the service has gone; the reader reports it

        writer = threading.Thread(target=feed)
        writer.start()
        batch_deadline = min(time.monotonic() + args.batch_seconds, run_deadline)
        for kind, i in zip(batch, ids):
            got = reader.line(batch_deadline)
            if got is None:
                fail(f"no response to request {i} ({kind.name}) after {sent} answered; "
                     f"service {'ended with status ' + str(service.poll()) if service.poll() is not None else 'is silent'}")
                break
            sent += 1
            kind.count += 1
            if kind.fills_cache_with is not None:
                if cached == kind.fills_cache_with:
                    hits += 1
                else:
                    misses += 1
                    cached = kind.fills_cache_with
            if got != kind.expected(i):
                mismatches += 1
                if mismatches <= 5:
                    fail(f"request {i} ({kind.name}): expected {kind.expected(i)[:160]!r}, got {got[:160]!r}")
        if problems:
            service.kill()  # so that a writer blocked on a service that stopped reading returns
        writer.join()
        next_id += count
        if problems:
            break
        rss = resident_kib(service.pid)
        curve.append((sent, rss))
        print(f"{sent:>9} requests  {rss:>7} KiB  ({time.monotonic() - started:6.1f} s)", flush=True)

    try:
        service.stdin.close()
    except OSError:
        pass
    try:
        status = service.wait(timeout=30)
    except subprocess.TimeoutExpired:
        service.kill()
        status = service.wait()
        fail("the service did not end after its input was closed")
    if status != 0:
        fail(f"the service ended with status {status}")
    elapsed = time.monotonic() - started

    with open(args.out, "w") as f:
        f.write("requests\trss_kib\n")
        for requests, rss in curve:
            f.write(f"{requests}\t{rss}\n")

    print(f"\n{sent} requests answered in {elapsed:.1f} s ({sent / max(elapsed, 1e-9):,.0f} per second); "
          f"{mismatches} mismatched")
    print(f"reads of stored files: {hits} served from the last-file cache, {misses} read from disk")
    for kind in sorted(kinds, key=lambda k: -k.count):
        print(f"  {kind.count:>8}  {kind.name}")
    baseline = next((rss for requests, rss in curve if requests == args.baseline), None)
    if baseline is not None:
        later = [(requests, rss) for requests, rss in curve if requests > args.baseline]
        peak_requests, peak = max(later, key=lambda s: s[1], default=(args.baseline, baseline))
        print(f"RSS at {args.baseline} requests: {baseline} KiB; highest after it: {peak} KiB at {peak_requests} "
              f"(+{peak - baseline} KiB, tolerance {args.tolerance_kib} KiB); last: {curve[-1][1]} KiB")
        if peak - baseline > args.tolerance_kib:
            fail(f"resident memory grew by {peak - baseline} KiB after {args.baseline} requests")
    elif not problems:
        fail(f"no RSS sample at {args.baseline} requests")
    print(f"curve written to {args.out}")
    if problems:
        print(f"SOAK FAILED ({len(problems)} problem(s))")
        return 1
    print("SOAK PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())

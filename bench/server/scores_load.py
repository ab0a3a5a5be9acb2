#!/usr/bin/env python3
"""Load on snowhold-scores over loopback: distinct valid replays (the test bot's short games,
made by make_bot_replays) posted from concurrent clients, then the table checked against
what was sent. Prints the p50 and p99 latency of a submission and the verifications a
second. The server's tests use the same pieces with a smaller count.

    bench/server/scores_load.py [--submissions 2000] [--clients 32] [--build build]
                                [--database PATH_OR_URL] [--workers N] [--turns 100]

--turns sets the length of the games (in logic periods of 10 ms, a few more for every
fifth game), so the cost of one verification.
"""
import argparse
import collections
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class ScoreServer:
    """snowhold-scores on 127.0.0.1 with a port of its own, started in the source tree (a build
    folder's program finds the game's DATA/ there, as the game does); its log is kept in a file
    until close."""

    def __init__(self, build, database, *args, port=None, cwd=SOURCE_DIR):
        self.port = port or free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.log = tempfile.NamedTemporaryFile(prefix="scores-log-", suffix=".txt", delete=False)
        self.proc = subprocess.Popen(
            [os.path.join(build, "snowhold-scores"), "--listen", "127.0.0.1:%d" % self.port,
             "--database", database, *args],
            stdout=self.log, stderr=subprocess.STDOUT, cwd=cwd)
        deadline = time.monotonic() + 60
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("snowhold-scores ended at start: %s" % self.close()[1])
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("snowhold-scores never listened: %s" % self.close()[1])
                time.sleep(0.05)

    def text(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def stop(self, timeout=60):
        """SIGTERM, then its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()

    def close(self):
        """Stops it and deletes its log: (exit status, the log's text)."""
        try:
            return self.stop(), self.text()
        finally:
            os.unlink(self.log.name)


def request(url, method, path, body=None, timeout=60):
    """(status, headers, body bytes) of one request on a connection of its own."""
    u = urllib.parse.urlsplit(url)
    c = http.client.HTTPConnection(u.hostname, u.port, timeout=timeout)
    try:
        c.request(method, path, body=body,
                  headers={"Content-Type": "application/octet-stream"} if body is not None else {})
        r = c.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        c.close()


def make_replays(build, folder, count, first_seed=1000, turns=100):
    """count distinct valid replays in folder, made by a process per core: [(path, score, level)]."""
    parts = max(1, min(os.cpu_count() or 1, count // 50))
    procs = []
    for k in range(parts):
        n = count // parts + (1 if k < count % parts else 0)
        seed = first_seed + k * (count // parts) + min(k, count % parts)
        procs.append(subprocess.Popen([os.path.join(build, "tests", "make_bot_replays"), folder, str(n), str(seed),
                                       str(turns)], stdout=subprocess.PIPE, text=True))
    games = []
    for p in procs:
        out, _ = p.communicate()
        if p.returncode != 0:
            raise RuntimeError("make_bot_replays ended with %d" % p.returncode)
        for line in out.splitlines():
            path, score, level = line.split()
            games.append((path, int(score), int(level)))
    return games


def post_all(urls, jobs, clients):
    """Posts every (file, name) of jobs from `clients` threads, each keeping its connection,
    the threads spread over the urls. [(status, answer or None, seconds, job, headers)] in job
    order."""
    results = [None] * len(jobs)
    next_job = [0]
    lock = threading.Lock()

    def client(k):
        u = urllib.parse.urlsplit(urls[k % len(urls)])
        conn = None
        while True:
            with lock:
                i = next_job[0]
                next_job[0] += 1
            if i >= len(jobs):
                break
            path, name = jobs[i]
            with open(path, "rb") as f:
                body = f.read()
            start = time.monotonic()
            for attempt in range(2):
                try:
                    if conn is None:
                        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=120)
                    conn.request("POST", "/api/v1/scores?name=" + urllib.parse.quote(name), body=body,
                                 headers={"Content-Type": "application/octet-stream"})
                    r = conn.getresponse()
                    data = r.read()
                    status = r.status
                    headers = dict(r.getheaders())
                    break
                except (http.client.HTTPException, OSError):
                    # a kept-alive connection the server closed: once more on a new one
                    conn.close()
                    conn = None
                    status, data, headers = 0, b"", {}
            seconds = time.monotonic() - start
            try:
                answer = json.loads(data) if data else None
            except ValueError:
                answer = None
            results[i] = (status, answer, seconds, jobs[i], headers)
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=client, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100.0 * len(ordered)))]


def read_table(url):
    """Every entry of the table, best first, through the paged API."""
    entries, offset = [], 0
    while True:
        status, _, body = request(url, "GET", "/api/v1/scores?limit=1000&offset=%d" % offset)
        if status != 200:
            raise RuntimeError("GET /api/v1/scores answered %d" % status)
        page = json.loads(body)
        entries += page["scores"]
        offset += len(page["scores"])
        if not page["scores"] or offset >= page["total"]:
            return entries


LOAD_RUN = collections.namedtuple("LOAD_RUN", "results seconds statuses created latencies table")


def run_load(urls, jobs, clients):
    """post_all of the jobs, then the table as the first url has it: a LOAD_RUN of the results,
    the seconds the posting took, the count of answers by status, the ids of the entries
    created (in job order), the latency of each submission and the table."""
    start = time.monotonic()
    results = post_all(urls, jobs, clients)
    seconds = time.monotonic() - start
    table = read_table(urls[0])
    statuses = {}
    for r in results:
        statuses[r[0]] = statuses.get(r[0], 0) + 1
    created = [r[1]["id"] for r in results if r[0] == 201]
    return LOAD_RUN(results, seconds, statuses, created, [r[2] for r in results], table)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--submissions", type=int, default=2000)
    ap.add_argument("--clients", type=int, default=32)
    ap.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    ap.add_argument("--database", default="")
    ap.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--turns", type=int, default=100)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as tmp:
        print("making %d replays..." % a.submissions, flush=True)
        games = make_replays(a.build, tmp, a.submissions, turns=a.turns)
        server = ScoreServer(a.build, a.database or os.path.join(tmp, "scores.sqlite"), "--rate", "0",
                             "--workers", str(a.workers), "--queue", "1000")
        try:
            run = run_load([server.url], [(g[0], "LOAD%d" % i) for i, g in enumerate(games)], a.clients)
        finally:
            status = server.close()[0]
        created = set(run.created)
        print("submissions %d from %d clients in %.1f s, answers %s" % (len(run.results), a.clients, run.seconds,
                                                                      run.statuses))
        print("latency p50 %.1f ms, p99 %.1f ms" % (percentile(run.latencies, 50) * 1000,
                                                   percentile(run.latencies, 99) * 1000))
        print("verifications %.1f a second (%d workers)" % (len(run.results) / run.seconds, a.workers))
        lost = created - {e["id"] for e in run.table}
        print("table %d entries, %d created, %d lost; server exit %d" % (len(run.table), len(created), len(lost),
                                                                        status))
        return 0 if not lost and len(run.table) == len(created) == len(games) and status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

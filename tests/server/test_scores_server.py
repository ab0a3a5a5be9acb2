"""snowhold-scores over loopback: every endpoint, the table's order and ties, duplicates,
replays refused (damaged, foreign, changed in their result or their input, not a table
game), bodies past the limit, the rate and queue limits, the fuzzers' replay corpus, a
client that sends a byte a second, the page in headless Chromium, snowhold --submit, a
load of concurrent submissions, and SIGTERM finishing the request under way. The load
runs against SQLite, and against PostgreSQL with two servers sharing one database when
SNOWHOLD_TEST_POSTGRES names a cluster (the test runner starts one; CI must have it)."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

SOURCE_DIR = os.environ.get("SNOWHOLD_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(os.environ.get("SNOWHOLD_BINARY_DIR", os.path.join(SOURCE_DIR, "build")))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "server"))
from scores_load import ScoreServer, make_replays, percentile, post_all, read_table, request, run_load  # noqa: E402

LOAD_SUBMISSIONS = int(os.environ.get("SNOWHOLD_LOAD_SUBMISSIONS", "300"))
# in memory where there is a tmpfs: the replay writer syncs every file to the disk
TMP = tempfile.mkdtemp(prefix="scores-test-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
GAMES = []  # (path, score, level) of distinct valid games, made once


def setUpModule():
    GAMES.extend(make_replays(BUILD, TMP, LOAD_SUBMISSIONS + 40))


def tearDownModule():
    shutil.rmtree(TMP, ignore_errors=True)


def post(url, body, name="TESTER", timeout=60):
    status, headers, data = request(url, "POST", "/api/v1/scores?name=" + urllib.parse.quote(name), body, timeout)
    return status, headers, json.loads(data) if data else None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(check, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def workers_cpu_ticks(pid):
    """The processor time the server's worker processes have used, in clock ticks."""
    ticks = 0
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = f.read().split()
    except OSError:
        return 0
    for child in children:
        try:
            with open("/proc/%s/stat" % child) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks


def postgres_database():
    """A fresh database on the test cluster, or None (a skip outside CI) when there is none."""
    base = os.environ.get("SNOWHOLD_TEST_POSTGRES", "")
    if not base:
        if os.environ.get("CI") == "true":
            raise AssertionError("SNOWHOLD_TEST_POSTGRES is not set: CI runs the PostgreSQL half")
        return None
    name = "scores_api_" + uuid.uuid4().hex[:12]
    u = urllib.parse.urlsplit(base)
    q = urllib.parse.parse_qs(u.query)
    subprocess.run(["psql", "-h", q["host"][0], "-U", q["user"][0], "-d", "postgres", "-q", "-c",
                    "CREATE DATABASE " + name], check=True)
    return "%s://%s/%s?%s" % (u.scheme, u.netloc, name, u.query)


class Api(unittest.TestCase):
    """One server on SQLite for the behaviour of each endpoint."""

    @classmethod
    def setUpClass(cls):
        cls.server = ScoreServer(BUILD, os.path.join(TMP, "api.sqlite"), "--rate", "0")
        cls.url = cls.server.url

    @classmethod
    def tearDownClass(cls):
        cls.assert_stopped_cleanly(cls.server)

    @staticmethod
    def assert_stopped_cleanly(server):
        status, log = server.close()
        if status != 0:
            raise AssertionError("snowhold-scores ended with %d:\n%s" % (status, log))

    def test_a_valid_replay_is_entered_and_every_endpoint_shows_it(self):
        path, score, level = GAMES[0]
        status, headers, entry = post(self.url, read(path), name="  Alice\tB ")
        self.assertEqual(201, status, entry)
        self.assertEqual({"id", "rank", "name", "score", "level", "date"}, set(entry))
        self.assertEqual(("Alice B", score, level), (entry["name"], entry["score"], entry["level"]))
        self.assertRegex(entry["date"], r"^\d{4}-\d\d-\d\d$")
        self.assertEqual("/api/v1/scores/%d" % entry["id"], headers["Location"])

        status, _, data = request(self.url, "GET", "/api/v1/scores/%d" % entry["id"])
        self.assertEqual((200, entry), (status, json.loads(data)))
        status, headers, data = request(self.url, "GET", "/api/v1/scores/%d/replay" % entry["id"])
        self.assertEqual(200, status)
        self.assertEqual(read(path), data)
        self.assertEqual('attachment; filename="snowhold-%d-%d-Alice_B.replay"' % (entry["id"], score),
                         headers["Content-Disposition"])
        status, _, data = request(self.url, "GET", "/api/v1/scores?limit=1000")
        self.assertEqual(200, status)
        self.assertIn(entry, json.loads(data)["scores"])

        # the same file again, under another name: the entry as it was
        status, headers, again = post(self.url, read(path), name="Mallory")
        self.assertEqual((200, entry["id"], "Alice B"), (status, again["id"], again["name"]))
        self.assertNotIn("Location", headers)

    def test_missing_entries_and_bad_queries(self):
        cases = [
            ("/api/v1/scores/987654321", 404, "no such id"),
            ("/api/v1/scores/987654321/replay", 404, "no such replay"),
            ("/api/v1/scores/99999999999999999999", 404, "an id past 64 bits"),
            ("/api/v1/scores/abc", 404, "not a number"),
            ("/api/v1/nothing", 404, "no such resource"),
            ("/api/v1/scores?limit=abc", 400, "limit not a number"),
            ("/api/v1/scores?limit=0", 400, "limit 0"),
            ("/api/v1/scores?limit=1001", 400, "limit past the most"),
            ("/api/v1/scores?limit=-1", 400, "negative limit"),
            ("/api/v1/scores?offset=-1", 400, "negative offset"),
            ("/api/v1/scores?offset=1.5", 400, "offset not whole"),
            ("/api/v1/scores?limit=", 400, "empty limit"),
            ("/api/v1/scores?limit=10&offset=0", 200, "both right"),
        ]
        for path, expected, why in cases:
            status, headers, data = request(self.url, "GET", path)
            self.assertEqual(expected, status, why)
            self.assertEqual("application/json", headers["Content-Type"], why)
            if expected != 200:
                self.assertIn("error", json.loads(data), why)

    def test_the_table_is_best_first_and_ties_go_to_the_earlier_submission(self):
        ids = []
        for path, score, level in GAMES[1:13]:
            status, _, entry = post(self.url, read(path))
            self.assertIn(status, (200, 201))
            ids.append(entry["id"])
        table = read_table(self.url)
        scores = [e["score"] for e in table]
        self.assertGreater(len(scores), len(set(scores)), "the games hold no tie to check")
        for i, e in enumerate(table):
            self.assertEqual(i + 1, e["rank"])
            if i:
                before = table[i - 1]
                self.assertTrue(before["score"] > e["score"] or
                                (before["score"] == e["score"] and before["id"] < e["id"]), (before, e))
        # a page in the middle shows the same ranks as the whole table
        status, _, data = request(self.url, "GET", "/api/v1/scores?limit=3&offset=2")
        page = json.loads(data)
        self.assertEqual(table[2:5], page["scores"])
        self.assertEqual(len(table), page["total"])
        # an entry's own rank is its place in the table
        by_id = {e["id"]: e for e in table}
        for i in ids:
            status, _, data = request(self.url, "GET", "/api/v1/scores/%d" % i)
            self.assertEqual(by_id[i], json.loads(data))

    def test_replays_that_are_not_honest_table_games_are_refused(self):
        good = GAMES[20][0]
        changed_score = os.path.join(TMP, "changed-score.replay")
        changed_input = os.path.join(TMP, "changed-input.replay")
        make = os.path.join(BUILD, "tests", "make_bot_replays")
        subprocess.run([make, "--change", "score", good, changed_score], check=True)
        subprocess.run([make, "--change", "input", good, changed_input], check=True)
        odd = os.path.join(TMP, "odd")
        os.makedirs(odd, exist_ok=True)
        subprocess.run([make, odd, "1", "7", "100", "rates"], check=True, capture_output=True)
        subprocess.run([make, odd, "1", "8", "100", "jump"], check=True, capture_output=True)
        data = read(good)
        damaged = bytearray(data)
        damaged[len(data) // 2] ^= 0x40
        cases = [
            (bytes(damaged), "damaged", "a byte changed"),
            (data[:len(data) - 30], "truncated", "cut short"),
            (b"", "not a Snowhold replay", "empty"),
            (read(os.path.join(SOURCE_DIR, "docs", "screenshot.png"))[:200000], "not a Snowhold replay", "a picture"),
            (read(changed_score), "", "the score raised in the result"),
            (read(changed_input), "diverged", "the pointer moved in one snapshot"),
            (read(os.path.join(odd, "bot-7.replay")), "not a table game", "drawn at 25 frames a second"),
            (read(os.path.join(odd, "bot-8.replay")), "not a table game", "the S+T jump"),
        ]
        for body, reason, why in cases:
            status, _, answer = post(self.url, body)
            self.assertEqual(422, status, why)
            self.assertIn(reason, answer["error"].lower() if reason.islower() else answer["error"], why)
        # nothing of those is in the table
        hashes_before = {e["id"] for e in read_table(self.url)}
        status, _, entry = post(self.url, data)
        self.assertEqual(201, status, "the honest game itself")
        self.assertNotIn(entry["id"], hashes_before)

    def test_a_body_past_one_mebibyte_is_refused(self):
        cases = [(1048577, 413, "one byte over"), (1048576, 422, "exactly the limit: read, not a replay"),
                 (3 << 20, 413, "three times over")]
        for size, expected, why in cases:
            status, _, answer = post(self.url, b"\0" * size)
            self.assertEqual(expected, status, why)
            self.assertIn("error", answer, why)

    def test_the_fuzzers_replay_corpus_gets_only_answers(self):
        folder = os.path.join(SOURCE_DIR, "tests", "fuzz", "corpus", "replay_fuzz")
        files = sorted(os.listdir(folder))
        self.assertTrue(files)
        for name in files:
            status, _, answer = post(self.url, read(os.path.join(folder, name)))
            self.assertTrue(200 <= status < 300 or 400 <= status < 500, (name, status, answer))
        self.assertEqual(None, self.server.proc.poll(), "the server ended")

    def test_a_client_sending_a_byte_a_second_holds_up_nobody(self):
        body = read(GAMES[30][0])
        slow = socket.create_connection(("127.0.0.1", self.server.port))
        slow.sendall(b"POST /api/v1/scores HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body))
        stop = threading.Event()
        sent = [0]

        def drip():
            try:
                while not stop.is_set() and sent[0] < 8:
                    slow.sendall(body[sent[0]:sent[0] + 1])
                    sent[0] += 1
                    stop.wait(1)
            except OSError:
                pass

        t = threading.Thread(target=drip)
        t.start()
        try:
            wait_for(lambda: sent[0] >= 2, "the slow client to start")
            status, _, data = request(self.url, "GET", "/", timeout=30)
            self.assertEqual(200, status)
            status, _, answer = post(self.url, read(GAMES[31][0]), timeout=30)
            self.assertIn(status, (200, 201))
            self.assertTrue(t.is_alive(), "the slow client should still be sending")
        finally:
            stop.set()
            t.join()
            slow.close()

    def test_the_page_in_a_browser_shows_the_table_and_names_as_text(self):
        status, _, entry = post(self.url, read(GAMES[32][0]), name="<script>alert(1)</script>")
        self.assertIn(status, (200, 201))
        chromium = shutil.which("chromium") or "/usr/bin/chromium"
        if not os.path.exists(chromium):
            self.skipTest("no chromium")
        profile = tempfile.mkdtemp(prefix="chromium-", dir=TMP)
        base = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile]
        dom = subprocess.run(base + ["--dump-dom", self.url + "/"], capture_output=True, text=True,
                             timeout=120).stdout
        # the name is cut to 16 characters, as in the local table: "<script>alert(1)"
        self.assertIn("<td>&lt;script&gt;alert(1)</td>", dom)
        self.assertEqual([], re.findall(r"<script", dom), "a name became a script element")
        self.assertIn('name="viewport"', dom)
        self.assertIn('href="/api/v1/scores/%d/replay"' % entry["id"], dom)
        shot = os.path.join(TMP, "scores-page.png")
        subprocess.run(base + ["--screenshot=" + shot, "--window-size=420,800", self.url + "/"],
                       capture_output=True, timeout=120)
        colours = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertGreater(int(colours), 50, "the screenshot is nearly blank")
        if os.environ.get("SNOWHOLD_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["SNOWHOLD_KEEP_SCREENSHOT"])

    def test_snowhold_submit_prints_the_rank_or_why_not(self):
        exe = os.environ.get("SNOWHOLD_EXE", os.path.join(BUILD, "snowhold"))
        home = tempfile.mkdtemp(prefix="home-", dir=TMP)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.pop("DISPLAY", None)
        good = GAMES[33][0]

        def submit(*args):
            return subprocess.run([exe, "--submit", *args], capture_output=True, text=True, env=env, timeout=60)

        r = submit(good, "--server", self.url, "--name", "Sam")
        self.assertEqual(0, r.returncode, r.stderr)
        m = re.search(r"Entered in the world table at rank (\d+) \(score (\d+)\)", r.stdout)
        self.assertTrue(m, r.stdout)
        self.assertEqual(GAMES[33][1], int(m.group(2)))
        r = submit(good, "--server", self.url + "/")
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("Already in the world table at rank", r.stdout)
        damaged = bytearray(read(good))
        damaged[40] ^= 1
        bad = os.path.join(home, "bad.replay")
        with open(bad, "wb") as f:
            f.write(damaged)
        r = submit(bad, "--server", self.url)
        self.assertEqual(1, r.returncode)
        self.assertIn("Refused by the world table: damaged", r.stderr)
        r = submit(good)
        self.assertEqual(1, r.returncode)
        self.assertIn("no world table is named", r.stderr)
        # the settings' score_server when no --server is given
        os.makedirs(os.path.join(home, "config", "snowhold"))
        with open(os.path.join(home, "config", "snowhold", "settings.cfg"), "w") as f:
            f.write("score_server = %s\n" % self.url)
        r = submit(good)
        self.assertEqual(0, r.returncode, r.stderr)
        r = submit(os.path.join(home, "no-such.replay"), "--server", self.url)
        self.assertEqual(1, r.returncode)
        self.assertIn("not a file", r.stderr)
        r = submit(good, "--server", "ftp://example.org")
        self.assertEqual(2, r.returncode)


class Limits(unittest.TestCase):
    """Servers of their own for the limits and the stop."""

    def test_submissions_past_the_rate_get_429(self):
        server = ScoreServer(BUILD, os.path.join(TMP, "rate.sqlite"), "--rate", "3")
        try:
            answers = [post(server.url, b"not a replay") for _ in range(5)]
        finally:
            Api.assert_stopped_cleanly(server)
        self.assertEqual([422, 422, 422, 429, 429], [a[0] for a in answers])
        self.assertGreaterEqual(int(answers[3][1]["Retry-After"]), 1)

    def test_a_full_queue_turns_submissions_away_with_503(self):
        # one worker, nobody waiting: the long game keeps it busy while the others come
        server = ScoreServer(BUILD, os.path.join(TMP, "queue.sqlite"), "--rate", "0", "--workers", "1",
                             "--queue", "0")
        try:
            results = post_all([server.url], [(os.path.join(SOURCE_DIR, "tests", "replays", "won.replay"), "Q")] * 6,
                               6)
        finally:
            Api.assert_stopped_cleanly(server)
        statuses = sorted(r[0] for r in results)
        self.assertIn(503, statuses, statuses)
        for r in results:
            if r[0] == 503:
                self.assertGreaterEqual(int(r[4]["Retry-After"]), 1)
        self.assertTrue(set(statuses) <= {201, 200, 422, 503}, statuses)

    def test_sigterm_finishes_the_request_under_way(self):
        server = ScoreServer(BUILD, os.path.join(TMP, "stop.sqlite"), "--rate", "0")
        answer = []
        t = threading.Thread(target=lambda: answer.append(
            post(server.url, read(os.path.join(SOURCE_DIR, "tests", "replays", "won.replay")))))
        t.start()
        try:
            # under way: a worker has started on it
            before = workers_cpu_ticks(server.proc.pid)
            wait_for(lambda: workers_cpu_ticks(server.proc.pid) >= before + 5, "a worker to take the submission")
        finally:
            status, log = server.close()
            t.join()
        self.assertEqual(0, status)
        self.assertEqual(1, len(answer))
        self.assertEqual(422, answer[0][0], "the request under way was answered")
        self.assertIn("snowhold-scores: stopped", log)


class Load(unittest.TestCase):
    """Concurrent submissions of distinct valid replays, a few of them twice: nothing lost."""

    def check_load(self, urls, label):
        games = GAMES[40:40 + LOAD_SUBMISSIONS]
        jobs = [(g[0], "LOAD%d" % i) for i, g in enumerate(games)]
        jobs += jobs[:20]  # sent again: 200 and the same entries
        run = run_load(urls, jobs, 32)
        self.assertTrue(set(run.statuses) <= {200, 201}, run.statuses)
        self.assertEqual(len(games), len(run.created), run.statuses)
        self.assertEqual(sorted(run.created), sorted(e["id"] for e in run.table))
        for i, e in enumerate(run.table):
            self.assertEqual(i + 1, e["rank"])
        print("%s: %d submissions from 32 clients in %.1f s: p50 %.0f ms, p99 %.0f ms, %.1f verifications/s"
              % (label, len(run.results), run.seconds, percentile(run.latencies, 50) * 1000,
                 percentile(run.latencies, 99) * 1000, len(run.results) / run.seconds), flush=True)

    def test_load_on_sqlite(self):
        server = ScoreServer(BUILD, os.path.join(TMP, "load.sqlite"), "--rate", "0", "--queue", "64")
        try:
            self.check_load([server.url], "sqlite")
        finally:
            Api.assert_stopped_cleanly(server)

    def test_load_on_postgresql_with_two_servers(self):
        database = postgres_database()
        if database is None:
            print("no PostgreSQL for the tests (SNOWHOLD_TEST_POSTGRES unset): the PostgreSQL half is skipped")
            self.skipTest("no PostgreSQL")
        first = ScoreServer(BUILD, database, "--rate", "0", "--queue", "64", "--workers", "1")
        second = ScoreServer(BUILD, database, "--rate", "0", "--queue", "64", "--workers", "1")
        try:
            self.check_load([first.url, second.url], "postgresql, two servers")
        finally:
            try:
                Api.assert_stopped_cleanly(first)
            finally:
                Api.assert_stopped_cleanly(second)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""Holds the day page as headless Chromium rendered it against what the test did, as the test
recorded it: the time of each event of the day, in milliseconds since the epoch, one per line:

    MS start | end                       a work session begins (Start) or ends (Stop, a kill)
    MS front application|website NAME    that window comes to the front
    MS input_from | input_to             the keyboard and the mouse busy from, until
    MS lock | unlock                     the screen saver locks, unlocks
    MS pause | resume                    the program held (SIGSTOP), let go (SIGCONT)
    MS offline | online                  the service away, back (changes nothing counted)

From the record alone it works out what the day was: the program samples every 2 s while a
session runs and it is not held; a sample is INACTIVE while locked or once no input came for
10 s, ACTIVE otherwise; the window in front gets the sample's 2 s unless locked; worked time is
the time of the sessions without the holds (each longer than the program's 30 s sleep gap). The
page's totals per application and website, per kind of tick, its worked time and each 10-minute
block's share of ACTIVE ticks must agree within 2 s (one sample) for each stint that makes them
up. One line per check; exit status 1 on any failure.

usage: day_record_check.py RECORD DOM.html DAY_START_UTC DAY_END_UTC
"""
import datetime
import html.parser
import sys

record_file, dom_file, day_start, day_end = sys.argv[1:5]
IDLE_MS = 10_000
SAMPLE_S = 2
BLOCK_S = 600
STEP_MS = 20
failures = 0


def check(description, ok):
    global failures
    print(("ok: " if ok else "FAILED: ") + description)
    if not ok:
        failures += 1


def epoch_ms(text):
    return int(datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc).timestamp() * 1000)


# The record, replayed in steps of 20 ms: what each step counts for.
events = []
with open(record_file, encoding="utf-8") as f:
    for line in f:
        ms, what, *rest = line.rstrip("\n").split(" ", 3)
        events.append((int(ms), what, rest))
events.sort(key=lambda e: e[0])


class Tally:
    """Seconds per key, and the stints (unbroken runs of steps) that make them up."""

    def __init__(self):
        self.ms, self.stints, self._last = {}, {}, {}

    def add(self, key, step):
        self.ms[key] = self.ms.get(key, 0) + STEP_MS
        if self._last.get(key) != step - 1:
            self.stints[key] = self.stints.get(key, 0) + 1
        self._last[key] = step

    def seconds(self, key):
        return self.ms.get(key, 0) / 1000


state = dict(running=False, paused=False, locked=False, typing=False, front=None)
last_input = None
usage, ticks, worked, blocks = Tally(), Tally(), Tally(), Tally()
index = 0
first, last = events[0][0], events[-1][0]
for step in range((last - first) // STEP_MS):
    now = first + step * STEP_MS
    while index < len(events) and events[index][0] <= now:
        ms, what, rest = events[index]
        index += 1
        if what in ("start", "end"):
            state["running"] = what == "start"
        elif what == "front":
            state["front"] = tuple(rest)
        elif what in ("input_from", "input_to"):
            state["typing"] = what == "input_from"
            last_input = ms
        elif what in ("lock", "unlock"):
            state["locked"] = what == "lock"
        elif what in ("pause", "resume"):
            state["paused"] = what == "pause"
    if not state["running"] or state["paused"]:
        continue
    worked.add("worked", step)
    idle = not state["typing"] and (last_input is None or now - last_input >= IDLE_MS)
    kind = "INACTIVE" if state["locked"] or idle else "ACTIVE"
    ticks.add(kind, step)
    block = (now // 1000) - (now // 1000) % BLOCK_S
    blocks.add((block, kind), step)
    if not state["locked"] and state["front"]:
        usage.add(state["front"], step)


# The page: the totals' cells and the rows of the top tables, with their text.
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.totals, self.tops, self.blocks = {}, {}, {}
        self._table = self._row = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "td" and (a.get("id") or "").startswith("total-") and "data-seconds" in a:
            self.totals[a["id"][6:]] = int(a["data-seconds"])
        if tag == "table":
            self._table = a.get("id")
        if tag == "tr":
            self._row = []
        if tag == "td" and self._row is not None:
            self._row.append(["", a.get("data-seconds")])
        if tag == "g" and "activity" in (a.get("class") or "").split():
            self.blocks[epoch_ms(a["data-start"]) // 1000] = float(a["data-active-share"])

    def handle_data(self, data):
        if self._row:
            self._row[-1][0] += data

    def handle_endtag(self, tag):
        if tag == "tr" and self._row and self._table in ("top-applications", "top-websites"):
            name, seconds = self._row[1][0], self._row[2][1]
            kind = "application" if self._table == "top-applications" else "website"
            self.tops[(kind, name)] = int(seconds)
        if tag == "tr":
            self._row = None
        if tag == "table":
            self._table = None


page = Page()
with open(dom_file, encoding="utf-8") as f:
    page.feed(f.read())


def agrees(what, on_page, expected_s, stints):
    room = SAMPLE_S * stints
    check(f"{what}: {on_page} s on the page, {expected_s:.1f} s done in {stints} stints "
          f"(within {room} s)", on_page is not None and abs(on_page - expected_s) <= room)


for key in sorted(usage.ms):
    # One that had less than a sample may be missing from the page.
    agrees(f"{key[0]} {key[1]}", page.tops.get(key, 0), usage.seconds(key), usage.stints[key])
check(f"no application or website on the page that the day did not have "
      f"({sorted(set(page.tops) - set(usage.ms))})", set(page.tops) <= set(usage.ms))
agrees("ticks ACTIVE", page.totals.get("active"), ticks.seconds("ACTIVE"), ticks.stints["ACTIVE"])
agrees("ticks INACTIVE", page.totals.get("inactive"), ticks.seconds("INACTIVE"),
       ticks.stints["INACTIVE"])
agrees("worked time", page.totals.get("worked"), worked.seconds("worked"),
       worked.stints["worked"])

# Each block: its share of ACTIVE ticks as done, within a sample per stint in it; a block holds
# each stint's ticks whole or the boundary falls in it, which then counts as a stint of each.
done = sorted({block for block, _ in blocks.ms})


def block_facts(block):
    active, inactive = blocks.seconds((block, "ACTIVE")), blocks.seconds((block, "INACTIVE"))
    stints = blocks.stints.get((block, "ACTIVE"), 0) + blocks.stints.get((block, "INACTIVE"), 0)
    return active, inactive, stints


# A block that the work only touches, for less than a sample per stint, may have no ticks.
needed = {b for b in done if sum(block_facts(b)[:2]) > SAMPLE_S * block_facts(b)[2]}
check(f"a block for each 10 minutes of the day's work ({len(needed)} to {len(done)}), none "
      f"other (page: {len(page.blocks)})", needed <= set(page.blocks) <= set(done))
for block in sorted(set(page.blocks) & set(done)):
    active, inactive, stints = block_facts(block)
    share = 100 * active / (active + inactive)
    room = 100 * SAMPLE_S * stints / (active + inactive)
    on_page = page.blocks[block]
    check(f"block {datetime.datetime.fromtimestamp(block, datetime.timezone.utc):%H:%M} UTC: "
          f"{on_page} % active on the page, {share:.1f} % done ({active:.0f} s of "
          f"{active + inactive:.0f} s, {stints} stints: within {room:.1f} %)",
          abs(on_page - share) <= room)
in_day = epoch_ms(day_start) <= first and last < epoch_ms(day_end)
check("the day's work lies within the page's day", in_day)
sys.exit(1 if failures else 0)

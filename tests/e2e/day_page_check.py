#!/usr/bin/env python3
"""Reads the day page as headless Chromium rendered it (its DOM and its screenshot) and checks it
against the service's database: every segment of the day under a band of its application or
site that covers it, a mark for every screenshot linking to its image, the work sessions, and
totals equal to the database's sums; and each 10-minute activity block's share of active ticks
against the ticks as the tracker recorded them (its database keeps them aside in `kept_ticks`).
One line per check; exit status 1 on any failure.

usage: day_page_check.py DOM.html PICTURE.png SERVICE_DB EMPLOYEE_ID DAY_START_UTC DAY_END_UTC
                         TRACKER_DB
"""
import datetime
import html.parser
import sqlite3
import subprocess
import sys

dom_file, picture, db_file, employee, day_start, day_end, tracker_db = sys.argv[1:8]
failures = 0


def check(description, ok):
    global failures
    print(("ok: " if ok else "FAILED: ") + description)
    if not ok:
        failures += 1


def epoch(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc).timestamp()


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = []  # (tag, attributes)

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))


page = Page()
with open(dom_file, encoding="utf-8") as f:
    page.feed(f.read())
elements = page.elements


def having(tag, cls):
    return [a for t, a in elements if t == tag and cls in (a.get("class") or "").split()]


db = sqlite3.connect(db_file)
rows = lambda sql: db.execute(sql, (employee, day_start, day_end)).fetchall()
segments = rows("SELECT 'application', coalesce(app_name, '(unknown application)'), "
                "active_seconds, created_at FROM application_usages WHERE employee_id=?1 "
                "AND created_at >= ?2 AND created_at < ?3 UNION ALL "
                "SELECT 'website', domain, active_seconds, created_at FROM website_usages "
                "WHERE employee_id=?1 AND created_at >= ?2 AND created_at < ?3")
bands = having("rect", "segment")
check(f"the day has segments at the service ({len(segments)})", len(segments) >= 3)
check("no band folds several applications together at this scale",
      all(b.get("data-kind") != "mixed" for b in bands))
uncovered = [s for s in segments if not any(
    b.get("data-kind") == s[0] and b.get("data-name") == s[1]
    and epoch(b["data-start"]) <= epoch(s[3]) - 2 * s[2]
    and epoch(b["data-end"]) >= epoch(s[3]) for b in bands)]
check(f"every segment lies in a band of its application or site ({len(bands)} bands)",
      not uncovered)
for s in uncovered:
    print("  not covered:", s)
check("no band outside the segments' times", all(any(
    epoch(b["data-start"]) <= epoch(s[3]) and epoch(b["data-end"]) >= epoch(s[3]) - 2 * s[2]
    for s in segments) for b in bands))

shots = rows("SELECT id, capture_time FROM screenshots WHERE employee_id=?1 "
             "AND capture_time >= ?2 AND capture_time < ?3 AND stored_name IS NOT NULL")
marks = {(a.get("href"), a.get("data-capture")) for a in having("a", "shot")}
check(f"a mark per screenshot at its capture time, opening its image ({len(shots)})",
      marks == {(f"/screenshots/{i}", t) for i, t in shots} and len(shots) >= 2)

sessions = rows("SELECT id, start_time, coalesce(end_time, '') FROM work_sessions "
                "WHERE employee_id=?1 AND start_time < ?3 AND (end_time IS NULL OR end_time >= ?2)")
drawn = {(a.get("data-session"), a.get("data-start"), a.get("data-end"))
         for a in having("rect", "session")}
check("the work sessions as bands from start to stop",
      drawn == {(str(i), s, e) for i, s, e in sessions} and len(sessions) >= 1)

ticks = dict(rows("SELECT minute_type, sum(total_seconds) FROM activity_groups "
                  "WHERE employee_id=?1 AND last_activity_time >= ?2 AND last_activity_time < ?3 "
                  "GROUP BY minute_type"))
blocks = having("g", "activity")
check(f"activity blocks of 10 minutes ({len(blocks)}), each with a share from 0 to 100 %",
      blocks and all(0 <= float(b["data-active-share"]) <= 100 for b in blocks))

# Each tick stands for the 2 s of its sample, up to its time. Per block: the seconds of active
# and of inactive ticks that fall in it; a block the ticks only touch (a second or so at its
# edge) is left out.
BLOCK = 600
recorded = {}
for minute_type, created_at in sqlite3.connect(tracker_db).execute(
        "SELECT minute_type, created_at FROM kept_ticks UNION ALL "
        "SELECT minute_type, created_at FROM employee_activity_logs"):
    end = epoch(created_at)
    if not epoch(day_start) <= end - 1 < epoch(day_end):
        continue
    for second in (end - 2, end - 1):
        block = recorded.setdefault(second - second % BLOCK, [0, 0])
        block[minute_type == "INACTIVE"] += 1
recorded = {start: s for start, s in recorded.items() if sum(s) >= 10}
drawn = {epoch(b["data-start"]): float(b["data-active-share"]) for b in blocks}
check(f"a block for each 10 minutes with ticks ({len(recorded)})",
      recorded and set(recorded) <= set(drawn))
for start, (active, inactive) in sorted(recorded.items()):
    share = 100 * active / (active + inactive)
    on_page = drawn.get(start)
    check(f"block {datetime.datetime.fromtimestamp(start, datetime.timezone.utc):%H:%M} UTC: "
          f"{on_page} % active, the ticks' {share:.1f} %",
          on_page is not None and abs(on_page - share) <= 1)


def total(name):
    found = [a for t, a in elements if a.get("id") == f"total-{name}"]
    return int(found[0]["data-seconds"]) if found else None


app_samples = sum(s[2] for s in segments if s[0] == "application")
web_samples = sum(s[2] for s in segments if s[0] == "website")
for name, expected in [("applications", 2 * app_samples), ("websites", 2 * web_samples),
                       ("active", 2 * ticks.get("ACTIVE", 0)),
                       ("inactive", 2 * ticks.get("INACTIVE", 0))]:
    check(f"total {name}: {total(name)} s, the database's sum {expected} s",
          total(name) == expected)

# The browser drew the bands: the editor's colour is on the screenshot of the page.
editor = [b for b in bands if b.get("data-name") == "editor"]
if editor:
    fill = editor[0]["fill"]
    r, g, b = (int(fill[i:i + 2], 16) for i in (1, 3, 5))
    pixels = subprocess.run(["convert", picture, "-depth", "8", "txt:-"], capture_output=True,
                            text=True).stdout
    near = 0
    for line in pixels.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        pr, pg, pb = (int(float(v)) for v in rgb)
        near += abs(pr - r) <= 2 and abs(pg - g) <= 2 and abs(pb - b) <= 2
    check(f"the picture shows the editor's band (rgb {r},{g},{b}: {near} pixels)", near >= 50)
else:
    check("the page has the editor's band", False)

sys.exit(1 if failures else 0)

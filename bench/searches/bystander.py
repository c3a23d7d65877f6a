#!/usr/bin/env python3
"""A bystander's place searches and address lookups for bench/searches/run.sh.

  bystander.py PORT COUNT   COUNT searches and as many lookups, each on a new connection and
                            from another client within its budget (81.2.x.y in X-Forwarded-For:
                            the service trusts 127.0.0.1 as its proxy); prints one line per
                            route: route median-ms max-ms answered-200 other-statuses
"""
import http.client
import statistics
import sys
import time

TEXTS = ["ber", "lon", "pa", "zu", "mos", "wien", "ma", "rom", "osl", "ne"]


def ask(port, path, address):
    started = time.perf_counter()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", path, headers={"X-Forwarded-For": address, "Connection": "close"})
    status = connection.getresponse().status
    connection.close()
    return (time.perf_counter() - started) * 1000, status


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    times = {"places": [], "locate": []}
    statuses = {"places": [], "locate": []}
    for i in range(count):
        address = f"81.2.{i // 200 % 256}.{i % 200 + 1}"
        for route, path in (("places", f"/api/0.5/places?&q={TEXTS[i % len(TEXTS)]}&v4=en"),
                            ("locate", "/api/0.5/locate?&v4=en")):
            elapsed, status = ask(port, path, address)
            times[route].append(elapsed)
            statuses[route].append(status)
        time.sleep(0.02)  # spread over the flood, as a person types
    for route in ("places", "locate"):
        ok = statuses[route].count(200)
        print(f"{route} {statistics.median(times[route]):.2f} {max(times[route]):.2f} {ok} "
              f"{len(statuses[route]) - ok}")


if __name__ == "__main__":
    main()

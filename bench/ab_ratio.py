#!/usr/bin/env python3
"""How two builds of one benchmark compare, as ratios taken in one run.

  ab_ratio.py [--rounds N] [--counter NAME ...] OLD NEW [BENCHMARK ARGUMENT ...]

OLD and NEW are two builds of the same benchmark program. They run in turn, OLD first in odd rounds and NEW first in
even ones, so that a change of load on the machine falls on both alike. Each round prints the counters of both and
their ratio NEW / OLD; at the end come the median of each counter and the ratio of the medians, with the load average
before and after. A ratio below 1 means NEW is faster. By default every counter whose name begins with "ns_" is
compared, e.g. `ab_ratio.py old/dataflow_bench new/dataflow_bench --benchmark_min_time=1`.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def measure(binary, arguments):
    """The counters of every benchmark of one run, keyed by benchmark and counter."""
    output = subprocess.run([binary, "--benchmark_format=json", *arguments], check=True, capture_output=True,
                            text=True).stdout
    counters = {}
    for result in json.loads(output)["benchmarks"]:
        for name, value in result.items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                counters[f"{result['name']}/{name}"] = float(value)
    return counters


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--counter", action="append", help="a counter to compare; by default those named ns_*")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.rounds < 1:
        parser.error("--rounds must be at least 1")

    def wanted(key):
        name = key.split("/")[-1]
        return name in options.counter if options.counter else name.startswith("ns_")

    print(f"load before: {load()}")
    samples = {"old": [], "new": []}
    for round_number in range(options.rounds):
        order = ["old", "new"] if round_number % 2 == 0 else ["new", "old"]
        results = {side: measure(getattr(options, side), options.arguments) for side in order}
        for side in order:
            samples[side].append(results[side])
        keys = [key for key in results["old"] if wanted(key) and key in results["new"]]
        if not keys:
            sys.exit("ab_ratio.py: the two runs have no counter to compare")
        line = "  ".join(f"{key.split('/')[-1]} {results['new'][key] / results['old'][key]:.3f}" for key in keys)
        print(f"round {round_number + 1} ({' then '.join(order)}): {line}", flush=True)

    keys = [key for key in samples["old"][0] if wanted(key) and all(key in s for s in samples["new"])]
    print(f"load after: {load()}")
    print(f"{'counter':32} {'old median':>12} {'new median':>12} {'new/old':>8}")
    for key in keys:
        old = statistics.median(s[key] for s in samples["old"])
        new = statistics.median(s[key] for s in samples["new"])
        print(f"{key:32} {old:12.3f} {new:12.3f} {new / old:8.3f}")


if __name__ == "__main__":
    main()

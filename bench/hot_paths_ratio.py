"""Ratio of library to reference loop per indicator, from hot_paths_bench JSON.

Usage: trelvan_bench --benchmark_filter='/reference:' --benchmark_format=json > out.json
       python bench/hot_paths_ratio.py out.json
"""
import json
import sys


def main(path):
    runs = json.load(open(path))["benchmarks"]
    ns = {}
    for r in runs:
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
            continue
        if r.get("error_occurred"):
            print(f"{r['run_name']}: {r.get('error_message')}")
            continue
        name, _, arg = r["run_name"].partition("/reference:")
        if not arg or "ns_per_bar" not in r:
            continue
        ns.setdefault(name, {})[arg] = r["ns_per_bar"]
    print(f"{'indicator':<18}{'library ns/bar':>16}{'reference ns/bar':>18}{'ratio':>8}")
    for name, v in ns.items():
        if "0" in v and "1" in v:
            print(f"{name[3:]:<18}{v['0']:>16.2f}{v['1']:>18.2f}{v['0'] / v['1']:>8.2f}")


if __name__ == "__main__":
    main(sys.argv[1])

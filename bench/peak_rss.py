#!/usr/bin/env python3
"""Peak resident size of zrl on two large inputs, each measured on its own process:
`run` of a model of 1,000,000 steps recording 20 columns at every step, and `check` of a
generated model of about 1,000,000 lines.

    bench/peak_rss.py [path/to/zrl]   (default build/release/bin/zrl)
"""
import os
import subprocess
import sys
import tempfile

ZRL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build/release/bin/zrl")

HEAD = """TITLE
    Generated model
SPECIES
    species Cr(VI)
    species Cr(III)
ISOTOPES
    ratio 53Cr/52Cr standard SRM979
STANDARD
    standard SRM979 0.113459 ratio 53Cr/52Cr
"""


def run_model() -> str:
    """Ten reservoirs, each reduced at its own rate; time, nine amounts and ten deltas."""
    text = [HEAD]
    for r in range(10):
        text.append(f"""RESERVOIR Tank{r}
    volume 1000 L
    temperature 15 C
    Cr(VI) 20 umol/kgw
    delta53Cr 0.0
PROCESS Step{r}
    type reduction
    from Tank{r}
    reactant Cr(VI)
    product Cr(III)
FRACTIONATION Step{r}
    isotope 53Cr/52Cr
    epsilon -3.4
KINETICS Step{r}
    rate first_order
    constant {0.001 * (r + 1)} 1/d
""")
    tanks = ", ".join(f"Tank{r}" for r in range(10))
    steps = ", ".join(f"Step{r}" for r in range(10))
    text.append(f"""MODEL Long
    reservoirs [{tanks}]
    processes [{steps}]
    step 1 s
    progress time
    until time > 999990 s
OUTPUT
    variable time
""")
    for r in range(9):
        text.append(f"    variable Tank{r}.Cr(VI)\n")
    for r in range(10):
        text.append(f"    variable Tank{r}.Cr(VI).delta53Cr\n")
    text.append("    every 1 s\n")
    return "".join(text)


def check_model(lines: int) -> str:
    """The shape of bench/check_bench.cpp's large model."""
    out = ["TITLE", "    Generated model", "META", "    language 0.5", "    author Bench", "UNITS",
           "    concentration umol/kgw", "    temperature C", "ISOTOPES", "    ratio 53Cr/52Cr standard SRM979",
           "STANDARD", "    standard SRM979 0.113459 ratio 53Cr/52Cr", "PARAMETERS"]
    groups = (lines - 40) // 24
    out += [f"    k{g} = 0.001 * (1 + {g % 7})" for g in range(groups)]
    for g in range(groups):
        out += [f"RESERVOIR Tank{g}", "    volume 1000 L", "    temperature 15", "    Cr(VI) 20 umol/kgw",
                "    Cr(III) 1", "    delta53Cr 0.0", f"    parameter local = k{g} * 2", f"PROCESS Step{g}",
                "    type reduction", f"    from Tank{g}", f"    into Tank{g}", "    reactant Cr(VI)",
                "    product Cr(III)", "    extent 0.5", "    regime kinetic", f"FRACTIONATION Step{g}",
                "    isotope 53Cr/52Cr", "    epsilon -3.4", f"KINETICS Step{g}", "    rate first_order",
                f"    constant k{g}"]
    out += ["OUTPUT", "    every 10 d"]
    for g in range(groups):
        out += [f"    variable Tank{g}.Cr(VI)", f"    variable Tank{g}.delta53Cr"]
    out += ["MODEL Run", "    step 1 d", "    until time > 365 d"]
    return "\n".join(out) + "\n"


def peak_rss(args, folder) -> tuple:
    """Runs zrl once; answers its exit code and its peak resident size in MB."""
    proc = subprocess.Popen([ZRL] + args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024.0


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="zrl-peak-rss-") as folder:
        with open(os.path.join(folder, "long.zrl"), "w") as f:
            f.write(run_model())
        code, _ = peak_rss(["build", "long.zrl"], folder)
        if code != 0:
            sys.exit("build of the run model failed")
        code, mb = peak_rss(["run", "long.zrlir.json"], folder)
        size = os.path.getsize(os.path.join(folder, "long.results.json")) / 1e6
        print(f"run, 999,991 steps x 20 columns: exit {code}, peak RSS {mb:.0f} MB, results file {size:.0f} MB")

        text = check_model(1_000_000)
        with open(os.path.join(folder, "big.zrl"), "w") as f:
            f.write(text)
        code, mb = peak_rss(["check", "big.zrl"], folder)
        print(f"check, {text.count(chr(10)):,} lines ({len(text) / 1e6:.0f} MB): exit {code}, peak RSS {mb:.0f} MB")


if __name__ == "__main__":
    main()

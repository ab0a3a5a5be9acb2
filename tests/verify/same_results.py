"""Every build proves the same result: the game's --verify and the verifier built from the
same sources at -O0 and at -O3 -march=x86-64-v3 (fused multiply-add on the processor)
print the same JSON, byte for byte, for every recorded game and demo, all valid. The
second is left out, and said so, on a processor without x86-64-v3."""
import os
import subprocess
import sys

SOURCE_DIR = os.environ["SNOWHOLD_SOURCE_DIR"]
GAME, O0, O3V3 = sys.argv[1:4]
V3_FLAGS = {"avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "movbe", "xsave"}


def cpu_flags():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def main():
    files = [os.path.join(folder, name) for folder in ("tests/replays", "DATA/DEMOS")
             for name in sorted(os.listdir(os.path.join(SOURCE_DIR, folder))) if name.endswith(".replay")]
    programs = [GAME, O0]
    if V3_FLAGS <= cpu_flags():
        programs.append(O3V3)
    else:
        print("skipped: %s (this processor lacks %s)" % (O3V3, ", ".join(sorted(V3_FLAGS - cpu_flags()))))
    outputs = []
    for program in programs:
        args = [program] + (["--verify"] if program == GAME else []) + files
        run = subprocess.run(args, cwd=SOURCE_DIR, capture_output=True, text=True, timeout=600)
        lines = run.stdout.splitlines()
        print("%s: status %d, %d valid of %d" % (os.path.basename(program), run.returncode,
                                                 sum('"valid":true' in line for line in lines), len(files)))
        if run.returncode != 0 or len(lines) != len(files):
            print(run.stdout + run.stderr)
            return 1
        outputs.append(run.stdout)
    for program, output in zip(programs[1:], outputs[1:]):
        if output != outputs[0]:
            print("%s differs from the game:\n%s\n%s" % (program, outputs[0], output))
            return 1
    print("%d passed, 0 failed" % len(programs))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The Xcos palette in real diagrams, simulated headless by Scilab: every module's block on held
inputs agrees bit for bit with `blockhost run`; refused dialog values and block errors become
Scilab errors naming the block. All diagrams run in one Scilab process, under a time limit,
ended through the palette's exit function."""
import json
import math
import os
import subprocess

import pytest

SCILAB = os.environ.get("SFB_SCILAB", "scilab-cli")
XCOS_DIR = os.environ["SFB_XCOS_DIR"]
BLOCKHOST = os.environ["BLOCKHOST_PROGRAM"]
HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = 20

# Raw dialog values per module (the values the host's own tests run them with).
RAW_PARAMS = {
    "sfb_conv_flts": [], "sfb_conv_fltl": [], "sfb_conv_flta": [], "sfb_convsc_fltlf": [],
    "sfb_convertsc_fltsf": [], "sfb_convert_f32s": [], "sfb_mul_f16as": [],
    "sfb_sin_flta": [], "sfb_cos_flta": [], "sfb_tan_flta": [], "sfb_dcripple_f16ff": [],
    "sfb_pi_aw_f16": [8192, 49152, 2048, 24576, -16384],
    "sfb_pi_aw_flt": [-0.125, 1.25, 0.03125, 2.5, -3],
    "sfb_pid_aw_f16": [-4096, 49152, 2048, 24576, 24576, -16384],
    "sfb_beta_ip_f16": [0, 32768, 1024, 32767, -32768, 24576],
    "sfb_beta_ipd_f16": [0, 32768, 1024, 8192, 32767, -32768, 24576],
    "sfb_beta_ipd_flt": [0.25, 1.5, 0.125, 0.0625, 1, -1, 0.75],
    "sfb_dramp_f16": [-8192, 3277, 6554, 1638, 819],
    "sfb_dramp_flt": [0.5, 0.25, 0.375, 0.03125, 0.1],
    "sfb_flexramp_f16": [-16384, 1638, 24576, 2147484, 2147483647, 77],
    "sfb_flexramp_flt": [2.5, 0.05, -1.25, 0.001, 0.2, -5],
    "sfb_dflexramp_f16": [-16384, 3277, 24576, 4194304, -2097152, 2147484, 2147483647, 9],
    "sfb_dflexramp_flt": [3.0, 0.2, -2.0, 0.05, -0.025, 0.001, 1.0, 0],
    "sfb_flexsramp_flt": [0.0, 1.0, 10.0, 0.01, 1000.0, 60.0, 3],
    "sfb_iir3_f16": [26843546, 80530637, 80530637, 26843546, 644245094, -322122547, 53687091],
    "sfb_iir3_flt": [0.05, 0.15, 0.15, 0.05, 1.2, -0.6, 0.1],
    "sfb_track_a32af": [40000, 0.01, 0.5, 0.015625, 77],
    "sfb_angletrack_a32ff": [-20000, 0.8, 0.0273, 0.000977, 5],
    "sfb_bemf_ab_f16": [16384, 4096, 31130, 1638, 1500, -1638],
    "sfb_bemf_ab_flt": [0.5, 0.125, 0.95, 0.05, 0.045, 0.05],
    "sfb_bemf_dq_a32fff": [0.5, 0.125, 0.95, 0.05, 0.045, 0.05],
}

# The scale of a real value in each fixed-point format: raw = real * scale.
SCALES = {"Q1.15": 2.0**15, "Q17.15": 2.0**15, "Q1.31": 2.0**31, "Q3.29": 2.0**29, "angle Q17.15": 32768 / math.pi,
          "angle Q1.31": 2.0**31 / math.pi}

SCILAB_TYPES = {"int16": "int16", "int32": "int32", "boolean": "int8", "single": None, "double": None, "uint16": "uint16"}


def describe(module):
    out = subprocess.run([BLOCKHOST, "describe", module, "--json"], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def text(v):
    return repr(float(v)) if not float(v).is_integer() else str(int(v))


def held_inputs(described):
    """One held value per input port: integers by type and port, booleans 0, singles with a
    fraction (rounded once to single at the block's boundary, as blockhost rounds them)."""
    values = []
    for k, port in enumerate(described["inputs"]):
        kind = port["type"]
        if kind == "boolean":
            values.append(0)
        elif kind == "int16":
            values.append(3000 * (k + 1) - 700)
        elif kind == "int32":
            values.append(100000 * (k + 1) + 12345)
        else:
            values.append(0.375 * (k + 1) - 0.1)
    return values


def scilab_value(port, value):
    kind = SCILAB_TYPES[port["type"]]
    return f"{kind}({text(value)})" if kind else repr(float(value))


def raw_of_real(described, values):
    raw = []
    for p, v in zip(described["metadata"]["parameters"], values):
        r = v * SCALES.get(p["format"], 1.0)
        assert r == round(r) or p["format"] not in SCALES, (p, v)
        raw.append(r)
    return raw


class Case:
    def __init__(self, name, module, exprs, raw, inputs=None, expect_error=None, stdout=None, inherit=False):
        self.name, self.module, self.exprs, self.raw, self.inherit = name, module, exprs, raw, inherit
        self.described = describe(module)
        self.inputs = held_inputs(self.described) if inputs is None else inputs
        self.expect_error, self.stdout = expect_error, stdout

    @property
    def gui(self):
        return self.module.upper()


def defaults(module):
    """The dialog's starting values, read from the generated interface function."""
    with open(os.path.join(XCOS_DIR, "macros", module.upper() + ".sci")) as f:
        for line in f:
            if line.strip().startswith("info.defaults ="):
                inner = line.split("=", 1)[1].strip().rstrip(";").strip("[]")
                return [float(t.strip().strip('"')) for t in inner.split(";") if t.strip()]
    raise AssertionError("no defaults in the interface function of " + module)


def build_cases():
    cases = []
    for module, params in RAW_PARAMS.items():
        # Raw dialog values, warnings (not strict), clocked.
        cases.append(Case(f"{module} raw", module, [text(p) for p in params] + ["0", "0", "0"], params))
    for module in RAW_PARAMS:
        # The palette's own block as dragged in: its defaults in real units.
        case = Case(f"{module} defaults", module, [], None)
        case.raw = raw_of_real(case.described, defaults(module))
        cases.append(case)
    pi = ["0", "0.7", "0.01", "0.5", "-0.5"]
    cases += [
        Case("strict refusal of a value the block would round", "sfb_pi_aw_f16", pi + ["1", "1", "0"], None,
             expect_error="SFB_PI_AW_F16", stdout="propGain (p2): 0.7 would become 0.70001220703125"),
        Case("a raw value beyond the parameter's type refused under strict", "sfb_pi_aw_f16",
             ["0", "16384", "1024", "40000", "-16384", "0", "1", "0"], None, expect_error="SFB_PI_AW_F16",
             stdout="upperLimit (p4): 40000 would become 32767"),
        Case("a generator cannot inherit its activation", "sfb_flexramp_flt",
             ["0", "0.5", "0.5", "0.001", "0.01", "0", "1", "0", "1"], None, expect_error="SFB_FLEXRAMP_FLT",
             stdout="no activation to inherit"),
        Case("a boolean input other than 0 or 1 stops the run", "sfb_pi_aw_f16", [], None, inputs=[1000, 2],
             expect_error="SFB_PI_AW_F16: in2 (stopIntegFlag), step 1: expected"),
        Case("a single input beyond single's range stops a strict run", "sfb_dcripple_f16ff", ["1", "1", "0"], None,
             inputs=[24.0, 1e40, 0.5], expect_error="SFB_DCRIPPLE_F16FF: in2 (voltageAlpha), step 1: 1e+40 would become"),
    ]
    # A block inheriting its activation from held inputs clocked elsewhere steps as often.
    for module in ("sfb_pi_aw_f16", "sfb_iir3_flt", "sfb_sin_flta"):
        params = RAW_PARAMS[module]
        cases.append(Case(f"{module} inheriting its activation", module, [text(p) for p in params] + ["0", "0", "1"], params,
                          inherit=True))
    # Rounding in real units is told on the console, and the block runs.
    cases.append(Case("real-unit rounding told, block runs", "sfb_pi_aw_f16", pi + ["1", "0", "0"],
                      [0, 22938, 328, 16384, -16384], stdout="propGain (p2): 0.7 became 0.70001220703125"))
    return cases


def scilab_list(items):
    return "[" + "; ".join('"' + i.replace('"', '""').replace("'", "''") + '"' for i in items) + "]" if items else "[]"


@pytest.fixture(scope="module")
def simulated(tmp_path_factory):
    """Runs every case's diagram in one Scilab process and returns the cases, the output
    folder and Scilab's console text."""
    folder = tmp_path_factory.mktemp("xcos")
    cases = build_cases()
    script = [f'exec("{XCOS_DIR}/loader.sce", -1);', f'exec("{HERE}/sfb_test_diagram.sci", -1);']
    for i, case in enumerate(cases):
        inputs = [scilab_value(p, v) for p, v in zip(case.described["inputs"], case.inputs)]
        script.append(f'mprintf("case {i}\\n");')
        script.append(f'sfb_test_diagram("{case.gui}", {scilab_list(case.exprs)}, {scilab_list(inputs)}, {STEPS}, '
                      f'"{folder}/case{i}.csv", {"%t" if case.inherit else "%f"});')
    script.append("sfb_xcos_exit(0);")
    (folder / "run.sce").write_text("\n".join(script) + "\n")
    run = subprocess.run(["timeout", "600", SCILAB, "-nwni", "-nb", "-quit", "-f", str(folder / "run.sce")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    return cases, folder, run.stdout


def console_of(stdout, i):
    start = stdout.index(f"case {i}\n")
    end = stdout.find(f"case {i + 1}\n", start)
    return stdout[start:end if end >= 0 else len(stdout)]


def blockhost_rows(case, folder, i):
    args = [BLOCKHOST, "run", case.module, "--hex"]
    for p in case.raw:
        args += ["-p", text(p)]
    if case.described["inputs"]:
        path = folder / f"case{i}.in.csv"
        header = ",".join(f"in{k + 1}" for k in range(len(case.inputs)))
        path.write_text(header + "\n" + "".join(",".join(text(v) for v in case.inputs) + "\n" for _ in range(STEPS)))
        args += ["--in", str(path)]
    else:
        args += ["--steps", str(STEPS)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()[1:]
    return [[number(v) for v in line.split(",")] for line in out]


def number(field):
    """A field of `blockhost run --hex`: integers in decimal, singles as C99 hex floats."""
    return float.fromhex(field) if "x" in field else float(field)


def test_every_module_agrees_with_blockhost_bit_for_bit(simulated):
    cases, folder, stdout = simulated
    checked = set()
    for i, case in enumerate(cases):
        if case.expect_error:
            continue
        err = folder / f"case{i}.csv.err"
        assert not err.exists(), (case.name, err.read_text() if err.exists() else "", console_of(stdout, i))
        xcos = [[float(v) for v in line.split(",")] for line in (folder / f"case{i}.csv").read_text().split()]
        expected = blockhost_rows(case, folder, i)
        assert len(xcos) == STEPS, case.name
        assert xcos == expected, case.name
        checked.add(case.module)
    assert checked == set(RAW_PARAMS)


def test_refusals_and_block_errors_are_scilab_errors_naming_the_block(simulated):
    cases, folder, stdout = simulated
    for i, case in enumerate(cases):
        if case.expect_error:
            err = folder / f"case{i}.csv.err"
            assert err.exists(), case.name
            assert case.expect_error in err.read_text(), (case.name, err.read_text())
        if case.stdout:
            assert case.stdout in console_of(stdout, i), (case.name, console_of(stdout, i))

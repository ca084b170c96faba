#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/<target>/) and the regression inputs of the defects
the fuzz targets guard (tests/fuzz/regressions/<target>/) in the byte layout the targets read
(see fuzz/byte_source.cpp and each target's header comment). Run from the repository root
after a change of that layout; the files it writes are committed."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The built modules in the build's order (modules/CMakeLists.txt) with their parameter counts.
MODULES = [("sfb_conv_flts", 0), ("sfb_conv_fltl", 0), ("sfb_conv_flta", 0), ("sfb_convsc_fltlf", 0),
           ("sfb_convertsc_fltsf", 0), ("sfb_convert_f32s", 0), ("sfb_mul_f16as", 0), ("sfb_sin_flta", 0),
           ("sfb_cos_flta", 0), ("sfb_tan_flta", 0), ("sfb_dcripple_f16ff", 0), ("sfb_pi_aw_f16", 5),
           ("sfb_pi_aw_flt", 5)]
INDEX = {name: i for i, (name, _) in enumerate(MODULES)}

TELLING = [0.0, "-0", 1.0, -1.0, 0.5, -0.5, 32767.0, -32768.0, 32768.0, 65535.0, 2147483647.0, -2147483648.0,
           2147483648.0, 8480229.0, 1e300, -1e300, "nan", "inf", "-inf", "tiny", 104.9, 3.5e38, -3.5e38]


def value(v):
    """ByteSource::value(): a telling value by index, an int16, or any double's bits."""
    if v in TELLING and not (isinstance(v, float) and v == 0.0 and str(v).startswith("-")):
        return bytes([TELLING.index(v)])
    if isinstance(v, int) and -32768 <= v <= 32767:
        return bytes([100]) + struct.pack("<h", v)
    return bytes([240]) + struct.pack("<d", float(v))


def scalar(v):
    return bytes([0]) + value(v)


CLASSES = ["double", "double2", "single", "int32", "logical", "char", "object"]


def array(cls, rows, cols, values=(), sparse=False, imaginary=False, imag_values=()):
    """ByteSource::array() for anything but a real double scalar."""
    out = bytes([200, CLASSES.index(cls), rows, cols])
    vals = list(values) + [0] * (rows * cols - len(values))
    for v in vals:
        out += value(v)
    out += bytes([(1 if sparse else 0) | (2 if imaginary else 0)])
    if imaginary:
        ivals = list(imag_values) + [0] * (rows * cols - len(imag_values))
        for v in ivals:
            out += value(v)
    return out


EMPTY = array("double", 0, 0)

# --- module_entry -------------------------------------------------------------------------

CODES = [101, 102, 104, 107, 111, 117, 101, 102, 104, 107, 111, 117, 103, 108, 112, 113, 114, 115, 116, 118, 120,
         121, 122, 123, 126, 127, 128, 131, 132, 133, 142, 144, 145, 149, 150, 0, 100, 104.9, -104]


def call(code):
    return bytes([2, CODES.index(code)])


INIT, RUN, LIFECYCLE = bytes([0]), bytes([9]), bytes([14])


def steps(n):
    return bytes([15, n - 1])


def sample(port, raw):
    return bytes([10, port]) + raw.ljust(8, b"\0")


def malformed(nrhs, form, code=None):
    """A method call: nrhs arguments; form bit 0 a null code, 1 no SimStruct, 2 no result list,
    3 no argument list; the code array (a double scalar 104 unless given)."""
    if form & 1:
        return bytes([8, nrhs, form])
    return bytes([8, nrhs, form]) + (code if code is not None else scalar(104))


def entry(module, params, ops, mode=0, answers=0, edit=b"\0", name=0, count=0):
    header = bytes([INDEX[module], mode, answers]) + edit + bytes([name, count])
    return header + b"".join(scalar(p) for p in params) + b"".join(ops)


PI_F16 = [0, 16384, 3277, 16384, -16384]
PI_FLT = [0, 0.5, 0.125, 1.0, -1.0]


def default_params(module):
    n = dict(MODULES)[module]
    return {"sfb_pi_aw_f16": PI_F16, "sfb_pi_aw_flt": PI_FLT}.get(module, [0] * n)


def full_run(module):
    return entry(module, default_params(module),
                 [INIT, LIFECYCLE, sample(0, struct.pack("<h", 1000)), sample(1, b"\1"), steps(4), call(107)])


ENTRY_SEEDS = {f"run_{name}": full_run(name) for name, _ in MODULES}
ENTRY_SEEDS.update({
    "pi_step_by_step_with_reinit": entry("sfb_pi_aw_f16", PI_F16, [INIT, call(111), call(101), RUN, call(117), call(102),
                                                                  sample(0, struct.pack("<h", 30000)), steps(5),
                                                                  call(102), steps(2), call(118), call(107)]),
    "pi_code_generation_run": entry("sfb_pi_aw_flt", PI_FLT, [INIT, LIFECYCLE, steps(2), call(107)],
                                    mode=5, answers=0x01),
    "pi_accelerator_run": entry("sfb_pi_aw_f16", PI_F16, [INIT, LIFECYCLE, steps(2), call(107)], mode=6),
    "pi_environment_query_raises": entry("sfb_pi_aw_flt", PI_FLT, [INIT, LIFECYCLE, steps(1), call(107)],
                                         mode=5, answers=0x06),
    "pi_checksum_changed": entry("sfb_pi_aw_f16", PI_F16, [INIT, LIFECYCLE, steps(1)], answers=0x20),
    "pi_sizes_call_only": entry("sfb_pi_aw_f16", PI_F16, [INIT, LIFECYCLE, steps(1), call(107)], mode=4),
    "pi_parameter_count_short": entry("sfb_pi_aw_f16", PI_F16[:4], [INIT, LIFECYCLE, steps(1)], count=2),
    "pi_named_as_another_block": entry("sfb_pi_aw_f16", PI_F16, [INIT, LIFECYCLE, steps(1)], name=0xFF),
    "every_method_code": entry("sfb_pi_aw_flt", PI_FLT, [INIT] + [call(c) for c in CODES[12:]]),
    "signal_block_state_codes": entry("sfb_sin_flta", [], [INIT, call(101), RUN, call(102), call(117), call(118),
                                                           steps(1)]),
    "command_line_query_in_a_run": entry("sfb_pi_aw_f16", PI_F16, [INIT, bytes([13, 1, 5]) +
                                         bytes([0]) + EMPTY + bytes([0]) + EMPTY + bytes([0]) + EMPTY +
                                         bytes([0]) + scalar(0) + bytes([0]) + scalar(1), LIFECYCLE, steps(1)]),
})

ENTRY_REGRESSIONS = {
    # A bus definition lacking the element the block expects, its fingerprint recorded again.
    "pi_bus_without_limit_flag": entry("sfb_pi_aw_f16", PI_F16, [INIT, LIFECYCLE, steps(1), call(107)],
                                       edit=bytes([0x84, 26, 6])),
    # Method calls without a usable code: too few arguments, none at all, null, empty, text, sparse.
    "method_code_missing_or_malformed": entry("sfb_pi_aw_f16", PI_F16, [
        INIT, LIFECYCLE,
        malformed(3, 0, scalar(104)), malformed(4, 8), malformed(4, 1), malformed(4, 0, EMPTY),
        malformed(4, 0, array("char", 1, 3, [49, 48, 52])), malformed(4, 0, array("double", 1, 1, [104], sparse=True)),
        malformed(4, 2, scalar(104)), malformed(4, 4, scalar(104)), call(107)]),
    # Calls out of the host's order.
    "steps_outside_a_started_run": entry("sfb_pi_aw_flt", PI_FLT, [
        INIT, call(104), call(102), call(117), RUN, call(104), call(102), call(117), call(117), call(102), call(107),
        call(104), call(102), call(107)]),
    "signal_step_before_storage": entry("sfb_mul_f16as", [], [INIT, call(101), call(104), RUN, call(104)]),
}

# --- initialization_call ------------------------------------------------------------------


def init_call(module, nlhs, args, name=0):
    out = bytes([INDEX[module], name, nlhs, len(args)])
    for a in args:
        out += bytes([0xFF]) if a is None else bytes([0]) + a
    return out


INIT_SEEDS = {
    "query": init_call("sfb_sin_flta", 1, [EMPTY, EMPTY, EMPTY, scalar(0)]),
    "query_with_parameters": init_call("sfb_pi_aw_f16", 1, [EMPTY, EMPTY, EMPTY, scalar(0)] + [scalar(p) for p in PI_F16]),
    "three_arguments": init_call("sfb_sin_flta", 0, [EMPTY, EMPTY, EMPTY]),
    "two_results": init_call("sfb_cos_flta", 2, [EMPTY, EMPTY, EMPTY, scalar(0)]),
    "flag_text": init_call("sfb_tan_flta", 1, [EMPTY, EMPTY, EMPTY, array("char", 1, 1, [48])]),
    "flag_complex": init_call("sfb_conv_flts", 1, [EMPTY, EMPTY, EMPTY, array("double", 1, 1, [0], imaginary=True)]),
    "flag_row": init_call("sfb_conv_fltl", 1, [EMPTY, EMPTY, EMPTY, array("double", 1, 2)]),
    "flag_half": init_call("sfb_conv_flta", 1, [EMPTY, EMPTY, EMPTY, scalar(0.5)]),
    "flag_three": init_call("sfb_mul_f16as", 1, [EMPTY, EMPTY, EMPTY, scalar(3)]),
    "hand_over": init_call("sfb_pi_aw_flt", 0, [EMPTY, array("double", 3, 1, [0, 0, 8480229.0]), EMPTY, scalar(0)]),
    "hand_over_of_another_block": init_call("sfb_pi_aw_flt", 0, [EMPTY, array("double", 3, 1, [0, 0, 8480229.0]),
                                                                EMPTY, scalar(0)], name=0xFF),
    "null_arguments": init_call("sfb_dcripple_f16ff", 1, [None, None, None, None]),
}

INIT_REGRESSIONS = {
    # Sparse states whose packed nonzeros read like a hand-over, or hold fewer than three.
    "sparse_state_reads_like_a_hand_over": init_call("sfb_sin_flta", 1, [
        EMPTY, array("double", 3, 2, [0, 0, 0, 1, 2, 8480229.0], sparse=True), EMPTY, scalar(0)]),
    "sparse_state_without_nonzeros": init_call("sfb_sin_flta", 1, [
        EMPTY, array("double", 3, 1, sparse=True), EMPTY, scalar(0)]),
}

# --- blockhost_input ----------------------------------------------------------------------

with open(os.path.join(ROOT, "buses", "state_buses.json"), "rb") as f:
    SHIPPED_BUSES = f.read()

TYPE_IDS = {"double": 0, "single": 1, "int8": 2, "uint8": 3, "int16": 4, "uint16": 5, "int32": 6, "uint32": 7,
            "boolean": 8}


def csv(types, text):
    return bytes([1, len(types) - 1] + [TYPE_IDS[t] for t in types]) + text


BLOCKHOST_SEEDS = {
    "value_decimal": b"\0" + b"-20000",
    "value_hex_float": b"\0" + b"-0x1.8p-1",
    "value_nan": b"\0" + b"nan",
    "value_real": b"\0" + b"2.5e-3",
    "csv_pi_inputs": csv(["int16", "boolean"], b"in1,in2\n1000,0\n-32768,1\n32767,0\n"),
    "csv_every_type": csv(["double", "single", "int8", "uint8", "int16", "uint16"],
                          b"in1,in2,in3,in4,in5,in6\r\n0.1,nan,-128,255,-1,65535\r\n"),
    "csv_quoted_fields": csv(["single", "int32"], b"in1,in2\n\"0x1p-3\",\"-7\"\n"),
    "csv_header_only": csv(["uint32"], b"in1\n"),
    "bus_definitions_shipped": b"\2" + SHIPPED_BUSES,
    "bus_definitions_nested": b"\2" + b'{"buses": [{"name": "IN_T", "elements": [{"name": "a", "type": "int16", '
                                      b'"dims": 3}]}, {"name": "OUT_T", "elements": [{"name": "x", "type": '
                                      b'"IN_T"}, {"name": "y", "type": "single"}]}]}',
}

BLOCKHOST_REGRESSIONS = {
    # Arrays of arrays whose bytes no 32-bit size can hold: the host refuses to lay them out.
    "bus_too_large_to_lay_out": b"\2" + b'{"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "double", '
                                        b'"dims": 65535}]}, {"name": "B_T", "elements": [{"name": "y", "type": '
                                        b'"A_T", "dims": 65535}]}]}',
    # A number no double holds is a malformed file like any other.
    "bus_number_no_double_holds": b"\2" + b'{"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16", '
                                          b'"dims": 709E1181}]}]}',
}


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write(os.path.join(ROOT, "fuzz", "corpus", "module_entry"), ENTRY_SEEDS)
write(os.path.join(ROOT, "tests", "fuzz", "regressions", "module_entry"), ENTRY_REGRESSIONS)
write(os.path.join(ROOT, "fuzz", "corpus", "initialization_call"), INIT_SEEDS)
write(os.path.join(ROOT, "tests", "fuzz", "regressions", "initialization_call"), INIT_REGRESSIONS)
write(os.path.join(ROOT, "fuzz", "corpus", "blockhost_input"), BLOCKHOST_SEEDS)
write(os.path.join(ROOT, "tests", "fuzz", "regressions", "blockhost_input"), BLOCKHOST_REGRESSIONS)

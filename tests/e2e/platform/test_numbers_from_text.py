"""Numbers read from outside text by the text utility `string_to_number` (in-process)."""
import math
import os
import sys

import pytest

PLATFORM = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))), "platform")
if PLATFORM not in sys.path:
    sys.path.insert(0, PLATFORM)

import functions  # noqa: E402

TOP = "17976931348623157" + "0" * 292          # the largest double, as a whole number


@pytest.mark.parametrize("text, want", [
    # No finite double holds these: each is no number, whatever its spelling.
    ("9" * 5000, 0),                            # past the interpreter's digit limit
    ("-" + "9" * 5000, 0),
    ("7" * 310, 0),
    ("17976931348623159" + "0" * 292, 0),       # rounds past the largest double
    ("1e400", 0), ("-1e400", 0), ("inf", 0), ("-inf", 0), ("nan", 0), ("infinity", 0),
    ("0x10", 0), ("1_0", 0),
    # Numbers: whole ones stay whole, however long, so long as a double holds them.
    ("12", 12), ("12.5", 12.5), ("-0", 0), ("+7", 7), (" 3 ", 3),
    ("0" * 5000 + "42", 42),                    # leading zeros do not count
    (TOP, int(TOP)), ("-" + TOP, -int(TOP)),
    ("1" + "0" * 300, 10 ** 300),
    ("1e-400", 0.0), ("1.5e308", 1.5e308),
], ids=lambda v: "%s..(%d)" % (v[:12], len(v)) if isinstance(v, str) and len(v) > 16 else None)
def test_a_number_no_finite_double_holds_reads_as_no_number(text, want):
    got = functions.string_to_number(text)
    assert got == want and type(got) is type(want), (text[:30], got)
    assert math.isfinite(float(got))            # what the listener and the sounds do with it

"""Screens hand over to the next screen without growing the call stack."""
import json


def test_thousand_handovers_keep_the_stack_flat_and_the_order(workdir, host):
    r = host("""
        import inspect, json, quorland as q
        depths, seen = [], []
        def lobby(n):
            depths.append(len(inspect.stack()))
            seen.append(n)
            if n == 1000:
                return "done"
            # Hand over from inside nested frames, as a screen opened from a menu callback would;
            # an ordinary `except Exception` on the way must not swallow it.
            def callback():
                try:
                    q._hand_over(lobby, n + 1)
                except Exception:
                    seen.append("swallowed")
            callback()
            seen.append("fell through")
        q._run_screens(lobby, 0)
        print(json.dumps({"min": min(depths), "max": max(depths), "n": len(seen),
                          "bad": [s for s in seen if isinstance(s, str)]}))
    """)
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout.strip().splitlines()[-1])
    assert out["min"] == out["max"]
    assert out["n"] == 1001 and out["bad"] == []


def test_handover_by_name_uses_the_name_in_force_and_failures_pass_through(workdir, host):
    r = host("""
        import quorland as q
        calls = []
        q.anamenu = lambda: calls.append("menu")
        def start():
            q._hand_over("anamenu")
        q._run_screens(start)
        print(calls)
        def broken():
            raise KeyError("inner")
        try:
            q._run_screens(broken)
        except KeyError as e:
            print("passed", e)
    """)
    assert r.returncode == 0, r.stderr
    assert "['menu']" in r.stdout and "passed 'inner'" in r.stdout

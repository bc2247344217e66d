#!/usr/bin/env python3
"""An outside check of the springs' settling times.

Integrates m x'' + c x' + k x = 0 from x = 1 at rest with fourth-order
Runge-Kutta steps and finds the last time at which the motion's envelope is
at or above 0.001, the time after which it stays below. The envelope is the
part of the motion that the settling rule follows:

- under-damped: the swing's amplitude, sqrt(x^2 + ((v + z w x) / w_d)^2),
  relative to its amplitude at the start;
- critically damped: |x| itself;
- over-damped: the size of the slow mode in (x, v), the part that is left
  once the fast one has died away.

The output (one line per spring: stiffness damping mass milliseconds) is
recorded once in src/qel_core/frame/transitions/testdata/spring_settling.txt,
which the timing tests read. Run: python3 scripts/spring-settling-check.py
"""

import math

SPRINGS = [
    (100.0, 20.0, 1.0),
    (100.0, 10.0, 1.0),
    (100.0, 40.0, 1.0),
    (170.0, 26.0, 1.0),
    (100.0, 20.01, 1.0),
    (100.0, 20.03, 1.0),
    # The collapsible's default reveal spring, (2 pi / 0.18)^2 critically
    # damped, and the tab indicator's spring (response 0.28 s, damping
    # fraction 0.85), as the components hold them in 32-bit floats.
    (1218.4697, 69.81317, 1.0),
    (503.5512, 38.1479, 1.0),
]

THRESHOLD = 0.001
STEP = 1e-5  # seconds
CRITICAL_BAND = 0.001


def envelope_fn(k, c, m):
    w = math.sqrt(k / m)
    z = c / (2 * math.sqrt(k * m))
    if abs(z - 1) < CRITICAL_BAND:
        return lambda x, v: abs(x)
    if z < 1:
        wd = w * math.sqrt(1 - z * z)
        start = math.hypot(1.0, z * w / wd)
        return lambda x, v: math.hypot(x, (v + z * w * x) / wd) / start
    s = math.sqrt(z * z - 1)
    slow, fast = -w * (z - s), -w * (z + s)
    # (x, v) = a (1, slow) + b (1, fast): the slow mode's part is a.
    return lambda x, v: abs((v - fast * x) / (slow - fast))


def settle_ms(k, c, m):
    env = envelope_fn(k, c, m)

    def acc(x, v):
        return -(c * v + k * x) / m

    x, v, t, last = 1.0, 0.0, 0.0, 0.0
    h = STEP
    quiet = 0.0
    while quiet < 1.0:  # a second below the threshold ends the run
        k1x, k1v = v, acc(x, v)
        k2x, k2v = v + h / 2 * k1v, acc(x + h / 2 * k1x, v + h / 2 * k1v)
        k3x, k3v = v + h / 2 * k2v, acc(x + h / 2 * k2x, v + h / 2 * k2v)
        k4x, k4v = v + h * k3v, acc(x + h * k3x, v + h * k3v)
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x)
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)
        t += h
        if env(x, v) >= THRESHOLD:
            last = t
            quiet = 0.0
        else:
            quiet += h
    return last * 1000.0


def main():
    for k, c, m in SPRINGS:
        print(f"{k:.9g} {c:.9g} {m:.9g} {settle_ms(k, c, m):.2f}")


if __name__ == "__main__":
    main()

"""The machine the PMSM examples control: a surface-mounted permanent-magnet synchronous machine in
the rotating d-q frame behind an average inverter, and its shaft.

One model for one machine (parameters as numbers, state as floats) and for many side by side
(any parameter an array, or `count` machines: state as arrays, one element per machine), so
the single-scenario loops and the batched one integrate the same equations.
"""
import math

import numpy as np

# Per-unit bases: a Q1.15 current of 1.0 is I_BASE amperes, a Q1.15 voltage of 1.0 is V_BASE volts.
I_BASE = 10.0
V_BASE = 16.0

# The machine the controllers are designed for.
R = 0.5  # stator resistance, ohm
LD = 0.8e-3  # d inductance, H
LQ = 1.0e-3  # q inductance, H
PSI = 0.01  # permanent-magnet flux linkage, V s
POLES = 4  # pole pairs
INERTIA = 2e-5  # kg m^2
FRICTION = 1e-5  # viscous friction, N m s


class Machine:
    """Surface-mounted PMSM in the rotating d-q frame, integrated with forward Euler at the control
    period: d id/dt = (vd - R id + w Lq iq) / Ld, d iq/dt = (vq - R iq - w Ld id - w psi) / Lq.

    Each parameter a number or an array (one machine per element); `count` sets the number of
    machines when every parameter is a number. With numbers alone the state is floats."""

    def __init__(self, r=R, ld=LD, lq=LQ, psi=PSI, ts=50e-6, count=None):
        self.r, self.ld, self.lq, self.psi, self.ts = r, ld, lq, psi, ts
        shape = np.broadcast(r, ld, lq, psi, np.empty(() if count is None else count)).shape
        self._many = bool(shape)
        self.id = self._zeros(shape)
        self.iq = self._zeros(shape)
        self.theta = self._zeros(shape)  # electrical angle, rad

    def _zeros(self, shape):
        return np.zeros(shape) if self._many else 0.0

    def step(self, v_alpha, v_beta, w):
        c, s = cos(self.theta), sin(self.theta)
        vd = v_alpha * c + v_beta * s
        vq = -v_alpha * s + v_beta * c
        did = (vd - self.r * self.id + w * self.lq * self.iq) / self.ld
        diq = (vq - self.r * self.iq - w * self.ld * self.id - w * self.psi) / self.lq
        self.id = self.id + did * self.ts
        self.iq = self.iq + diq * self.ts
        self.theta = (np.fmod if self._many else math.fmod)(self.theta + w * self.ts, 2 * math.pi)


class Drive(Machine):
    """The machine with its shaft: J dwm/dt = 1.5 p psi iq - B wm - T_load, we = p wm."""

    def __init__(self, poles=POLES, inertia=INERTIA, friction=FRICTION, count=None, **kw):
        shape = np.broadcast(inertia, friction, np.empty(() if count is None else count)).shape
        super().__init__(count=shape[0] if shape else None, **kw)
        self.poles, self.inertia, self.friction = poles, inertia, friction
        self.w = self._zeros(np.shape(self.id))  # electrical speed, rad/s

    def turn(self, v_alpha, v_beta, load):
        self.step(v_alpha, v_beta, self.w)
        torque = 1.5 * self.poles * self.psi * self.iq
        wm = self.w / self.poles
        self.w = self.w + (torque - self.friction * wm - load) / self.inertia * self.ts * self.poles


def cos(angle):
    """numpy's cosine, for one machine too (as a float): it may differ from the math module's in
    the last bit, and one machine alone then gives the same numbers as in a batch."""
    return np.cos(angle) if np.ndim(angle) else float(np.cos(angle))


def sin(angle):
    """numpy's sine, as cos."""
    return np.sin(angle) if np.ndim(angle) else float(np.sin(angle))


def wrap(angle):
    """An angle within a turn either way (as Machine keeps it) into [-pi, pi], as the angle blocks
    take it: math.remainder for one machine, the same numbers for many (theta -+ 2 pi is exact
    for the angles it applies to)."""
    if np.ndim(angle) == 0:
        return math.remainder(angle, 2 * math.pi)
    return np.where(angle > math.pi, angle - 2 * math.pi, np.where(angle < -math.pi, angle + 2 * math.pi, angle))

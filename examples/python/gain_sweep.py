"""The speed loop's PI gains, 10 x 10, on Dask: python3 gain_sweep.py [tcp://scheduler:8786]"""
import sys
import numpy as np
import sfblocks
from pmsm_speed_sweep import KI, KP, speed_loop

if __name__ == "__main__":
    gains = sfblocks.grid(kp=KP * np.geomspace(0.5, 2, 10), ki=KI * np.geomspace(0.3, 3, 10))
    table = sfblocks.sweep(speed_loop, gains, client=sys.argv[1] if len(sys.argv) > 1 else None)
    print(table.sort_values("settling_time").head().to_string())

## -*- texinfo -*-
## @deftypefn  {} {@var{log} =} pmsm_current_loop ()
## @deftypefnx {} {@var{log} =} pmsm_current_loop (@var{name}, @var{value}, @dots{})
## Current loop of a permanent-magnet synchronous machine, closed around the block set's modules.
##
## Two @code{sfb_pi_aw_f16} blocks (d and q current, Q1.15 per unit), @code{sfb_sin_flta} and
## @code{sfb_cos_flta} giving the rotor angle to an inverse Park transform written here in
## single precision, @code{sfb_dcripple_f16ff} turning the alpha-beta voltage commands into duty
## references against a rippling DC bus, and a d-q machine model (forward Euler at the control
## period).  The q current request steps at @code{t_step}.  Prints the settling time (5 % band)
## and overshoot of the q current; with @code{"png", FILE} writes a plot of requested and
## measured currents and of the PI integrator states (gnuplot toolkit).  The blocks are opened
## with @code{"real", true}: gains, limits, currents and voltages per unit, angles in radians.
##
## Options: @code{horizon} (s, 0.02), @code{t_step} (s, 0.005), @code{iq_request} (A, 5),
## @code{ramp} (false: constant speed; true: ramped from standstill), @code{png} (no plot).
##
## @example
## addpath ("build/octave-blocks"); addpath ("examples/octave");
## log = pmsm_current_loop ("png", "loop.png");
## @end example
## @end deftypefn
function log = pmsm_current_loop (varargin)
  opt = struct ("horizon", 0.02, "t_step", 0.005, "iq_request", 5, "ramp", false, "png", "");
  for k = 1:2:numel (varargin)
    opt.(varargin{k}) = varargin{k + 1};
  endfor
  I_BASE = 10; V_BASE = 16;                      # per-unit bases
  R = 0.5; Ld = 0.8e-3; Lq = 1.0e-3; psi = 0.01; # machine
  ts = 50e-6; speed = 2 * pi * 100;              # control period, electrical speed (rad/s)
  udc = 24; ripple = 1.5; ripple_hz = 300; limit = 0.8; bandwidth = 500;

  # The blocks take and give real numbers (real units): the PI controllers per-unit currents and
  # voltages, the angle blocks radians, the ripple elimination volts and per-unit duties; the
  # block set converts them to its raw values bit-exactly.  Measured currents and angles fall
  # between the controllers' fixed-point steps: their rounding is the controller's resolution,
  # so the value-change warnings are not shown here.
  warning ("off", "sfblocks:valueChanged", "local");
  pi_params = @(L) {"initValue", 0, "propGain", 2*pi*bandwidth*L*I_BASE/V_BASE, ...
                    "integGain", 2*pi*bandwidth*R*ts*I_BASE/V_BASE, "upperLimit", limit, "lowerLimit", -limit, ...
                    "real", true};
  pd = pi_params (Ld); pq = pi_params (Lq);
  pi_d = sfb_open ("sfb_pi_aw_f16", pd{:});
  pi_q = sfb_open ("sfb_pi_aw_f16", pq{:});
  sine = sfb_open ("sfb_sin_flta", "real", true);
  cosine = sfb_open ("sfb_cos_flta", "real", true);
  elim = sfb_open ("sfb_dcripple_f16ff", "real", true);
  cleanup = onCleanup (@() close_quietly ({pi_d, pi_q, sine, cosine, elim}));

  n = round (opt.horizon / ts);
  log = struct ("t", zeros (n, 1), "iq_ref", zeros (n, 1), "id", zeros (n, 1), "iq", zeros (n, 1), ...
                "uq", zeros (n, 1), "integ_d", zeros (n, 1), "integ_q", zeros (n, 1), ...
                "limit", limit, "t_step", opt.t_step);
  id = 0; iq = 0; theta = 0;
  for k = 1:n
    t = (k - 1) * ts;
    w = speed;
    if opt.ramp
      w = speed * min (1, t / opt.horizon);
    endif
    iq_ref = opt.iq_request * (t >= opt.t_step);
    err_d = (0 - id) / I_BASE;                   # current errors per unit
    err_q = (iq_ref - iq) / I_BASE;
    angle = theta - 2 * pi * round (theta / (2 * pi));  # rad, within one turn
    ud = sfb_step (pi_d, err_d, false);          # voltage commands per unit
    uq = sfb_step (pi_q, err_q, false);
    s = sfb_step (sine, angle);
    c = sfb_step (cosine, angle);
    vd = single (ud * V_BASE); vq = single (uq * V_BASE);
    v_alpha = vd * single (c) - vq * single (s); # inverse Park, in volts, single precision
    v_beta = vd * single (s) + vq * single (c);
    bus = udc + ripple * sin (2 * pi * ripple_hz * t);
    [da, db] = sfb_step (elim, bus, v_alpha, v_beta);
    va = da * bus / sqrt (3);                    # average inverter: a duty of 1 gives bus / sqrt (3)
    vb = db * bus / sqrt (3);
    cth = cos (theta); sth = sin (theta);
    vdm = va * cth + vb * sth; vqm = -va * sth + vb * cth;
    did = (vdm - R * id + w * Lq * iq) / Ld;
    diq = (vqm - R * iq - w * Ld * id - w * psi) / Lq;
    id += did * ts; iq += diq * ts;
    theta = mod (theta + w * ts, 2 * pi);
    sd = sfb_state (pi_d); sq = sfb_state (pi_q);
    log.t(k) = t; log.iq_ref(k) = iq_ref; log.id(k) = id; log.iq(k) = iq;
    log.uq(k) = uq;
    log.integ_d(k) = sd.integState; log.integ_q(k) = sq.integState;
  endfor
  [log.settling, log.overshoot] = step_response (log);
  printf ("q current step 0 -> %g A: settling time (5 %%) %.3f ms, overshoot %.2f %%\n", ...
          opt.iq_request, log.settling * 1e3, log.overshoot);
  if ! isempty (opt.png)
    plot_loop (log, opt.png);
    printf ("plot: %s\n", make_absolute_filename (opt.png));
  endif
endfunction

## Closes the blocks; the totals of rounded values they tell at closing are not shown either.
function close_quietly (blocks)
  warning ("off", "sfblocks:valueChanged", "local");
  cellfun (@sfb_close, blocks);
endfunction

function [settling, overshoot] = step_response (log)
  after = log.t >= log.t_step;
  t = log.t(after); iq = log.iq(after); ref = log.iq_ref(after);
  outside = find (abs (iq - ref) > 0.05 * abs (ref(end)));
  if isempty (outside)
    settling = 0;
  elseif outside(end) < numel (t)
    settling = t(outside(end) + 1) - log.t_step;
  else
    settling = Inf;
  endif
  overshoot = max (0, (max (iq) - ref(end)) / ref(end) * 100);
endfunction

function plot_loop (log, file)
  # Off-screen, with gnuplot's own PNG terminal (no display, no Ghostscript).
  warning ("off", "Octave:gnuplot-graphics");
  warning ("off", "Octave:print:nogs", "local");
  graphics_toolkit ("gnuplot");
  f = figure ("visible", "off");
  ms = log.t * 1e3;
  subplot (2, 1, 1);
  plot (ms, log.iq_ref, "k--", ms, log.iq, ms, log.id);
  ylabel ("current (A)"); legend ("iq requested", "iq measured", "id measured", "location", "southeast");
  grid on;
  subplot (2, 1, 2);
  plot (ms, log.integ_d, ms, log.integ_q, ms, log.uq, ...
        ms, log.limit * ones (size (ms)), "k:", ms, -log.limit * ones (size (ms)), "k:");
  ylabel ("per unit"); xlabel ("time (ms)");
  legend ("PI d integrator", "PI q integrator", "PI q output", "location", "southeast");
  grid on;
  print (f, file, "-dpngcairo");
  close (f);
endfunction

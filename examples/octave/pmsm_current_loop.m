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
## measured currents and of the PI integrator states (gnuplot toolkit).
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

  pi_params = @(L) {0, round(2*pi*bandwidth*L*I_BASE/V_BASE*32768), ...
                    round(2*pi*bandwidth*R*ts*I_BASE/V_BASE*32768), q15(limit), q15(-limit)};
  pd = pi_params (Ld); pq = pi_params (Lq);
  pi_d = sfb_open ("sfb_pi_aw_f16", pd{:});
  pi_q = sfb_open ("sfb_pi_aw_f16", pq{:});
  sine = sfb_open ("sfb_sin_flta");
  cosine = sfb_open ("sfb_cos_flta");
  elim = sfb_open ("sfb_dcripple_f16ff");
  cleanup = onCleanup (@() cellfun (@sfb_close, {pi_d, pi_q, sine, cosine, elim}));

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
    err_d = max (-32768, min (32767, q15 (0) - q15 (id / I_BASE)));
    err_q = max (-32768, min (32767, q15 (iq_ref / I_BASE) - q15 (iq / I_BASE)));
    angle = mod (round (theta / pi * 32768), 65536);
    angle -= 65536 * (angle >= 32768);           # A32, one turn
    ud = sfb_step (pi_d, err_d, false);
    uq = sfb_step (pi_q, err_q, false);
    s = sfb_step (sine, angle);
    c = sfb_step (cosine, angle);
    vd = single (double (ud) / 32768 * V_BASE); vq = single (double (uq) / 32768 * V_BASE);
    v_alpha = vd * c - vq * s;                   # inverse Park, single precision
    v_beta = vd * s + vq * c;
    bus = udc + ripple * sin (2 * pi * ripple_hz * t);
    [da, db] = sfb_step (elim, single (bus), v_alpha, v_beta);
    va = double (da) / 32768 * bus / sqrt (3);   # average inverter
    vb = double (db) / 32768 * bus / sqrt (3);
    cth = cos (theta); sth = sin (theta);
    vdm = va * cth + vb * sth; vqm = -va * sth + vb * cth;
    did = (vdm - R * id + w * Lq * iq) / Ld;
    diq = (vqm - R * iq - w * Ld * id - w * psi) / Lq;
    id += did * ts; iq += diq * ts;
    theta = mod (theta + w * ts, 2 * pi);
    sd = sfb_state (pi_d); sq = sfb_state (pi_q);
    log.t(k) = t; log.iq_ref(k) = iq_ref; log.id(k) = id; log.iq(k) = iq;
    log.uq(k) = double (uq) / 32768;
    log.integ_d(k) = double (sd.integState) / 2^31; log.integ_q(k) = double (sq.integState) / 2^31;
  endfor
  [log.settling, log.overshoot] = step_response (log);
  printf ("q current step 0 -> %g A: settling time (5 %%) %.3f ms, overshoot %.2f %%\n", ...
          opt.iq_request, log.settling * 1e3, log.overshoot);
  if ! isempty (opt.png)
    plot_loop (log, opt.png);
    printf ("plot: %s\n", make_absolute_filename (opt.png));
  endif
endfunction

function q = q15 (x)
  q = max (-32768, min (32767, round (x * 32768)));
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

## -*- texinfo -*-
## @deftypefn {} {} test_pmsm_current_loop (@var{scratch})
## The Octave current-loop example on a short horizon, held to the physics it claims: the q
## current settles into 5 % of the request within 1.5 ms (measured: 1.0 ms, overshoot 2.8 %,
## the same as the Python example), stays within 3 % from 3 ms after the step, the d current
## stays near zero, the PI integrators stay inside the output limits while the q output
## saturates, and the plot is written.
## @end deftypefn
function test_pmsm_current_loop (scratch)
  png = fullfile (scratch, "loop.png");
  log = pmsm_current_loop ("horizon", 0.01, "t_step", 0.005, "png", png);
  tail = log.t >= log.t_step + 0.003;
  checks = {
    log.settling <= 0.0015, sprintf("settling time %g s", log.settling)
    log.overshoot < 5, sprintf("overshoot %g %%", log.overshoot)
    all(abs(log.iq(tail) - 5) <= 0.03 * 5), "q current off the request after 3 ms"
    max(abs(log.id(tail))) < 0.5, "d current not held near zero"
    abs(max(abs(log.uq)) - log.limit) <= 1 / 32768, "the q output does not reach its limit"
    all(abs([log.integ_d; log.integ_q]) <= log.limit + 1 / 32768), "an integrator left the limits"
    exist(png, "file") == 2, "no plot written"
  };
  for k = 1:rows (checks)
    if ! checks{k, 1}
      error ("pmsm:test", "%s", checks{k, 2});
    endif
  endfor
  printf ("ok    pmsm current loop (settling %.3f ms, overshoot %.2f %%)\n", log.settling * 1e3, log.overshoot);
endfunction

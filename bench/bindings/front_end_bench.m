## -*- texinfo -*-
## @deftypefn {} {} front_end_bench ()
## Per-step cost of a live block from Octave: one sfb_step call, and an sfb_run of 10^5 rows
## (with and without every state leaf), for the F16 PI controller. Best of several repeats.
## @end deftypefn
function front_end_bench ()
  blk = sfb_open ("sfb_pi_aw_f16", 8192, 49152, 2048, 24576, -16384);
  steps = 5000;
  best = Inf;
  for r = 1:5
    tic;
    for k = 1:steps
      sfb_step (blk, 1000, false);
    endfor
    best = min (best, toc / steps);
  endfor
  printf ("octave sfb_step                    %10.0f ns per step\n", best * 1e9);
  rows = 1e5;
  rand ("seed", 1);
  u = {int16(floor ((rand (rows, 1) - 0.5) * 65536)), false(rows, 1)};
  for log_state = [false true]
    best = Inf;
    for r = 1:5
      tic;
      if log_state
        [y, s] = sfb_run (blk, u);
      else
        y = sfb_run (blk, u);
      endif
      best = min (best, toc / rows);
    endfor
    printf ("octave sfb_run of 1e5 rows%s %10.1f ns per row\n", ifelse_text (log_state), best * 1e9);
  endfor
  sfb_close (blk);
endfunction

function t = ifelse_text (log_state)
  if log_state
    t = " + state";
  else
    t = "        ";
  endif
endfunction

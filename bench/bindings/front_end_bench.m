## -*- texinfo -*-
## @deftypefn {} {} front_end_bench ()
## Per-call cost of live blocks from Octave, best of several repeats, for the F16 PI controller
## (two inputs): one sfb_step call given the block's struct and given its id; an sfb_run of
## 10^5 rows (with and without every state leaf), per row; a batch of n = 1, 10, 100 and 1000
## instances, per instance-step, stepped by sfb_step and run by sfb_run; and for reference a
## call of a builtin function, the floor of any call from an Octave loop.
## @end deftypefn
function front_end_bench ()
  blk = sfb_open ("sfb_pi_aw_f16", 8192, 49152, 2048, 24576, -16384);
  steps = 5000;
  id = blk.id;
  best = Inf(1, 3);
  for rep = 1:5
    tic;
    for k = 1:steps
      abs (id);
    endfor
    best(1) = min (best(1), toc / steps);
    tic;
    for k = 1:steps
      sfb_step (blk, 1000, false);
    endfor
    best(2) = min (best(2), toc / steps);
    tic;
    for k = 1:steps
      sfb_step (id, 1000, false);
    endfor
    best(3) = min (best(3), toc / steps);
  endfor
  printf ("octave builtin call (abs)          %10.0f ns per call\n", best(1) * 1e9);
  printf ("octave sfb_step (block struct)     %10.0f ns per call\n", best(2) * 1e9);
  printf ("octave sfb_step (block id)         %10.0f ns per call\n", best(3) * 1e9);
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
  for n = [1 10 100 1000]
    batch = sfb_open_batch ("sfb_pi_aw_f16", n, 8192, 49152, 2048, 24576, -16384);
    e = int16 (floor ((rand (1, n) - 0.5) * 2000));
    calls = max (20, round (20000 / n));
    best = Inf;
    for r = 1:5
      tic;
      for k = 1:calls
        sfb_step (batch.id, e, false);
      endfor
      best = min (best, toc / (calls * n));
    endfor
    printf ("octave batch sfb_step, n = %4d     %10.1f ns per instance-step\n", n, best * 1e9);
    run_rows = max (10, round (1e5 / n));
    ub = struct ("error", int16 (floor ((rand (run_rows, n) - 0.5) * 2000)), "stopIntegFlag", false (run_rows, 1));
    best = Inf;
    for r = 1:5
      tic;
      y = sfb_run (batch, ub);
      best = min (best, toc / (run_rows * n));
    endfor
    printf ("octave batch sfb_run, n = %4d      %10.1f ns per instance-step\n", n, best * 1e9);
    sfb_close (batch);
  endfor
endfunction

function t = ifelse_text (log_state)
  if log_state
    t = " + state";
  else
    t = "        ";
  endif
endfunction

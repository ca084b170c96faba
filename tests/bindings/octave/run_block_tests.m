function run_block_tests(gateway_dir, blockhost, probe, octave_modules, long_rows)
  % The Octave front end against `blockhost run` and against itself, in one octave-cli session.
  % Each test prints ok or FAIL; any failure raises an error at the end. LONG_ROWS (2e7 unless
  % given; fewer where every step is watched, as under valgrind) is the length of the longest
  % run, over an empty sparse column.
  if nargin < 5
    long_rows = 2e7;
  end
  addpath(gateway_dir);
  cfg = struct('blockhost', blockhost, 'probe', probe, 'octave_modules', octave_modules, ...
               'scratch', tempname(), 'long_rows', long_rows);
  mkdir(cfg.scratch);
  tests = {@test_run_agrees_with_blockhost_run, @test_step_agrees_with_run, ...
           @test_reinit_agrees_with_blockhost_reinit_at, @test_parameter_change_then_reinit_equals_a_fresh_run, ...
           @test_refused_input_leaves_the_block_working, @test_block_error_and_closed_block, ...
           @test_beside_octaves_own_mex_modules, @test_every_function_has_help, ...
           @test_sparse_arguments_read_as_full, @test_step_counts, @test_refused_handles, ...
           @test_stopped_block_is_closed, @test_reloaded_gateway_reuses_its_namespace};
  failed = {};
  for k = 1:numel(tests)
    name = func2str(tests{k});
    try
      tests{k}(cfg);
      printf('ok    %s\n', name);
    catch err
      failed{end + 1} = name;
      printf('FAIL  %s\n      %s\n', name, err.message);
    end
  end
  confirm_recursive_rmdir(false);
  rmdir(cfg.scratch, 's');
  if ~isempty(failed)
    error('sfblocks:tests:failed', 'Octave block tests failed: %s', strjoin(failed, ', '));
  end
end

% ---- the modules and their inputs -------------------------------------------------------

function cases = agreement_cases()
  rand('seed', 1);
  n = 300;
  cases = {
    'sfb_sin_flta', [], {int32(floor((rand(n, 1) - 0.5) * 2^32))}
    'sfb_pi_aw_f16', [8192 49152 2048 24576 -16384], {int16(floor((rand(n, 1) - 0.5) * 65536)), rand(n, 1) < 0.1}
    'sfb_pi_aw_flt', [-0.125 1.25 0.03125 2.5 -3], {single(randn(n, 1) * 2), rand(n, 1) < 0.1}
  };
end

% The bits of a column, as doubles that compare exactly.
function b = bits(x)
  if isa(x, 'single')
    b = double(typecast(x(:), 'uint32'));
  elseif islogical(x)
    b = double(x(:));
  else
    b = double(x(:));
  end
end

% `blockhost run --hex [--log-state]` on the columns: a struct of columns by CSV header name,
% each as the double of its value (singles exactly).
function r = blockhost_run(cfg, module, params, columns, log_state, reinit_at)
  in = fullfile(cfg.scratch, 'in.csv');
  f = fopen(in, 'w');
  fprintf(f, '%s\n', strjoin(arrayfun(@(k) sprintf('in%d', k), 1:numel(columns), 'UniformOutput', false), ','));
  for i = 1:numel(columns{1})
    fields = cell(1, numel(columns));
    for k = 1:numel(columns)
      v = columns{k}(i);
      if isa(v, 'single')
        fields{k} = sprintf('%.9g', double(v));
      else
        fields{k} = sprintf('%d', double(v));
      end
    end
    fprintf(f, '%s\n', strjoin(fields, ','));
  end
  fclose(f);
  cmd = sprintf('"%s" run %s --in "%s" --hex', cfg.blockhost, module, in);
  for p = params
    cmd = [cmd sprintf(' -p %.17g', p)];
  end
  if log_state
    cmd = [cmd ' --log-state'];
  end
  for k = reinit_at
    cmd = [cmd sprintf(' --reinit-at %d', k)];
  end
  [status, out] = system(cmd);
  if status ~= 0
    error('blockhost failed: %s', out);
  end
  lines = strsplit(strtrim(out), "\n");
  header = strsplit(lines{1}, ',');
  values = cellfun(@(l) strsplit(l, ','), lines(2:end), 'UniformOutput', false);
  r = struct();
  for c = 1:numel(header)
    col = cellfun(@(v) hexfloat(v{c}), values);
    r.(strrep(strrep(strrep(header{c}, '.', '_'), '(', '_'), ')', '')) = col(:);
  end
end

% A decimal integer or a C99 hex float such as -0x1.8p-1, exactly.
function x = hexfloat(t)
  t = strtrim(t);
  if isempty(strfind(t, '0x'))
    x = str2double(t);
    return;
  end
  s = 1;
  if t(1) == '-'
    s = -1; t = t(2:end);
  end
  m = regexp(t, '^0x([0-9a-f]+)\.?([0-9a-f]*)p([+-]?\d+)$', 'tokens', 'once');
  frac = m{2};
  x = s * hex2dec([m{1} frac]) * 2^(str2double(m{3}) - 4 * numel(frac));
end

function expect_equal(a, b, what)
  if ~isequal(size(a), size(b)) || any(a ~= b)
    error('%s differs', what);
  end
end

function expect_blockhost(cfg, blk, params, columns, y, s, reinit_at)
  log_state = ~isempty(blk.state_leaves);
  r = blockhost_run(cfg, blk.module, params, columns, log_state, reinit_at);
  for k = 1:numel(blk.outputs)
    % blockhost names the outputs out1, out2, ...; the Octave results by their ports.
    f = blk.output_names{k};
    want = r.(sprintf('out%d', k));
    if strcmp(blk.outputs{k}, 'single')
      want = double(typecast(single(want), 'uint32'));
    end
    expect_equal(bits(y.(f)), want, [blk.module ' ' f]);
  end
  for k = 1:numel(blk.state_leaves)
    f = blk.state_leaves{k};
    want = r.(f);
    if isa(s.(f), 'single')
      want = double(typecast(single(want), 'uint32'));
    end
    expect_equal(bits(s.(f)), want, [blk.module ' state ' f]);
  end
end

% ---- tests -------------------------------------------------------------------------------

function test_run_agrees_with_blockhost_run(cfg)
  cases = agreement_cases();
  for c = 1:rows(cases)
    [module, params, columns] = cases{c, :};
    p = num2cell(params);
    blk = sfb_open(module, p{:});
    [y, s] = sfb_run(blk, columns);
    expect_blockhost(cfg, blk, params, columns, y, s, []);
    sfb_close(blk);
  end
end

function test_step_agrees_with_run(cfg)
  cases = agreement_cases();
  for c = 1:rows(cases)
    [module, params, columns] = cases{c, :};
    p = num2cell(params);
    a = sfb_open(module, p{:});
    b = sfb_open(module, p{:});
    y = sfb_run(a, columns);
    for i = 1:50
      row = cellfun(@(col) col(i), columns, 'UniformOutput', false);
      out = cell(1, numel(b.outputs));
      [out{:}] = sfb_step(b, row{:});
      for k = 1:numel(out)
        f = b.output_names{k};
        if bits(out{k}) ~= bits(y.(f)(i)) || ~strcmp(class(out{k}), b.outputs{k})
          error('%s step %d %s differs from run', module, i, f);
        end
      end
    end
    sfb_close(a);
    sfb_close(b);
  end
end

function test_reinit_agrees_with_blockhost_reinit_at(cfg)
  cases = agreement_cases();
  [module, params, columns] = cases{2, :};
  p = num2cell(params);
  blk = sfb_open(module, p{:});
  [y1, s1] = sfb_run(blk, cellfun(@(c) c(1:120), columns, 'UniformOutput', false));
  sfb_reinit(blk);
  [y2, s2] = sfb_run(blk, cellfun(@(c) c(121:end), columns, 'UniformOutput', false));
  cat_fields = @(a, b) cell2struct(cellfun(@(f) [a.(f); b.(f)], fieldnames(a), 'UniformOutput', false), fieldnames(a), 1);
  expect_blockhost(cfg, blk, params, columns, cat_fields(y1, y2), cat_fields(s1, s2), 121);
  sfb_close(blk);
end

function test_parameter_change_then_reinit_equals_a_fresh_run(cfg)
  cases = agreement_cases();
  [module, params, columns] = cases{3, :};
  p = num2cell(params);
  changed = sfb_open(module, p{:});
  fresh = sfb_open(module, 0.5, 0.75, 0.25, 1.5, -1.5);
  sfb_run(changed, cellfun(@(c) c(1:80), columns, 'UniformOutput', false));
  sfb_set_params(changed, 0.5, 0.75, 0.25, 1.5, -1.5);
  sfb_reinit(changed);
  tail = cellfun(@(c) c(81:end), columns, 'UniformOutput', false);
  [a, sa] = sfb_run(changed, tail);
  [b, sb] = sfb_run(fresh, tail);
  if ~isequal(a, b) || ~isequal(sa, sb)
    error('a parameter change and re-initialisation differ from a fresh run');
  end
  sfb_close(changed);
  sfb_close(fresh);
end

function test_refused_input_leaves_the_block_working(cfg)
  blk = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  ref = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  sfb_step(blk, 100, false);
  sfb_step(ref, 100, false);
  refusals = {
    @() sfb_run(blk, zeros(5, 2)), 'sfblocks:type', 'in1: expected int16 values, got a 5x2 double'
    @() sfb_run(blk, {int16([1; 2]), [true; false; true]}), 'sfblocks:shape', 'expected a vector of 2 values'
    @() sfb_run(blk, {int16([1; 2])}), 'sfblocks:shape', 'expected a cell of 2 input columns, got 1'
    @() sfb_run(blk, {int32([1; 2]), [true; false]}), 'sfblocks:type', 'in1 (error): expected a int16 column, got a 2x1 int32'
    @() sfb_step(blk, 40000, false), 'sfblocks:range', 'in1: expected a int16 integer in [-32768, 32767], got 40000'
    @() sfb_step(blk, 1, 2), 'sfblocks:range', 'in2: expected 0 or 1'
    @() sfb_step(blk, 1.5, false), 'sfblocks:range', 'got 1.5'
    @() sfb_step(blk, 1), 'sfblocks:shape', 'expected 2 input values, got 1'
    @() sfb_set_params(blk, 1, 2), 'sfblocks:badInput', 'expected 5 parameter values by position, got 2'
    @() sfb_open('sfb_pi_aw_f16', 1, 2), 'sfblocks:badInput', 'expected 5 parameters'
    @() sfb_open('sfb_no_such_block'), 'sfblocks:badInput', 'sfb_no_such_block'
    @() sfb_reinit(sfb_open('sfb_sin_flta')), 'sfblocks:badInput', 'has no mdlInitializeConditions'
  };
  for k = 1:rows(refusals)
    [call, id, text] = refusals{k, :};
    try
      call();
      error('refusal %d: returned, expected %s', k, id);
    catch err
      if ~strcmp(err.identifier, id) || isempty(strfind(err.message, text))
        error('refusal %d: raised %s (%s), expected %s with "%s"', k, err.identifier, err.message, id, text);
      end
    end
    if ~isequal(sfb_state(blk), sfb_state(ref))
      error('refusal %d changed the state', k);
    end
  end
  [u1, f1] = sfb_step(blk, 500, true);
  [u2, f2] = sfb_step(ref, 500, true);
  if u1 ~= u2 || f1 ~= f2
    error('the block stopped working after a refusal');
  end
  sfb_close(blk);
  sfb_close(ref);
end

function test_block_error_and_closed_block(cfg)
  blk = sfb_open(cfg.probe, 1, 3, 0);  % echo; mdlOutputs fails at its third call
  row = {0.5, 0.25, 1, 2, 3, 4, 5, 6, true};
  sfb_step(blk, row{:});
  sfb_step(blk, row{:});
  try
    sfb_step(blk, row{:});
    error('the third step returned');
  catch err
    if ~strcmp(err.identifier, 'sfblocks:blockError') || isempty(strfind(err.message, 'mdlOutputs at step 3'))
      error('raised %s (%s)', err.identifier, err.message);
    end
  end
  sfb_close(blk);
  try
    sfb_step(blk, row{:});
    error('a closed block stepped');
  catch err
    if ~strcmp(err.identifier, 'sfblocks:closed')
      error('raised %s (%s)', err.identifier, err.message);
    end
  end
end

function test_beside_octaves_own_mex_modules(cfg)
  % Octave's own MEX functions serve the modules' Octave twins; the live blocks in the same
  % session still bind to the host core's, and both answer correctly.
  if isempty(cfg.octave_modules)
    return;
  end
  addpath(cfg.octave_modules);
  sizes = sfb_sin_flta(0, [], [], 0);
  blk = sfb_open('sfb_sin_flta');
  y = sfb_step(blk, 16384);   % a quarter turn (pi = 32768): sin(pi/2)
  again = sfb_sin_flta(0, [], [], 0);
  sfb_close(blk);
  rmpath(cfg.octave_modules);
  if abs(double(y) - 1) > 1e-6 || ~isequaln(sizes, again) || numel(sizes) ~= 40
    error('sine %g, sizes records %d/%d', double(y), numel(sizes), numel(again));
  end
end

function test_every_function_has_help(cfg)
  for f = {'sfb_open', 'sfb_step', 'sfb_run', 'sfb_state', 'sfb_reinit', 'sfb_set_params', 'sfb_close'}
    text = get_help_text(f{1});
    if numel(text) < 100
      error('%s has no help text', f{1});
    end
  end
end

% The raised identifier of CALL, or '' when it returns.
function id = raised(call)
  id = '';
  try
    call();
  catch err
    id = err.identifier;
  end
end

function expect_raised(call, id, what)
  got = raised(call);
  if ~strcmp(got, id)
    error('%s: raised "%s", expected "%s"', what, got, id);
  end
end

function test_sparse_arguments_read_as_full(cfg)
  % A sparse argument means its elements, zeros included, wherever an argument is read: every
  % row gives what the same call gives on full arrays.
  n = 8;
  flags = logical([0; 0; 0; 0; 0; 0; 0; 1]);
  pi_params = {8192, 49152, 2048, 24576, -16384};
  echo_row = @(x, b) {x, single(0.25), int8(1), uint8(2), int16(3), uint16(4), int32(5), uint32(6), b};
  echo_cols = @(x, b) {x, single(zeros(6, 1)), int8(zeros(6, 1)), uint8(zeros(6, 1)), int16(zeros(6, 1)), ...
                       uint16(zeros(6, 1)), int32(zeros(6, 1)), uint32(zeros(6, 1)), b};
  col = [0; 0; 7; 0; 0; 9];
  cases = {
    % what                                        module      params          call: @(blk, sparse or full) result
    'run: sparse logical column',                 'pi_aw_f16', pi_params,     @(b, f) sfb_run(b, {int16(100 * ones(n, 1)), f(flags)})
    'run: sparse logical row',                    'pi_aw_f16', pi_params,     @(b, f) sfb_run(b, {int16(100 * ones(n, 1)), f(flags')})
    'run: sparse double column (echo)',           'probe',     {1, 0, 0},     @(b, f) sfb_run(b, echo_cols(f(col), f(col ~= 0)))
    'run: all-zero sparse columns (echo)',        'probe',     {1, 0, 0},     @(b, f) sfb_run(b, echo_cols(f(zeros(6, 1)), f(false(6, 1))))
    'step: sparse scalars',                       'pi_aw_f16', pi_params,     @(b, f) {sfb_step(b, f(100), f(true)), sfb_step(b, f(0), f(false))}
    'step: sparse double and logical (echo)',     'probe',     {1, 0, 0},     @(b, f) sfb_step(b, echo_row(f(7), f(true)){:})
    'set_params: sparse values, then a step',     'pi_aw_f16', pi_params,     @(b, f) set_then_step(b, f, {0, 16384, 1024, 32767, -32768})
    'open: sparse parameters',                    'pi_aw_f16', pi_params,          @(b, f) open_then_step(f, pi_params)
    'run: sparse step count',                     'flexramp_flt', {0, 1, 10, 0.001, 1, 0}, @(b, f) sfb_run(b, f(3))
  };
  for k = 1:rows(cases)
    [what, module, params, call] = cases{k, :};
    results = cell(1, 2);
    forms = {@sparse, @full};
    for f = 1:2
      blk = open_case(cfg, module, params);
      results{f} = call(blk, forms{f});
      sfb_close(blk);
    end
    if ~isequal(results{1}, results{2}) || ~isequal(class(results{1}), class(results{2}))
      error('%s: the sparse arguments gave another result than the full ones', what);
    end
  end
  % The reproducer of a read far past a sparse column's storage: twenty million empty rows.
  % The controller saturates within the first 3000 steps of a constant error and stays there,
  % so the full run of those steps gives every row.
  blk = sfb_open('sfb_pi_aw_f16', pi_params{:});
  y = sfb_run(blk, {int16(100 * ones(cfg.long_rows, 1)), logical(sparse(cfg.long_rows, 1))});
  sfb_close(blk);
  ref = sfb_open('sfb_pi_aw_f16', pi_params{:});
  want = sfb_run(ref, {int16(100 * ones(3000, 1)), false(3000, 1)});
  sfb_close(ref);
  if ~isequal(y.output(1:3000), want.output) || any(y.output(3001:end) ~= want.output(end)) || ...
     ~isequal(y.limitFlag(1:3000), want.limitFlag) || any(y.limitFlag(3001:end) ~= want.limitFlag(end)) || ...
     want.output(end - 1) ~= want.output(end)
    error('a run over a long empty sparse column differs from the full one');
  end
end

function blk = open_case(cfg, module, params)
  if strcmp(module, 'probe')
    blk = sfb_open(cfg.probe, params{:});
  else
    blk = sfb_open(['sfb_' module], params{:});
  end
end

function y = set_then_step(blk, form, params)
  p = cellfun(form, params, 'UniformOutput', false);
  sfb_set_params(blk, p{:});
  y = sfb_step(blk, 1200, false);
end

function y = open_then_step(form, params)
  p = cellfun(form, params, 'UniformOutput', false);
  blk = sfb_open('sfb_pi_aw_f16', p{:});
  y = {sfb_step(blk, 1200, false), sfb_state(blk)};
  sfb_close(blk);
end

function test_step_counts(cfg)
  % A block without inputs runs for a finite, whole, non-negative number of steps that fits in
  % memory; anything else is refused before the block steps, and the block runs on as before.
  blk = sfb_open('sfb_flexramp_flt', 0, 1, 10, 0.001, 1, 0);
  ref = sfb_open('sfb_flexramp_flt', 0, 1, 10, 0.001, 1, 0);
  cases = {
    % N                    identifier or rows
    NaN,                   'sfblocks:range'
    -Inf,                  'sfblocks:range'
    Inf,                   'sfblocks:range'
    1e30,                  'sfblocks:range'
    2^62,                  'sfblocks:range'
    uint64(2^63),          'sfblocks:range'
    2^53 + 2,              'sfblocks:range'
    2.7,                   'sfblocks:range'
    -1,                    'sfblocks:range'
    -0.5,                  'sfblocks:range'
    3 + 1i,                'sfblocks:shape'
    complex(3, 0),         'sfblocks:shape'
    [],                    'sfblocks:shape'
    [1 2],                 'sfblocks:shape'
    '3',                   'sfblocks:shape'
    {3},                   'sfblocks:shape'
    struct('n', 3),        'sfblocks:shape'
    0,                     0
    3,                     3
    int8(3),               3
    uint64(3),             3
    sparse(3),             3
    single(2),             2
    true,                  1
  };
  for k = 1:rows(cases)
    [n, want] = cases{k, :};
    what = sprintf('N = %s (%s)', disp_text(n), class(n));
    if ischar(want)
      expect_raised(@() sfb_run(blk, n), want, what);
    else
      y = sfb_run(blk, n);
      yr = sfb_run(ref, want);
      out1 = y.(blk.output_names{1});
      if ~isequal(size(out1), [want 1]) || ~isequal(y, yr)
        error('%s: %d rows, expected %d like a run of %d steps', what, rows(out1), want, want);
      end
    end
  end
  if ~isequal(sfb_state(blk), sfb_state(ref))
    error('a refused step count changed the block');
  end
  sfb_close(blk);
  sfb_close(ref);
end

function t = disp_text(v)
  if isnumeric(v) || islogical(v)
    t = mat2str(full(double(v)));
  else
    t = class(v);
  end
end

function test_refused_handles(cfg)
  % Only the handle of a block this gateway opened and has not closed reaches a block: a
  % closed, stale, forged, non-integer, complex, sparse or non-double handle is refused as
  % closed, by every function, and the open block is left as it was.
  blk = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  ref = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  closed = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  sfb_close(closed);
  handles = {
    % what                              handle                                     identifier
    'a closed block',                   closed,                                     'sfblocks:closed'
    'a closed block''s number',         closed.id,                                  'sfblocks:closed'
    'a number never handed out',        1e9,                                        'sfblocks:closed'
    'the handle plus a half',           blk.id + 0.5,                               'sfblocks:closed'
    'the handle as complex',            complex(blk.id, 5),                         'sfblocks:closed'
    'the handle with zero imaginary',   complex(blk.id, 0),                         'sfblocks:closed'
    'the handle as sparse',             sparse(blk.id),                             'sfblocks:closed'
    'the handle as int32',              int32(blk.id),                              'sfblocks:closed'
    'the handle twice',                 [blk.id blk.id],                            'sfblocks:closed'
    'NaN',                              NaN,                                        'sfblocks:closed'
    'empty',                            [],                                         'sfblocks:closed'
    'a struct of another module',       struct('id', blk.id, 'module', 'sfb_sin_flta'), 'sfblocks:closed'
    'a struct without an id',           struct('module', 'sfb_pi_aw_f16'),          'sfblocks:closed'
    'a struct array',                   [blk blk],                                  'sfblocks:type'
    'a text',                           'sfb_pi_aw_f16',                            'sfblocks:type'
    'a cell',                           {blk},                                      'sfblocks:type'
  };
  calls = {
    'step',       @(h) sfb_step(h, 100, false)
    'run',        @(h) sfb_run(h, {int16([1; 2]), [false; true]})
    'state',      @(h) sfb_state(h)
    'reinit',     @(h) sfb_reinit(h)
    'set_params', @(h) sfb_set_params(h, 0, 16384, 1024, 32767, -32768)
    'close',      @(h) sfb_close(h)
  };
  for k = 1:rows(handles)
    for c = 1:rows(calls)
      expect_raised(@() calls{c, 2}(handles{k, 2}), handles{k, 3}, [calls{c, 1} ' with ' handles{k, 1}]);
    end
  end
  % The plain number of an open block's handle is that block.
  sfb_step(blk.id, 100, false);
  sfb_step(ref, 100, false);
  if ~isequal(sfb_state(blk), sfb_state(ref))
    error('a refused handle changed the block');
  end
  sfb_close(blk);
  sfb_close(ref);
end

function test_stopped_block_is_closed(cfg)
  % A block stopped by an error refuses every later step, re-initialisation and parameter
  % change as closed; its state can still be read, and it can be closed.
  blk = sfb_open(cfg.probe, 0, 7, 0);  % counter; mdlOutputs fails at its third call
  sfb_run(blk, 2);
  expect_raised(@() sfb_run(blk, 1), 'sfblocks:blockError', 'the failing step');
  calls = {
    'step',       @() sfb_step(blk)
    'run',        @() sfb_run(blk, 1)
    'run 0',      @() sfb_run(blk, 0)
    'reinit',     @() sfb_reinit(blk)
    'set_params', @() sfb_set_params(blk, 0, 7, 0)
  };
  for c = 1:rows(calls)
    expect_raised(calls{c, 2}, 'sfblocks:closed', [calls{c, 1} ' after the block stopped']);
  end
  sfb_state(blk);
  sfb_close(blk);
  expect_raised(@() sfb_state(blk), 'sfblocks:closed', 'state after close');
end

function test_reloaded_gateway_reuses_its_namespace(cfg)
  % Octave unloads the gateway on `clear`: the reloaded gateway uses the host core's namespace
  % again (a process has only a few), terminates the blocks of the load before, and never
  % mistakes one of their handles for a block of its own.
  for k = 1:50
    blk = sfb_open('sfb_sin_flta');
    clear('sfblock_gateway');
  end
  expect_raised(@() sfb_step(blk, 16384), 'sfblocks:closed', 'a block of a load before');
  old = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  clear('sfblock_gateway');
  fresh = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  ref = sfb_open('sfb_pi_aw_f16', 8192, 49152, 2048, 24576, -16384);
  calls = {
    'step',   @() sfb_step(old, 100, false)
    'number', @() sfb_step(old.id, 100, false)
    'state',  @() sfb_state(old)
    'close',  @() sfb_close(old)
  };
  for c = 1:rows(calls)
    expect_raised(calls{c, 2}, 'sfblocks:closed', ['stale handle: ' calls{c, 1}]);
  end
  if fresh.id == old.id || ~isequal(sfb_state(fresh), sfb_state(ref))
    error('a stale handle reached the block opened after the reload');
  end
  y = sfb_step(fresh, 1200, false);
  if y ~= sfb_step(ref, 1200, false)
    error('the block opened after 51 reloads does not step like another');
  end
  sfb_close(fresh);
  sfb_close(ref);
end

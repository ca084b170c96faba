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
           @test_stopped_block_is_closed, @test_reloaded_gateway_reuses_its_namespace, ...
           @test_every_module_in_real_units_agrees_with_blockhost_real, @test_value_changes_warn_or_are_refused, ...
           @test_parameters_changed_by_name, @test_unknown_names_are_refused_with_the_nearest, ...
           @test_a_batch_equals_single_blocks_bit_for_bit, @test_a_failing_instance_stops_the_batch, ...
           @test_batch_refusals_and_strict_refusal, @test_sfb_step_is_the_gateway_under_a_second_name};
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
  r = blockhost_columns(out);
end

% The columns of blockhost's CSV output OUT by header (a leaf path's '.', '(' and ')' made
% field-name characters), each as exact numbers.
function r = blockhost_columns(out)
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
    expect_refusal(k, refusals{k, :});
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
  for f = {'sfb_open', 'sfb_step', 'sfb_run', 'sfb_state', 'sfb_reinit', 'sfb_set_params', 'sfb_close', ...
           'sfb_parameters', 'sfb_describe', 'sfb_open_batch'}
    text = get_help_text(f{1});
    if numel(text) < 100
      error('%s has no help text', f{1});
    end
  end
  % Raw outputs are integers: the help of sfb_open warns that Octave computes with them as such.
  text = get_help_text('sfb_open');
  for words = {'integer arithmetic', 'double (uq) / 32768 * 16', '"real", true', 'sfblocks:valueChanged'}
    if isempty(strfind(text, words{1}))
      error('the help of sfb_open does not say "%s"', words{1});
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

% ---- names, real units and value changes -------------------------------------------------

% The text of `blockhost ARGS` (its standard output), or an error.
function out = blockhost_text(cfg, args)
  [status, out] = system(sprintf('"%s" %s 2>/dev/null', cfg.blockhost, args));
  if status ~= 0
    error('blockhost %s failed (%d)', args, status);
  end
end

% Fraction bits of a fixed-point format ("Q1.15", "angle Q17.15"), [] for the others.
function bits = fraction_bits(fmt)
  bits = [];
  if any(fmt == 'Q')
    bits = str2double(fmt(find(fmt == '.', 1, 'last') + 1:end));
  end
end

% The real value of raw samples in a format, as the formats define it.
function x = to_real(fmt, raw)
  bits = fraction_bits(fmt);
  x = double(raw);
  if isempty(bits)
    return;
  elseif strncmp(fmt, 'angle', 5)
    x = x * pi / 2^bits;
  else
    x = x / 2^bits;
  end
end

% A quarter of full scale on fixed-point and single parameters, 0 on angles, integers and
% booleans: in raw or in real units.
function values = module_parameters(meta, real)
  values = zeros(1, numel(meta.parameters));
  for i = 1:numel(meta.parameters)
    fmt = meta.parameters(i).format;
    bits = fraction_bits(fmt);
    if strncmp(fmt, 'angle', 5) || any(strcmp(fmt, {'int32', 'boolean'}))
      values(i) = 0;
    elseif isempty(bits) || real
      values(i) = 0.25;
    else
      values(i) = 2^(bits - 2);
    end
  end
end

% Raw input columns for a block opened in raw units: random samples over each port's class.
function columns = raw_columns(blk, n)
  columns = cell(1, numel(blk.inputs));
  for k = 1:numel(blk.inputs)
    cls = blk.inputs{k};
    if strcmp(cls, 'logical')
      columns{k} = rand(n, 1) < 0.3;
    elseif strcmp(cls, 'single')
      columns{k} = single(randn(n, 1) * 2);
    else
      columns{k} = cast(double(intmin(cls)) + floor(rand(n, 1) * (double(intmax(cls)) - double(intmin(cls)) + 1)), cls);
    end
  end
end

% `blockhost run` on columns of numbers (written exactly), raw or with --real, for STEPS steps
% of a block without inputs: a struct of columns by header name, each value exact.
function r = blockhost_numbers(cfg, module, params, columns, steps, real, log_state)
  cmd = sprintf('run %s --hex', module);
  if log_state
    cmd = [cmd ' --log-state'];
  end
  if real
    cmd = [cmd ' --real'];
  end
  for p = params
    cmd = [cmd sprintf(' -p %.17g', p)];
  end
  if isempty(columns)
    cmd = [cmd sprintf(' --steps %d', steps)];
  else
    in = fullfile(cfg.scratch, 'numbers.csv');
    f = fopen(in, 'w');
    fprintf(f, '%s\n', strjoin(arrayfun(@(k) sprintf('in%d', k), 1:numel(columns), 'UniformOutput', false), ','));
    m = cell2mat(cellfun(@(c) double(c(:)), columns, 'UniformOutput', false));
    fprintf(f, [strjoin(repmat({'%.17g'}, 1, numel(columns)), ',') '\n'], m.');
    fclose(f);
    cmd = [cmd sprintf(' --in "%s"', in)];
  end
  r = blockhost_columns(blockhost_text(cfg, cmd));
end

% Octave's results (outputs by port, state by leaf) against blockhost's (out1, ..., leaves),
% as exact numbers.
function expect_numbers(blk, y, s, r, what)
  for k = 1:numel(blk.output_names)
    expect_equal(double(y.(blk.output_names{k})), r.(sprintf('out%d', k)), [what ' ' blk.output_names{k}]);
  end
  for k = 1:numel(blk.state_leaves)
    f = blk.state_leaves{k};
    expect_equal(double(s.(f)), r.(f), [what ' state ' f]);
  end
end

% A description's lists as sfb_describe gives them: column struct arrays, empty ones with the
% record's fields.
function d = normalised_record(d)
  lists = {'parameters', 'inputs', 'outputs', 'state'};
  for k = 1:numel(lists)
    fields = {'name', 'format', 'units', 'meaning'};
    if k == 1
      fields{end + 1} = 'applies';
    end
    if isempty(d.(lists{k}))
      d.(lists{k}) = cell2struct(cell(numel(fields), 0), fields, 1);
    else
      d.(lists{k}) = d.(lists{k})(:);
    end
  end
end

function test_every_module_in_real_units_agrees_with_blockhost_real(cfg)
  % Every module of the set: sfb_describe is blockhost's metadata record; a run in raw units
  % is blockhost's raw run bit for bit; a run in real units (parameters, inputs, outputs and
  % state converted by the core) gives blockhost --real's numbers exactly, rows whose values
  % round and saturate included, and on the exact rows the raw run's values.
  warning('off', 'sfblocks:valueChanged', 'local');
  list = jsondecode(blockhost_text(cfg, 'list --json'));
  modules = sort({list.module});
  if numel(modules) ~= 31
    error('blockhost lists %d modules, expected the 31 of the set', numel(modules));
  end
  n_exact = 24;
  odd_reals = [0.1234567; -0.3337; 0.9999999; 1.7; -1.2; 2.5e-9; 70000.5; -1e6];
  for m = 1:numel(modules)
    module = modules{m};
    rand('seed', m);
    randn('seed', m);
    meta = normalised_record(getfield(jsondecode(blockhost_text(cfg, ['describe --json ' module])), 'metadata'));
    d = sfb_describe(module);
    if ~isequal(d, meta)
      error('%s: sfb_describe differs from blockhost describe --json', module);
    end
    lists = {'parameters', {'name', 'format', 'units', 'meaning', 'applies'}; 'inputs', {'name', 'format', 'units', 'meaning'}};
    for k = 1:rows(lists)
      if ~isstruct(d.(lists{k, 1})) || ~isequal(fieldnames(d.(lists{k, 1}))', lists{k, 2})
        error('%s: sfb_describe gives %s without the fields %s', module, lists{k, 1}, strjoin(lists{k, 2}, ', '));
      end
    end
    raw_params = module_parameters(d, false);
    real_params = module_parameters(d, true);
    p = num2cell(raw_params);
    raw = sfb_open(module, p{:});
    names = [{d.parameters.name}; num2cell(real_params)];
    real = sfb_open(module, names{:}, 'real', true);
    row = @(c) reshape(c, 1, []);
    if ~isequal(sfb_describe(real), d) || ~isequal(row(real.parameters), row({d.parameters.name})) || ...
       ~isequal(row(real.input_names), row({d.inputs.name})) || ~isequal(row(real.output_names), row({d.outputs.name}))
      error('%s: the open block names its parameters or ports otherwise than sfb_describe', module);
    end
    % Raw units, against blockhost bit for bit.
    columns = raw_columns(raw, n_exact);
    if isempty(columns)
      [y_raw, s_raw] = sfb_run(raw, n_exact);
    else
      [y_raw, s_raw] = sfb_run(raw, columns);
    end
    expect_numbers(raw, y_raw, s_raw, blockhost_numbers(cfg, module, raw_params, columns, n_exact, false, ~isempty(raw.state_leaves)), [module ' raw']);
    % Real units: the same numbers as blockhost --real.
    reals = cell(1, numel(columns));
    for k = 1:numel(columns)
      if islogical(columns{k})
        reals{k} = [columns{k}; mod((1:numel(odd_reals))', 2) == 1];
      else
        reals{k} = [to_real(d.inputs(k).format, columns{k}); odd_reals];
      end
    end
    steps = n_exact + numel(odd_reals);
    if isempty(reals)
      [y_real, s_real] = sfb_run(real, steps);
    else
      [y_real, s_real] = sfb_run(real, reals);
    end
    expect_numbers(real, y_real, s_real, blockhost_numbers(cfg, module, real_params, reals, steps, true, ~isempty(real.state_leaves)), [module ' real']);
    for k = 1:numel(d.outputs)
      f = d.outputs(k).name;
      if ~strcmp(class(y_real.(f)), ifelse(islogical(y_raw.(f)), 'logical', 'double'))
        error('%s: output %s in real units is a %s', module, f, class(y_real.(f)));
      end
      expect_equal(y_real.(f)(1:n_exact), to_real(d.outputs(k).format, y_raw.(f)), [module ' real ' f ' on the exact rows']);
    end
    % The values in force, in real units: the given ones within the formats' resolution.
    in_force = sfb_parameters(real);
    got = cellfun(@(f) in_force.(f), {d.parameters.name});
    if any(abs(got - real_params) > 2^-14)
      error('%s: parameters in force %s, given %s', module, mat2str(got), mat2str(real_params));
    end
    sfb_close(raw);
    sfb_close(real);
  end
end

function r = ifelse(c, a, b)
  if c
    r = a;
  else
    r = b;
  end
end

% The last warning CALL gives, as {identifier, text}, or {} when it tells none (the rows that
% use it tell one change each).
function told = warnings_of(call)
  told = {};
  lastwarn('', '');
  call();
  [text, id] = lastwarn();
  if ~isempty(id)
    told = {id, text};
  end
end

function test_value_changes_warn_or_are_refused(cfg)
  % Each row: a block (PI controller in fixed point or single, in real or raw units), a call
  % that changes one value on its way in, and the words of the change. Without strict refusal
  % the call works and warns sfblocks:valueChanged with those words; with 'strict', true it
  % raises sfblocks:badInput naming the option, tells nothing, and leaves the block exactly
  % as it was: parameters, state, and its next step the same as an untouched block's.
  warning('off', 'backtrace', 'local');
  pi_fix = 'sfb_pi_aw_f16';
  pi_flt = 'sfb_pi_aw_flt';
  rows_ = {
    % label                          module  real   call                                                    words
    'rounding of a parameter',       pi_fix, true,  @(b) sfb_set_params(b, 'propGain', 0.3),              'propGain (p2): 0.3 became 0.29998779296875 (raw 9830 in Q17.15): rounded to the nearest Q17.15 value'
    'saturation of a parameter',     pi_fix, true,  @(b) sfb_set_params(b, 'upperLimit', 1.5),            'upperLimit (p4): 1.5 became 0.999969482421875 (raw 32767 in Q1.15): saturated'
    'NaN parameter',                 pi_fix, true,  @(b) sfb_set_params(b, 'propGain', NaN),              'propGain (p2): nan became 0'
    'realmax saturates',             pi_fix, true,  @(b) sfb_set_params(b, 'integGain', realmax),         'integGain (p3): 1.7976931348623157e+308 became 65535.99996948242 (raw 2147483647 in Q17.15): saturated'
    'int64 parameter, every digit',  pi_fix, false, @(b) sfb_set_params(b, 'propGain', int64(2^53) + 1), 'propGain (p2): 9007199254740993 became 2147483647'
    'overflow to single infinity',   pi_flt, true,  @(b) sfb_set_params(b, 'propGain', 1e39),             'propGain (p2): 1e+39 became inf: beyond the range of single'
    'underflow to single zero',      pi_flt, true,  @(b) sfb_set_params(b, 'integGain', 1e-50),           'integGain (p3): 1e-50 became 0: below the smallest single, so it underflows to zero'
    'rounding of a step input',      pi_fix, true,  @(b) sfb_step(b, 0.1, false),                         'in1 (error), step 2: 0.1 became 0.100006103515625'
    'saturation of a step input',    pi_fix, true,  @(b) sfb_step(b, 3, false),                           'in1 (error), step 2: 3 became 0.999969482421875'
    'NaN step input',                pi_fix, true,  @(b) sfb_step(b, NaN, false),                         'in1 (error), step 2: nan became 0'
    'boolean input in real units',   pi_fix, true,  @(b) sfb_step(b, 0.5, 2),                             'in2 (stopIntegFlag), step 2: 2 became 1'
    'raw single input overflows',    pi_flt, false, @(b) sfb_step(b, 1e39, false),                        'in1 (error), step 2: 1e+39 became inf: beyond the range of single'
    'single input underflows',       pi_flt, true,  @(b) sfb_step(b, -1e-50, false),                      'in1 (error), step 2: -1e-50 became -0: below the smallest single'
    'rounding in a run',             pi_fix, true,  @(b) sfb_run(b, [0.5 0; 0.1 0]),                      'in1 (error), step 3: 0.1 became 0.100006103515625'
    'saturation in a run by name',   pi_fix, true,  @(b) sfb_run(b, struct('error', [0.5; -2], 'stopIntegFlag', [0; 0])), 'in1 (error), step 3: -2 became -1'
  };
  names = {'initValue', 0, 'propGain', 0.5, 'integGain', 0.125, 'upperLimit', 0.75, 'lowerLimit', -0.75};
  for r = 1:rows(rows_)
    [label, module, real, call, words] = rows_{r, :};
    given = names;
    first = 0.25;
    next = 0.5;
    if ~real && strcmp(module, pi_fix)
      given(2:2:end) = {0, 16384, 4096, 24576, -24576};
      first = 8192;
      next = 16384;
    end
    % Told.
    blk = sfb_open(module, given{:}, 'real', real);
    sfb_step(blk, first, false);
    told = warnings_of(@() call(blk));
    if isempty(told) || ~strcmp(told{1}, 'sfblocks:valueChanged') || isempty(strfind(told{2}, words))
      error('%s: told %s, expected sfblocks:valueChanged with "%s"', label, disp_text(told), words);
    end
    sfb_close(blk);
    % Refused under strict refusal, the block left as it was.
    blk = sfb_open(module, given{:}, 'real', real, 'strict', true);
    untouched = sfb_open(module, given{:}, 'real', real);
    sfb_step(blk, first, false);
    sfb_step(untouched, first, false);
    before = {sfb_parameters(blk), sfb_state(blk)};
    lastwarn('', '');
    try
      call(blk);
      error('sfblocks:tests:notRaised', '%s: the strict block took the change', label);
    catch err
      if ~strcmp(err.identifier, 'sfblocks:badInput') || isempty(strfind(err.message, '''strict'', true'))
        error('%s: strict refusal raised %s: %s', label, err.identifier, err.message);
      end
    end
    [text, id] = lastwarn();
    if ~isempty(id) || ~isequal({sfb_parameters(blk), sfb_state(blk)}, before)
      error('%s: the refused change told "%s" or changed the block', label, text);
    end
    [u1, l1] = sfb_step(blk, next, false);
    [u2, l2] = sfb_step(untouched, next, false);
    if ~isequal({u1, l1, sfb_state(blk)}, {u2, l2, sfb_state(untouched)})
      error('%s: after the refusal the block steps otherwise than an untouched one', label);
    end
    sfb_close(blk);
    sfb_close(untouched);
  end
  % A parameter changed at opening: told, or the block refused.
  told = warnings_of(@() sfb_close(sfb_open(pi_fix, names{1:3}, 0.3, names{5:end}, 'real', true)));
  if isempty(told) || isempty(strfind(told{2}, 'propGain (p2): 0.3 became 0.29998779296875'))
    error('a value changed at opening is not told');
  end
  expect_raised(@() sfb_open(pi_fix, names{1:3}, 0.3, names{5:end}, 'real', true, 'strict', true), 'sfblocks:badInput', ...
                'a value changed at opening under strict refusal');
  % A change made an error by warning('error', ...) is told before the block steps: it does not.
  blk = sfb_open(pi_fix, names{:}, 'real', true);
  before = sfb_state(blk);
  warning('error', 'sfblocks:valueChanged');
  expect_raised(@() sfb_step(blk, 0.1, false), 'sfblocks:valueChanged', 'a step whose change is an error');
  expect_raised(@() sfb_run(blk, [0.5 0; 0.5 0.5]), 'sfblocks:valueChanged', 'a run whose change is an error');
  warning('on', 'sfblocks:valueChanged');
  if ~isequal(sfb_state(blk), before)
    error('the block stepped on values whose change was an error');
  end
  sfb_close(blk);
end

function test_parameters_changed_by_name(cfg)
  % By name, only the given parameters change; the next steps are those of a block opened
  % with the new values. A flexible ramp reads its target only when re-initialised: the change
  % is told and the ramp goes on as before; with 'reinit', true it re-initialises at once,
  % tells nothing, and runs as a ramp opened with that target.
  warning('off', 'backtrace', 'local');
  pi_names = {'initValue', 0, 'propGain', 0.5, 'integGain', 0.125, 'upperLimit', 0.75, 'lowerLimit', -0.75};
  blk = sfb_open('sfb_pi_aw_f16', pi_names{:}, 'real', true);
  sfb_set_params(blk, 'integGain', 0.25, 'p5', -0.5);
  changed = pi_names;
  changed([6 10]) = {0.25, -0.5};
  fresh = sfb_open('sfb_pi_aw_f16', changed{:}, 'real', true);
  if ~isequal(sfb_parameters(blk), sfb_parameters(fresh)) || ...
     ~isequal(sfb_run(blk, [0.5 0; -0.25 0; 0.9 1]), sfb_run(fresh, [0.5 0; -0.25 0; 0.9 1]))
    error('a change by name differs from a block opened with the new values');
  end
  [~, applies] = sfb_parameters(blk);
  if ~isequal(struct2cell(applies)', {'reinit', 'step', 'step', 'step', 'step'})
    error('applies: %s', strjoin(struct2cell(applies)', ', '));
  end
  sfb_close(blk);
  sfb_close(fresh);

  ramp = {'initValue', 0, 'duration', 0.01, 'target', 0.5, 'samplePeriod', 0.001, 'incrMax', 0.5, 'unused', 0};
  retarget = ramp;
  retarget{6} = 0.25;
  cases = {
    % label                       change                          told                                                      runs like
    'target without reinit',      {'target', 0.25},               'target (p3): the block reads this parameter only when it is re-initialised', ramp
    'target with reinit',         {'target', 0.25, 'reinit', true}, '',                                                     retarget
    'a value read every step',    {'incrMax', 0.5},               '',                                                       ramp
  };
  for c = 1:rows(cases)
    [label, change, words, like] = cases{c, :};
    blk = sfb_open('sfb_flexramp_f16', ramp{:}, 'real', true);
    ref = sfb_open('sfb_flexramp_f16', like{:}, 'real', true);
    told = warnings_of(@() sfb_set_params(blk, change{:}));
    if isempty(words) ~= isempty(told) || (~isempty(words) && isempty(strfind(told{2}, words)))
      error('%s: told %s, expected "%s"', label, disp_text(told), words);
    end
    [y, s] = sfb_run(blk, 20);
    [y_ref, s_ref] = sfb_run(ref, 20);
    if ~isequal(y, y_ref) || ~isequal(s, s_ref)
      error('%s: the ramp runs otherwise than expected', label);
    end
    sfb_close(blk);
    sfb_close(ref);
  end
end

function test_unknown_names_are_refused_with_the_nearest(cfg)
  blk = sfb_open('sfb_pi_aw_f16', 0, 16384, 4096, 24576, -24576);
  refusals = {
    @() sfb_open('sfb_pi_aw_f61'),                        'sfblocks:badInput', 'did you mean sfb_pi_aw_f16'
    @() sfb_describe('sfb_pi_aw_f61'),                    'sfblocks:badInput', 'did you mean sfb_pi_aw_f16'
    @() sfb_open('sfb_pi_aw_f16', 'propGan', 1),          'sfblocks:badInput', 'expected one of initValue (p1), propGain (p2)'
    @() sfb_set_params(blk, 'propGan', 1),                'sfblocks:badInput', 'expected one of initValue (p1), propGain (p2)'
    @() sfb_set_params(blk, 'propGain', 1, 'propGain', 2), 'sfblocks:badInput', 'propGain (p2): given twice'
    @() sfb_set_params(blk, 16384),                       'sfblocks:badInput', 'give only the changed ones by name'
    @() sfb_set_params(blk, 'real', true),                'sfblocks:badInput', 'unknown parameter name'
    @() sfb_open('sfb_pi_aw_f16', 0, 'propGain'),         'sfblocks:usage',    'expected a value after the name'
    @() sfb_open('sfb_pi_aw_f16', 'propGain', 1, 2),      'sfblocks:usage',    'expected a name'
    @() sfb_open('sfb_pi_aw_f16', 'propGain', 'x'),       'sfblocks:type',     'propGain: expected one real number'
    @() sfb_open('sfb_pi_aw_f16', 0, 1, 2, 3, 4, 'real', [1 1]), 'sfblocks:type', 'real: expected one real number'
    @() sfb_run(blk, struct('error', int16(1))),          'sfblocks:shape',    'one field per input port (error, stopIntegFlag)'
    @() sfb_run(blk, struct('error', int16(1), 'stop', false)), 'sfblocks:shape', 'no field stopIntegFlag'
  };
  for r = 1:rows(refusals)
    expect_refusal(r, refusals{r, :});
  end
  sfb_close(blk);
end

% Refusal R of a table: CALL raises an error with identifier ID whose message holds WORDS.
function expect_refusal(r, call, id, words)
  try
    call();
    error('sfblocks:tests:notRaised', 'refusal %d: nothing raised', r);
  catch err
    if ~strcmp(err.identifier, id) || isempty(strfind(err.message, words))
      error('refusal %d: raised %s (%s), expected %s with "%s"', r, err.identifier, err.message, id, words);
    end
  end
end

% ---- batches ------------------------------------------------------------------------------

% The same values, bit for bit, in the same class.
function yes = same_bits(a, b)
  yes = strcmp(class(a), class(b)) && isequal(size(a), size(b));
  if yes && isfloat(a)
    yes = isequal(typecast(a(:), ifelse(isa(a, 'single'), 'uint32', 'uint64')), typecast(b(:), ifelse(isa(b, 'single'), 'uint32', 'uint64')));
  elseif yes
    yes = isequal(a, b);
  end
end

% Instance J's values of name/value parameters whose values are one for all or one per instance.
function p = instance_parameters(params, j)
  p = params;
  for k = 2:2:numel(p)
    if numel(p{k}) > 1
      p{k} = p{k}(j);
    end
  end
end

% STEPS rows of inputs for a batch of N: a struct by port name of STEPS-by-N matrices (a
% STEPS-by-1 column for the port numbered SHARED), raw samples of the ports' classes or real
% numbers in their formats.
function u = batch_inputs(blk, d, steps, n, real, shared)
  u = struct();
  for k = 1:numel(blk.input_names)
    cols = ifelse(k == shared, 1, n);
    fmt = d.inputs(k).format;
    if strcmp(fmt, 'boolean')
      v = rand(steps, cols) < 0.3;
    elseif ~real
      cls = blk.inputs{k};
      if strcmp(cls, 'single')
        v = single(randn(steps, cols));
      else
        v = cast(double(intmin(cls)) + floor(rand(steps, cols) * (double(intmax(cls)) - double(intmin(cls)) + 1)), cls);
      end
    elseif strncmp(fmt, 'angle', 5)
      v = (rand(steps, cols) - 0.5) * 6;
    elseif strcmp(fmt, 'single')
      v = randn(steps, cols) * 0.7;
    else
      v = (rand(steps, cols) - 0.5) * 1.8;
    end
    u.(blk.input_names{k}) = v;
  end
end

function uj = instance_inputs(u, j)
  uj = u;
  for f = fieldnames(u)'
    if columns(u.(f{1})) > 1
      uj.(f{1}) = u.(f{1})(:, j);
    end
  end
end

function expect_instance(batch_result, single_result, j, what)
  for f = fieldnames(single_result)'
    if ~same_bits(batch_result.(f{1})(:, j), single_result.(f{1}))
      error('%s: %s of instance %d differs from its single block', what, f{1}, j);
    end
  end
end

function test_a_batch_equals_single_blocks_bit_for_bit(cfg)
  % Each row: a batch of 4 with parameters one for all or one per instance, against 4 blocks
  % opened one by one: a run, a change of parameters by name (per instance) and a
  % re-initialisation mid-run, a second run, a step; outputs, every state leaf and the values
  % in force equal bit for bit.
  warning('off', 'sfblocks:valueChanged', 'local');
  n = 4;
  ramp_real = {'initValue', [0 0.1 -0.2 0.3], 'duration', 0.01, 'target', [0.25 0.5 0.75 -0.5], 'samplePeriod', 0.001, ...
               'incrMax', 0.5, 'unused', 0};
  ramp_raw = {'initValue', [0 3277 -6554 9830], 'duration', 328, 'target', [8192 16384 24576 -16384], ...
              'samplePeriod', 2147484, 'incrMax', 2^30, 'unused', 0};
  pi_real = {'initValue', 0, 'propGain', [0.5 0.25 1 2], 'integGain', 0.125, 'upperLimit', 0.75, ...
             'lowerLimit', [-0.75 -0.5 -0.25 -1]};
  pi_raw = {'initValue', 0, 'propGain', [16384 8192 32768 65536], 'integGain', 4096, 'upperLimit', 24576, ...
            'lowerLimit', [-24576 -16384 -8192 -32768]};
  track = {'initAngle', [0 0.5 -1 2], 'errorGain', 0.01, 'leadGain', 0.5, 'thetaGain', 0.05, 'unused', 0};
  cases = {
    % module                  real   parameters  change mid-run                               shared input
    'sfb_sin_flta',           false, {},         {},                                          0
    'sfb_sin_flta',           true,  {},         {},                                          1
    'sfb_flexramp_f16',       true,  ramp_real,  {'target', [0.1 0.2 0.3 0.4]},               0
    'sfb_flexramp_f16',       false, ramp_raw,   {'target', [3277 6554 9830 13107]},          0
    'sfb_pi_aw_f16',          true,  pi_real,    {'propGain', [1 0.5 0.25 0.125]},            2
    'sfb_pi_aw_f16',          false, pi_raw,     {'propGain', [32768 16384 8192 4096]},       0
    'sfb_angletrack_a32ff',   true,  track,      {'errorGain', [0.02 0.01 0.005 0.03]},       0
  };
  steps = 12;
  for c = 1:rows(cases)
    [module, real, params, change, shared] = cases{c, :};
    what = sprintf('%s (%s units)', module, ifelse(real, 'real', 'raw'));
    rand('seed', c);
    randn('seed', c);
    d = sfb_describe(module);
    batch = sfb_open_batch(module, n, params{:}, 'real', real);
    singles = cell(1, n);
    for j = 1:n
      pj = instance_parameters(params, j);
      singles{j} = sfb_open(module, pj{:}, 'real', real);
    end
    if batch.instances ~= n || ~isequal(batch.output_names, singles{1}.output_names) || ~isequal(batch.outputs, singles{1}.outputs)
      error('%s: the batch describes its ports otherwise than a single block', what);
    end
    for half = 1:2
      if isempty(batch.input_names)
        u = steps;
      else
        u = batch_inputs(batch, d, steps, n, real, shared);
      end
      [y, s] = sfb_run(batch, u);
      for j = 1:n
        if isempty(batch.input_names)
          [yj, sj] = sfb_run(singles{j}, u);
        else
          [yj, sj] = sfb_run(singles{j}, instance_inputs(u, j));
        end
        expect_instance(y, yj, j, sprintf('%s, run %d', what, half));
        expect_instance(s, sj, j, sprintf('%s, state of run %d', what, half));
      end
      if half == 1 && ~isempty(change)
        sfb_set_params(batch, change{:});
        for j = 1:n
          cj = instance_parameters(change, j);
          sfb_set_params(singles{j}, cj{:});
        end
      end
      if half == 1 && ~isempty(d.state)
        sfb_reinit(batch);
        cellfun(@sfb_reinit, singles);
      end
    end
    % A step, with one value for every instance on the first input port.
    row = cellfun(@(f) u.(f)(1, :), batch.input_names, 'UniformOutput', false);
    if ~isempty(row)
      row{1} = row{1}(1);
    end
    out = cell(1, numel(batch.outputs));
    [out{:}] = sfb_step(batch, row{:});
    for j = 1:n
      rj = cellfun(@(v) v(min(j, numel(v))), row, 'UniformOutput', false);
      oj = cell(1, numel(out));
      [oj{:}] = sfb_step(singles{j}, rj{:});
      for k = 1:numel(out)
        if ~same_bits(out{k}(j), oj{k})
          error('%s: the step of instance %d differs on %s', what, j, batch.output_names{k});
        end
      end
      expect_instance(struct2cell_rows(sfb_state(batch), j), sfb_state(singles{j}), 1, [what ' state']);
      expect_instance(struct2cell_rows(sfb_parameters(batch), j), sfb_parameters(singles{j}), 1, [what ' parameters']);
    end
    sfb_close(batch);
    cellfun(@sfb_close, singles);
  end
end

% Row J of every field of a struct of columns.
function r = struct2cell_rows(s, j)
  r = s;
  for f = fieldnames(s)'
    r.(f{1}) = s.(f{1})(j);
  end
end

function test_a_failing_instance_stops_the_batch(cfg)
  % The probe counts the output calls of its loaded module and fails at the third: the batch
  % stops naming the instance, and every later call on it is refused as closed.
  cases = {
    % instances  call                         instance named
    2,           @(b) sfb_run(b, 5),          'instance 1 of 2'
    3,           @(b) sfb_step(b),            'instance 3 of 3'
  };
  for c = 1:rows(cases)
    [n, call, instance] = cases{c, :};
    batch = sfb_open_batch(cfg.probe, n, 0, 3, 1.5);
    try
      call(batch);
      error('sfblocks:tests:notRaised', 'the batch of %d did not fail', n);
    catch err
      if ~strcmp(err.identifier, 'sfblocks:blockError') || isempty(strfind(err.message, instance)) || ...
         isempty(strfind(err.message, 'outputs refused at the third call'))
        error('a batch of %d raised %s: %s', n, err.identifier, err.message);
      end
    end
    expect_raised(@() sfb_step(batch), 'sfblocks:closed', sprintf('a step of the stopped batch of %d', n));
    sfb_close(batch);
  end
end

function test_batch_refusals_and_strict_refusal(cfg)
  pi_real = {'initValue', 0, 'propGain', 0.5, 'integGain', 0.125, 'upperLimit', 0.5, 'lowerLimit', -0.5};
  batch = sfb_open_batch('sfb_pi_aw_f16', 3, pi_real{:}, 'real', true, 'strict', true);
  sfb_step(batch, 0.25, false);
  before = {sfb_parameters(batch), sfb_state(batch)};
  refusals = {
    @() sfb_open_batch('sfb_pi_aw_f16', 0, pi_real{:}),                  'sfblocks:range',    'N: expected a whole number of instances'
    @() sfb_open_batch('sfb_pi_aw_f16', 2.5, pi_real{:}),                'sfblocks:range',    'N: expected a whole number of instances'
    @() sfb_open_batch('sfb_pi_aw_f16', 3, pi_real{1:3}, [1 2], pi_real{5:end}), 'sfblocks:type', 'propGain: expected one real number for every instance or a vector of 3'
    @() sfb_step(batch, [0.25 0.5], false),                              'sfblocks:shape',    'in1 (error): expected one value for every instance or a vector of 3'
    @() sfb_run(batch, struct('error', zeros(4, 2), 'stopIntegFlag', false(4, 1))), 'sfblocks:shape', 'expected a 4-by-3 matrix'
    @() sfb_run(batch, zeros(4, 2)),                                     'sfblocks:shape',    'a batch runs on a struct of inputs by port name'
    @() sfb_set_params(batch, 'propGain', [1 2]),                        'sfblocks:type',     'propGain: expected one real number for every instance or a vector of 3'
    @() sfb_set_params(batch, 'propGain', [0.5 0.3 0.5]),                'sfblocks:badInput', '''strict'', true'
    @() sfb_step(batch, [0.25 0.1 0.25], false),                         'sfblocks:badInput', 'instance 2 of 3'
    @() sfb_run(batch, struct('error', [0.25 0.25 0.25; 0.25 0.25 3], 'stopIntegFlag', false(2, 1))), 'sfblocks:badInput', 'step 3, instance 3 of 3'
  };
  for r = 1:rows(refusals)
    expect_refusal(r, refusals{r, :});
  end
  if ~isequal({sfb_parameters(batch), sfb_state(batch)}, before)
    error('a refused call changed the batch');
  end
  sfb_close(batch);
  % Without strict refusal a change is told once for the batch, naming the instances.
  batch = sfb_open_batch('sfb_pi_aw_f16', 3, pi_real{:}, 'real', true);
  told = warnings_of(@() sfb_set_params(batch, 'propGain', [0.5 0.3 0.3]));
  if isempty(told) || ~strcmp(told{1}, 'sfblocks:valueChanged') || ...
     isempty(strfind(told{2}, 'propGain (p2), instances 2 and 3 of 3: 0.3 became 0.29998779296875'))
    error('the batch told %s', disp_text(told));
  end
  sfb_close(batch);
end

function test_sfb_step_is_the_gateway_under_a_second_name(cfg)
  % sfb_step is the MEX gateway itself (a link beside it, no M-file between), takes a block's
  % struct or its id alike, and clearing it closes the blocks as clearing the gateway does.
  if exist('sfb_step') ~= 3
    error('sfb_step is not the MEX gateway (exist gives %d)', exist('sfb_step'));
  end
  a = sfb_open('sfb_pi_aw_f16', 0, 16384, 4096, 24576, -24576);
  b = sfb_open('sfb_pi_aw_f16', 0, 16384, 4096, 24576, -24576);
  for k = 1:20
    e = int16(k * 500 - 4000);
    [ua, la] = sfb_step(a, e, false);
    [ub, lb] = sfb_step(b.id, e, false);
    if ~isequal({ua, la}, {ub, lb}) || ~strcmp(class(ub), 'int16')
      error('a step by id differs from a step by struct at step %d', k);
    end
  end
  clear('sfb_step');
  expect_raised(@() sfb_step(a, 1, false), 'sfblocks:closed', 'a block opened before sfb_step was cleared');
  c = sfb_open('sfb_pi_aw_f16', 0, 16384, 4096, 24576, -24576);
  [uc, lc] = sfb_step(c.id, int16(-3500), false);
  ref = sfb_open('sfb_pi_aw_f16', 0, 16384, 4096, 24576, -24576);
  [ur, lr] = sfb_step(ref, int16(-3500), false);
  if ~isequal({uc, lc}, {ur, lr})
    error('a block opened after sfb_step was cleared steps otherwise');
  end
  sfb_close(c);
  sfb_close(ref);
end

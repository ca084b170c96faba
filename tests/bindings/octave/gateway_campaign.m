function gateway_campaign(gateway_dir, seed, calls)
  % A bounded random-call campaign on the Octave front end. With the fixed SEED it makes CALLS
  % calls of every sfb_* function and of the gateway itself, over several modules, with
  % arguments of every kind a user can pass: sparse, complex, empty, integer, logical, cell,
  % struct, text, function handles, NaN and infinities, huge and negative numbers, forged,
  % closed and stale handles (the gateway is cleared from memory now and then), and random
  % numbers of steps. About half of the calls are well formed, so that the blocks really run.
  %
  % Every call must return or raise an error whose identifier starts with sfblocks:; a run
  % that returns must give one row per step. Octave must survive: a crash ends octave-cli
  % before the closing line, and the test fails on its exit status.
  addpath(gateway_dir);
  % Value changes are told on most calls with random numbers; the campaign looks at errors.
  warning('off', 'sfblocks:valueChanged');
  rand('state', seed);
  randn('state', seed);
  modules = {
    % module                 parameters
    'sfb_pi_aw_f16',         {8192, 49152, 2048, 24576, -16384}
    'sfb_pi_aw_flt',         {-0.125, 1.25, 0.03125, 2.5, -3}
    'sfb_flexramp_flt',      {0, 1, 10, 0.001, 1, 0}
    'sfb_sin_flta',          {}
    'sfb_dcripple_f16ff',    {}
    'sfb_iir3_flt',          {1, 0, 0, 0, 0, 0, 0}
  };
  st = struct('open', {{}}, 'stale', {{}}, 'raised', 0, 'returned', 0, 'reloads', 0, 'failures', {{}});
  functions = {'open', 'step', 'run', 'state', 'reinit', 'set_params', 'close', 'gateway', 'reload', 'parameters', ...
               'describe', 'open_batch'};
  weights = [3 6 6 2 1 2 2 1 0.05 1 1 1.5];
  for n = 1:calls
    what = functions{pick(weights)};
    if strcmp(what, 'reload')
      % Every block of this load goes stale; the reloaded gateway must refuse their handles.
      st.stale = [st.stale st.open];
      st.open = {};
      clear('sfblock_gateway');
      st.reloads = st.reloads + 1;
      continue;
    end
    [f, args, nout, steps] = make_call(what, st, modules);
    try
      out = cell(1, nout);
      if nout == 0
        f(args{:});
      else
        [out{:}] = f(args{:});
      end
      st.returned = st.returned + 1;
      if any(strcmp(what, {'open', 'open_batch'})) && nout == 1
        st.open{end + 1} = out{1};
        if numel(st.open) > 12
          sfb_close(st.open{1});
          st.open(1) = [];
        end
      elseif strcmp(what, 'close') && is_block(args{1})
        st.open = st.open(~cellfun(@(b) isequal(b, args{1}), st.open));
      elseif strcmp(what, 'run') && ~isempty(steps) && nout >= 1
        if ~isstruct(out{1}) || (~isempty(fieldnames(out{1})) && rows(first_field(out{1})) ~= steps)
          st.failures{end + 1} = sprintf('call %d: run of %d steps returned %d rows', n, steps, rows(first_field(out{1})));
        end
      end
    catch err
      st.raised = st.raised + 1;
      if ~strncmp(err.identifier, 'sfblocks:', 9)
        st.failures{end + 1} = sprintf('call %d: sfb_%s(%s) raised "%s": %s', n, what, describe_args(args), ...
                                       err.identifier, err.message);
      end
    end
  end
  cellfun(@(b) try_close(b), st.open);
  printf('campaign: seed %d, %d calls: %d returned, %d raised sfblocks:*, %d reloads, %d failures\n', seed, calls, ...
         st.returned, st.raised - numel(st.failures), st.reloads, numel(st.failures));
  if ~isempty(st.failures)
    printf('%s\n', st.failures{1:min(end, 20)});
    error('sfblocks:tests:failed', 'the gateway campaign found %d calls that neither worked nor raised sfblocks:*', ...
          numel(st.failures));
  end
end

function k = pick(weights)
  k = find(rand() * sum(weights) < cumsum(weights), 1);
end

% A whole number from LO to HI (Octave's randi checks its arguments at length on every call).
function n = whole(lo, hi)
  n = lo + floor(rand() * (hi - lo + 1));
end

function yes = chance(p)
  yes = rand() < p;
end

function b = is_block(v)
  b = isstruct(v) && isscalar(v) && isfield(v, 'id') && isfield(v, 'inputs');
end

function v = first_field(s)
  f = fieldnames(s);
  v = s.(f{1});
end

function try_close(b)
  try
    sfb_close(b);
  catch
  end
end

% One call: the function, its arguments, how many results are asked for, and for a
% well-formed run the number of steps it must give (else []).
function [f, args, nout, steps] = make_call(what, st, modules)
  steps = [];
  well_formed = chance(0.5);
  blk = any_block(st, well_formed);
  switch what
    case 'open'
      f = @sfb_open;
      nout = double(chance(0.9));
      m = modules(whole(1, rows(modules)), :);
      if well_formed
        args = [m(1) m{2}];
        if chance(0.3)
          args = [args {'real', chance(0.5)}];
        end
        if chance(0.2)
          args = [args {'strict', chance(0.5)}];
        end
      else
        args = [{maybe(m{1})} random_list(whole(0, 8))];
        if chance(0.3)
          names = {'real', 'strict', 'propGain', 'p1', 'target', 'nosuch', ''};
          args = [args {names{whole(1, numel(names))}, random_value()}];
        end
      end
    case 'step'
      f = @sfb_step;
      if well_formed && is_block(blk)
        args = [{blk} cellfun(@(c) sample_of(c), blk.inputs, 'UniformOutput', false)];
        nout = whole(0, numel(blk.outputs));
      else
        args = [{blk} random_list(whole(0, 10))];
        nout = whole(0, 3);
      end
    case 'run'
      f = @sfb_run;
      nout = whole(0, 2) + double(chance(0.05));
      if well_formed && is_block(blk)
        [u, steps] = inputs_of(blk);
        args = {blk, u};
      else
        args = [{blk} random_list(whole(0, 3))];
      end
    case 'state'
      f = @sfb_state;
      nout = double(chance(0.8));
      args = [{blk} random_list(double(~well_formed) * whole(0, 2))];
    case 'reinit'
      f = @sfb_reinit;
      nout = 0;
      args = [{blk} random_list(double(~well_formed) * whole(0, 2))];
    case 'set_params'
      f = @sfb_set_params;
      nout = 0;
      if well_formed && is_block(blk)
        p = modules{strcmp(modules(:, 1), blk.module), 2};
        args = [{blk} cellfun(@(v) v * (1 + 0.1 * randn()), p, 'UniformOutput', false)];
        if chance(0.5) && ~isempty(blk.parameters)
          k = whole(1, numel(blk.parameters));
          args = {blk, blk.parameters{k}, p{k} * (1 + 0.1 * randn()), 'reinit', chance(0.5)};
        end
      else
        args = [{blk} random_list(whole(0, 10))];
      end
    case 'close'
      f = @sfb_close;
      nout = 0;
      args = [{blk} random_list(double(~well_formed) * whole(0, 2))];
    case 'open_batch'
      f = @sfb_open_batch;
      nout = double(chance(0.9));
      m = modules(whole(1, rows(modules)), :);
      n = whole(1, 5);
      if well_formed
        p = m{2};
        for k = 1:numel(p)
          if chance(0.3)
            p{k} = p{k} * (1 + 0.1 * randn(1, n));  % one value per instance
          end
        end
        args = [m(1) {n} p];
        if chance(0.3)
          args = [args {'real', chance(0.5)}];
        end
      else
        args = [{maybe(m{1}), maybe(n)} random_list(whole(0, 8))];
      end
    case 'parameters'
      f = @sfb_parameters;
      nout = whole(0, 2);
      args = [{blk} random_list(double(~well_formed) * whole(0, 2))];
    case 'describe'
      f = @sfb_describe;
      nout = double(chance(0.9));
      if well_formed
        args = {modules{whole(1, rows(modules)), 1}};
      else
        args = [{maybe(blk)} random_list(double(chance(0.3)) * whole(0, 2))];
      end
    otherwise  % the gateway itself, with a command or anything else first
      f = @sfblock_gateway;
      nout = whole(0, 2);
      commands = {'open', 'step', 'run', 'state', 'reinit', 'set_params', 'close', 'parameters', 'describe', ...
                  'open_batch', 'running', '', 'OPEN'};
      if chance(0.7)
        first = commands{whole(1, numel(commands))};
      else
        first = random_value();
      end
      args = [{first} {blk} random_list(whole(0, 4))];
  end
end

% An open block, a stale or closed one, or anything a user might pass as a block.
function blk = any_block(st, well_formed)
  if well_formed && ~isempty(st.open)
    blk = st.open{whole(1, numel(st.open))};
    return;
  end
  r = rand();
  if r < 0.3 && ~isempty(st.stale)
    blk = st.stale{whole(1, numel(st.stale))};
  elseif r < 0.5 && ~isempty(st.open)
    b = st.open{whole(1, numel(st.open))};
    forged = {b.id, b.id + 0.5, complex(b.id, 1), sparse(b.id), int32(b.id), -b.id, [b.id b.id], ...
              struct('id', b.id), struct('id', b.id, 'module', 'sfb_sin_flta'), setfield(b, 'id', b.id + 1), ...
              {b}, [b b]};
    blk = forged{whole(1, numel(forged))};
  else
    blk = random_value();
  end
end

% One sample for a port of class CLS: in range, at its edges, or out of range.
function v = sample_of(cls)
  values = {0, 1, -1, 127, 255, 32767, -32768, 65535, 2^31 - 1, -2^31, 2^32 - 1, 0.5, 1e10, NaN, Inf, randn() * 1000};
  v = values{whole(1, numel(values))};
  if chance(0.5)
    v = cast_or_keep(v, cls);
  end
  if chance(0.1)
    v = sparse(double(v));
  end
end

function v = cast_or_keep(v, cls)
  if strcmp(cls, 'logical')
    v = logical(abs(v) > 0.5 & ~isnan(v));
  else
    v = cast(v, cls);
  end
end

% Inputs of a well-formed run: a cell of columns of the ports' classes (some sparse), or a
% number of steps for a block without inputs; and the number of steps it must give.
function [u, steps] = inputs_of(blk)
  if isempty(blk.inputs)
    if chance(0.8)
      steps = whole(0, 300);
      u = steps;
    else
      u = 10^whole(12, 30);  % refused: more than memory
      steps = [];
    end
    return;
  end
  steps = whole(0, 200);
  u = cell(1, numel(blk.inputs));
  for k = 1:numel(blk.inputs)
    col = randn(steps, 1) * 1000;
    if strcmp(blk.inputs{k}, 'logical')
      col = col > 500;
    else
      col = cast(col, blk.inputs{k});
    end
    if chance(0.2) && (islogical(col) || isa(col, 'double'))
      col = sparse(col);
    end
    if chance(0.2)
      col = col.';
    end
    u{k} = col;
  end
end

% Sometimes the value itself, sometimes anything else.
function v = maybe(v)
  if chance(0.3)
    v = random_value();
  end
end

function list = random_list(n)
  list = cell(1, n);
  for k = 1:n
    list{k} = random_value();
  end
end

% A value of any kind and shape a user might pass.
function v = random_value()
  shapes = {[1 1], [0 0], [1 0], [3 1], [1 3], [2 2], [4 2 2], [200 1]};
  shape = shapes{whole(1, numel(shapes))};
  numbers = {0, 1, -1, 0.5, 2.7, NaN, Inf, -Inf, 1e30, -1e30, 2^53, 2^62, 1e-300, 3};
  x = numbers{whole(1, numel(numbers))} * ones(shape);
  switch whole(1, 16)
    case 1, v = x;
    case 2, v = sparse(double(x(:, :, 1)));
    case 3, v = sparse(logical(x(:, :, 1) ~= 0));
    case 4, v = sparse(whole(0, 1) * 1e5 + 1, 1);      % empty sparse column, up to 100001 rows
    case 5, v = complex(x, randn(shape));
    case 6, v = int8(x);
    case 7, v = uint64(x);
    case 8, v = int32(x);
    case 9, v = logical(x ~= 0 & ~isnan(x));
    case 10, v = single(x);
    case 11, v = {x, 'a'};
    case 12, v = struct('id', x, 'module', 'sfb_pi_aw_f16');
    case 13, v = 'sfb_pi_aw_f16';
    case 14, v = @sin;
    case 15, v = [];
    otherwise, v = whole(-5, 1e9);
  end
end

function t = describe_args(args)
  t = strjoin(cellfun(@(a) sprintf('%s %s', mat2str(size(a)), class(a)), args, 'UniformOutput', false), ', ');
end

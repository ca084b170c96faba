function skipped = test_compat_trap(config)
  % mexCallMATLABWithTrapWithObject never unwinds: it hands back the function's results, or the
  % error the function raised (its own identifier and text, not Octave's generic trap object)
  % with no results; nothing is printed.
  skipped = '';
  [exception, answered, sum_] = sfb_compat_probe('trap', 'plus', 1, 2, 3);
  assert_equal(exception, [], 'no exception when the function succeeds');
  assert_equal(answered, 1, 'the result is handed back');
  assert_equal(sum_, 5, 'the result');

  [exception, answered, rows_, cols_] = sfb_compat_probe('trap', 'size', 2, zeros(2, 3));
  assert_equal(exception, [], 'no exception for two results');
  assert_equal([answered; rows_, cols_], [1 1; 2 3], 'two results handed back');

  [exception, answered] = sfb_compat_probe('trap', 'zeros', 0, 2);
  assert_equal(exception, [], 'no exception when no result is asked');
  assert_equal(answered, zeros(1, 0), 'no result asked');

  failing = {
    % what fails                      function                         results  arguments                               identifier
    'error with an identifier',       'error',                         1,       {'sfb:test:trapped', 'trapped text'},   'sfb:test:trapped';
    'error asked for two results',    'error',                         2,       {'sfb:test:trapped2', 'trapped text'},  'sfb:test:trapped2';
    'error asked for no result',      'error',                         0,       {'sfb:test:trapped0', 'trapped text'},  'sfb:test:trapped0';
    'error raised by message object', 'error',                         1,       {message('sfb:test:Msg', 'x')},         'sfb:test:Msg';
  };
  for k = 1:rows(failing)
    [what, name, nout, args, identifier] = failing{k, :};
    [exception, answered] = sfb_compat_probe('trap', name, nout, args{:});
    assert(isstruct(exception), '%s: no exception struct', what);
    assert_equal(exception.identifier, identifier, [what ': identifier']);
    assert_equal(answered, zeros(1, nout), [what ': no result handed back beside the error']);
  end

  % Errors with Octave's own texts: the function is unknown, or it gives no result where one is asked.
  [exception, answered] = sfb_compat_probe('trap', 'sfb_no_such_function', 1);
  assert(isstruct(exception) && ~isempty(strfind(exception.message, 'sfb_no_such_function')), ...
         'unknown function: the exception names it');
  assert_equal(answered, 0, 'unknown function: no result');
  [exception, answered] = sfb_compat_probe('trap', 'returns_nothing', 1);
  assert(isstruct(exception) && ~isempty(exception.message), 'no result where one is asked: an exception');
  assert_equal(answered, 0, 'no result where one is asked: no result');

  printed = evalc('sfb_compat_probe(''trap'', ''error'', 1, ''sfb:test:quiet'', ''not to be printed'');');
  assert_equal(printed, '', 'a trapped error prints nothing');

  % Without the support folder on the path the call still does not unwind: Octave's generic
  % error object stands in for the error.
  rmpath(config.module_dir);
  try
    [exception, answered] = sfb_compat_probe('trap', 'error', 1, 'sfb:test:trapped', 'trapped text');
  catch err
    addpath(config.module_dir);
    rethrow(err);
  end
  addpath(config.module_dir);
  assert(isstruct(exception) && ~isempty(exception.identifier), 'without the wrapper: an exception');
  assert_equal(answered, 0, 'without the wrapper: no result');
end

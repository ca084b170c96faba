function skipped = test_compat_call(config)
  % mexCallMATLABWithObject calls an Octave function by name and hands its results back; an
  % error the function raises unwinds out of the module with its own identifier and text.
  skipped = '';
  assert_equal(sfb_compat_probe('call', 'plus', 2, 3), 5, 'one result');
  [rows_, cols_] = sfb_compat_probe('call', 'size', zeros(2, 3));
  assert_equal([rows_, cols_], [2 3], 'two results');

  err = expect_error(@() sfb_compat_probe('call', 'error', 'sfb:test:raised', 'raised by the called function'), ...
                     'sfb:test:raised', 'error called through the module');
  assert_equal(err.message, 'raised by the called function', 'text of the raised error');

  % The modules' way to refuse: "message" builds the object, "error" raises it.
  msg = sfb_compat_probe('call', 'message', 'sfb:test:Refused', 'argument');
  expect_error(@() sfb_compat_probe('call', 'error', msg), 'sfb:test:Refused', 'error(message(...)) through the module');

  % An unknown function is Octave's own error (its identifier is Octave's to choose).
  returned = false;
  try
    sfb_compat_probe('call', 'sfb_no_such_function');
    returned = true;
  catch err
    assert(~isempty(strfind(err.message, 'sfb_no_such_function')), 'unknown function: "%s" does not name it', err.message);
  end
  assert(~returned, 'unknown function called through the module: returned');
end

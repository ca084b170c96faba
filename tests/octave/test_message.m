function skipped = test_message(config)
  % The support function message, staged next to the modules, builds what error needs: the
  % identifier and a readable text from the arguments, which error raises as given.
  skipped = '';
  assert_equal(which('message'), fullfile(config.module_dir, 'message.m'), 'message is found next to the modules');
  assert_equal(exist(fullfile(config.module_dir, 'sfb_trap_call.m'), 'file'), 2, 'sfb_trap_call.m is next to the modules');

  label = 'MEX level2 S-function "sfb_x"';
  cases = {
    % identifier                                              arguments        text
    'Simulink:SFunctions:SimStructTooFewRHSArguments',        {label, 4},      [label ' needs at least 4 right-hand arguments'];
    'Simulink:SFunctions:SimStructTooManyLHSArguments',       {label},         [label ' returns at most one result'];
    'Simulink:SFunctions:SimStructForthRHSArgIsNotInteger',   {label},         ['the flag given to ' label ' must be an integer scalar'];
    'Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn',   {label},         ['invalid flag passed to ' label ': only 0 is accepted'];
    'Simulink:SFunctions:SimStructSFunctionNameMismatch',     {'sfb_a', 'sfb_b'}, 'the module ''sfb_a'' was handed the SimStruct of S-function ''sfb_b''';
    'sfb:test:Other',                                         {'word', 2.5, 7}, 'sfb:test:Other word 2.5 7';
    'sfb:test:NoArguments',                                   {},              'sfb:test:NoArguments';
  };
  for k = 1:rows(cases)
    msg = message(cases{k, 1}, cases{k, 2}{:});
    assert_equal(msg, struct('message', cases{k, 3}, 'identifier', cases{k, 1}), ['message(' cases{k, 1} ', ...)']);
    err = expect_error(@() error(msg), cases{k, 1}, ['error(message(' cases{k, 1} ', ...))']);
    assert_equal(err.message, cases{k, 3}, ['text raised for ' cases{k, 1}]);
  end

  % The text is raised as it is, never read as a format.
  err = expect_error(@() error(message('sfb:test:Percent', '100%d \n')), 'sfb:test:Percent', 'text with a percent sign');
  assert_equal(err.message, 'sfb:test:Percent 100%d \n', 'text with a percent sign');
end

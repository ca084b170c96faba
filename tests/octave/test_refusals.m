function skipped = test_refusals(config)
  % Every module refuses a malformed initialization call with an Octave error carrying the
  % message identifier and a text that names the module; the first failing check decides.
  skipped = '';
  too_few = 'Simulink:SFunctions:SimStructTooFewRHSArguments';
  too_many = 'Simulink:SFunctions:SimStructTooManyLHSArguments';
  not_integer = 'Simulink:SFunctions:SimStructForthRHSArgIsNotInteger';
  invalid_flag = 'Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn';
  hand_over = 'sfblocks:handOver';  % an address no host in this process holds
  cases = {
    % call                              arguments                     results  identifier
    'three arguments',                  {0, [], []},                  1,       too_few;
    'three arguments, two results',     {0, [], []},                  2,       too_few;
    'no arguments',                     {},                           0,       too_few;
    'two results',                      {0, [], [], 0},               2,       too_many;
    'two results, flag 3',              {0, [], [], 3},               2,       too_many;
    'flag as the character ''0''',      {0, [], [], '0'},             1,       not_integer;
    'flag complex(0, 0)',               {0, [], [], complex(0, 0)},   1,       not_integer;
    'flag [0 0]',                       {0, [], [], [0 0]},           1,       not_integer;
    'flag []',                          {0, [], [], []},              1,       not_integer;
    'flag 0.5',                         {0, [], [], 0.5},             1,       not_integer;
    'flag NaN',                         {0, [], [], NaN},             1,       not_integer;
    'flag 2^32 (no 32-bit integer)',    {0, [], [], 2^32},            1,       not_integer;
    'flag false (logical, not numeric)', {0, [], [], false},          1,       not_integer;
    'flag {0} (a cell)',                {0, [], [], {0}},             1,       not_integer;
    'flag 3',                           {0, [], [], 3},               1,       invalid_flag;
    'flag -1',                          {0, [], [], -1},              0,       invalid_flag;
    'flag 3, dialog parameters given',  {0, [], [], 3, 1, 2},         1,       invalid_flag;
    'hand-over of address 0x1000',      {0, [4096; 0; 8480229], [], 0}, 1,     hand_over;
    'hand-over of the highest address', {0, [-1; -1; 8480229], [], 0}, 0,      hand_over;
    'hand-over in a 3-by-2 array',      {0, [4096 1; 0 2; 8480229 3], [], 0}, 1, hand_over;
    'hand-over with parameters',        {0, [4096; 0; 8480229], [], 0, 1, 2}, 1, hand_over;
  };
  for m = 1:numel(config.modules)
    module = config.modules{m};
    label = sprintf('MEX level2 S-function "%s"', module);
    fn = str2func(module);
    for k = 1:rows(cases)
      context = sprintf('%s: %s', module, cases{k, 1});
      err = expect_error(@() call_with_results(fn, cases{k, 2}, cases{k, 3}), cases{k, 4}, context);
      assert(~isempty(strfind(err.message, label)), '%s: message "%s" does not name %s', context, err.message, label);
    end
  end

  % The help of every module says whose call a hand-over is.
  for m = 1:numel(config.modules)
    text = get_help_text(config.modules{m});
    assert(~isempty(strfind(text, 'not for the prompt')), '%s: its help does not say the hand-over is the host''s', ...
           config.modules{m});
  end

  err = expect_error(@() sfb_sin_flta(0, [], []), too_few, 'three arguments');
  assert_equal(err.message, 'MEX level2 S-function "sfb_sin_flta" needs at least 4 right-hand arguments', ...
               'text of the refusal');
end

function skipped = test_sizes_reply(config)
  % sfb_sin_flta, a signal-only block, answers its command-line query with a 40-by-1 real double
  % column, zero but for the version tag and the options word, whatever form of flag 0, time,
  % state, input and dialog parameters it is given.
  skipped = '';
  expected = sizes_reply({});

  y = sfb_sin_flta(0, [], [], 0);
  assert_equal(class(y), 'double', 'class of the reply');
  assert_equal(size(y), [40 1], 'size of the reply');
  assert(isreal(y), 'the reply is real');
  assert_equal(y, expected, 'sfb_sin_flta(0, [], [], 0)');

  negative_zero = -0;
  assert(1 / negative_zero == -Inf, 'the flag below is negative zero');
  accepted = {
    % what differs             arguments
    'flag -0.0',               {0, [], [], negative_zero};
    'flag int32(0)',           {0, [], [], int32(0)};
    'flag single(0)',          {0, [], [], single(0)};
    'time and input given',    {1.5, [], [1 2 3], 0};
    'dialog parameters given', {0, [], [], 0, 1, 2, 3};
    'state one past the tag',  {0, [0; 0; 8480230], [], 0};  % not a host's SimStruct
    % A sparse state keeps only its nonzeros: they never stand for a host's SimStruct, even
    % when they read like one, and there may be fewer than three of them.
    'state sparse, nonzeros 1, 2 and the tag', {0, sparse([0 1; 0 2; 0 8480229]), [], 0};
    'state sparse(3, 1)',      {0, sparse(3, 1), [], 0};
  };
  for k = 1:rows(accepted)
    y = sfb_sin_flta(accepted{k, 2}{:});
    assert_equal(y, expected, accepted{k, 1});
  end

  % Asked for no result, the call still answers (as ans).
  sfb_sin_flta(0, [], [], 0);
  assert_equal(ans, expected, 'reply without a requested result');
end

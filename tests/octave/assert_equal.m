function assert_equal(observed, expected, context)
  % Octave's assert(observed, expected) (class, size and values), its report prefixed with
  % what was being checked.
  try
    assert(observed, expected);
  catch err
    error('sfb:test:mismatch', '%s:\n%s', context, err.message);
  end
end

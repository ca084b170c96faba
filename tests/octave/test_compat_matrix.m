function skipped = test_compat_matrix(config)
  % mxCreateDoubleMatrix_700 widens its 32-bit sizes to Octave's and keeps the complexity; a
  % negative size gives an empty dimension, as in our own host.
  skipped = '';
  cases = {
    % rows  cols  complex  size      is complex
    40,     1,    0,       [40 1],   0;
    1,      4,    0,       [1 4],    0;
    2,      3,    1,       [2 3],    1;
    0,      0,    0,       [0 0],    0;
    -1,     3,    0,       [0 3],    0;
    3,      -5,   1,       [3 0],    1;
  };
  for k = 1:rows(cases)
    [rows_, cols_, complex_, expected_size, expected_complex] = cases{k, :};
    context = sprintf('mxCreateDoubleMatrix_700(%d, %d, %d)', rows_, cols_, complex_);
    [m, is_complex] = sfb_compat_probe('matrix', rows_, cols_, complex_);
    assert_equal(size(m), expected_size, [context ': size']);
    assert_equal(is_complex, expected_complex, [context ': complexity']);
    assert_equal(class(m), 'double', [context ': class']);
    assert(all(m(:) == 0), '%s: not zero-filled', context);
  end
end

function skipped = test_state_block_reply(config)
  % sfb_pi_aw_f16, a state block with five dialog parameters, queried without them: it declares
  % its parameter count (entry 8) and stops there.
  skipped = '';
  if ~exist(fullfile(config.module_dir, 'sfb_pi_aw_f16.mex'), 'file')
    skipped = 'sfb_pi_aw_f16.mex is not built';
    return;
  end
  y = sfb_pi_aw_f16(0, [], [], 0);
  assert_equal(y(8), 5, 'dialog parameter count of sfb_pi_aw_f16');
  assert_equal(y, sizes_reply({8, 5}), 'sfb_pi_aw_f16(0, [], [], 0)');
end

function run_tests()
  % Runs every Octave test of the modules in this one session. Each test prints ok, skip (with
  % the reason) or FAIL (with what differed); any failure raises an error at the end, so that
  % octave-cli exits with a failure status.
  config = octave_test_config();
  addpath(config.module_dir);  % all a user needs: the modules and their support M-files
  addpath(config.probe_dir);

  tests = {@test_sizes_reply, @test_state_block_reply, @test_refusals, @test_all_modules, ...
           @test_exports, @test_message, @test_compat_matrix, @test_compat_call, ...
           @test_compat_trap, @test_call_memory};
  tests{end + 1} = @test_ramp_generators_reply;
  failed = {};
  for k = 1:numel(tests)
    name = func2str(tests{k});
    try
      skipped = tests{k}(config);
      if isempty(skipped)
        printf('ok    %s\n', name);
      else
        printf('skip  %s: %s\n', name, skipped);
      end
    catch err
      failed{end + 1} = name;
      printf('FAIL  %s\n      %s\n', name, strrep(err.message, "\n", "\n      "));
    end
  end
  if ~isempty(failed)
    error('sfb:octave_tests:failed', 'Octave tests failed: %s', strjoin(failed, ', '));
  end
end

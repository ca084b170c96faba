function skipped = test_ramp_generators_reply(config)
  % The three ramp generators, state blocks without input ports, answer the command-line query
  % with their dialog parameter count (entry 8) and nothing else but the tag and options.
  skipped = '';
  generators = {'sfb_flexramp_f16', 6; 'sfb_flexramp_flt', 6; 'sfb_flexsramp_flt', 7};
  for k = 1:rows(generators)
    name = generators{k, 1};
    if ~exist(fullfile(config.module_dir, [name '.mex']), 'file')
      skipped = [name '.mex is not built'];
      return;
    end
    assert_equal(feval(name, 0, [], [], 0), sizes_reply({8, generators{k, 2}}), [name '(0, [], [], 0)']);
  end
end

function skipped = test_all_modules(config)
  % Every module of the build has its Octave twin, and all of them load into this one session
  % side by side and answer the command-line query; none disturbs another, and a module cleared
  % from memory loads again.
  skipped = '';
  files = dir(fullfile(config.module_dir, '*.mex'));
  present = regexprep({files.name}, '\.mex$', '');
  missing = setdiff(config.modules, present);
  assert(isempty(missing), 'no Octave module built for: %s', strjoin(missing, ', '));
  names = union(config.modules, present);
  assert(~isempty(names), 'no Octave modules in %s', config.module_dir);

  first = cell(size(names));
  for k = 1:numel(names)
    name = names{k};
    assert_equal(which(name), fullfile(config.module_dir, [name '.mex']), [name ' is found in the build']);
    y = feval(name, 0, [], [], 0);
    assert_equal(size(y), [40 1], [name ': size of the reply']);
    assert_equal(class(y), 'double', [name ': class of the reply']);
    assert_equal(y(20), 8480229, [name ': version tag']);
    assert(bitand(y(24), 8192) == 8192, '%s: options word %d lacks 0x2000', name, y(24));
    first{k} = y;
  end

  % With every module loaded, each answers as it did alone; cleared, each loads again.
  for k = 1:numel(names)
    assert_equal(feval(names{k}, 0, [], [], 0), first{k}, [names{k} ' after loading every module']);
    clear(names{k});
    assert_equal(feval(names{k}, 0, [], [], 0), first{k}, [names{k} ' cleared and loaded again']);
  end
end

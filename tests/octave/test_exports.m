function skipped = test_exports(config)
  % Octave opens modules with global symbol scope: each module defines exactly its two entry
  % points as dynamic symbols, so nothing of one module can bind to another's.
  skipped = '';
  files = dir(fullfile(config.module_dir, '*.mex'));
  assert(~isempty(files), 'no Octave modules in %s', config.module_dir);
  for k = 1:numel(files)
    path = fullfile(config.module_dir, files(k).name);
    [status, listing] = system(sprintf('nm -D --defined-only "%s"', path));
    assert(status == 0, 'nm failed on %s: %s', path, listing);
    symbols = regexp(listing, '^\S+\s+\S+\s+(\S+)\s*$', 'tokens', 'lineanchors');
    symbols = sort(cellfun(@(t) t{1}, symbols, 'UniformOutput', false));
    assert_equal(symbols, {'mexFunction', 'mexfilerequiredapiversion'}, ...
                 sprintf('symbols defined by %s: %s', files(k).name, strjoin(symbols, ' ')));
  end
end

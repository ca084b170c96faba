function call_with_results(fn, args, nout)
  % Calls FN with the arguments in the cell ARGS, asking for NOUT results (0: none).
  if nout == 0
    fn(args{:});
  else
    results = cell(1, nout);
    [results{:}] = fn(args{:});
  end
end

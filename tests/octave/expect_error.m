function err = expect_error(call, identifier, context)
  % Runs CALL, a function of no arguments, and returns the error it raises; fails unless it
  % raises one whose identifier is IDENTIFIER.
  try
    call();
  catch err
    if ~strcmp(err.identifier, identifier)
      error('sfb:test:wrong_error', '%s: raised "%s" (%s), expected "%s"', ...
            context, err.identifier, err.message, identifier);
    end
    return;
  end
  error('sfb:test:no_error', '%s: returned, expected the error "%s"', context, identifier);
end

function [err, varargout] = sfb_trap_call(name, nout, varargin)
  % [err, out1, ..., outN] = sfb_trap_call(name, N, arg1, ...)
  %
  % Calls the function NAME with the given arguments and N results, for a module's trapped call.
  % Octave's own trapped MEX call reports every error with one generic object; this catches the
  % error the function raised and returns it as a struct with fields message, identifier and
  % stack. ERR is [] when the function succeeded. It never raises: on an error every result is [].
  err = [];
  varargout = cell(1, nout);
  try
    if nout > 0
      results = cell(1, nout);
      [results{:}] = feval(name, varargin{:});
      varargout = results;
    else
      feval(name, varargin{:});
    end
  catch caught
    err = struct('message', caught.message, 'identifier', caught.identifier, 'stack', caught.stack);
  end
end

function msg = message(identifier, varargin)
  % msg = message(identifier, arg1, ...)
  %
  % The message object the modules raise their errors with: error(msg) raises an error with
  % this identifier and a readable text built from the arguments. Octave has no message
  % function of its own; this one returns what Octave's error accepts, a struct with the fields
  % message and identifier. Arguments are text or numbers.
  args = cellfun(@argument_text, varargin, 'UniformOutput', false);
  msg = struct('message', message_text(identifier, args), 'identifier', identifier);
end

function text = message_text(identifier, args)
  % The messages the modules raise read as sentences; any other identifier reads as itself
  % followed by its arguments.
  arg = @(i) optional_argument(args, i);
  tail = regexp(identifier, '[^:]*$', 'match', 'once');
  switch tail
    case 'SimStructTooFewRHSArguments'
      text = sprintf('%s needs at least %s right-hand arguments', arg(1), arg(2));
    case 'SimStructTooManyLHSArguments'
      text = sprintf('%s returns at most one result', arg(1));
    case 'SimStructForthRHSArgIsNotInteger'
      text = sprintf('the flag given to %s must be an integer scalar', arg(1));
    case 'SimStructInvalidFlagPassedToSfcn'
      text = sprintf('invalid flag passed to %s: only 0 is accepted', arg(1));
    case 'SimStructSFunctionNameMismatch'
      text = sprintf('the module ''%s'' was handed the SimStruct of S-function ''%s''', arg(1), arg(2));
    case 'handOver'
      text = sprintf(['%s was handed the SimStruct address %s, which no host in this process holds: ' ...
                      'the call with a SimStruct in its state argument is the host''s, not for the prompt'], arg(1), arg(2));
    otherwise
      text = strjoin([{identifier}, args], ' ');
  end
end

function text = optional_argument(args, i)
  if i <= numel(args)
    text = args{i};
  else
    text = '';
  end
end

function text = argument_text(value)
  if ischar(value)
    text = value;
  elseif isnumeric(value) || islogical(value)
    text = mat2str(value, 17);
  else
    text = ['[' class(value) ']'];
  end
end

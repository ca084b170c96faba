function y = sizes_reply(entries)
  % The 40-entry reply of a command-line query: zero but for the given 1-based entries, given as
  % {index, value, ...}; the version tag (entry 20) and the options word (entry 24, bit 0x2000
  % alone) are always there.
  y = zeros(40, 1);
  y(20) = 8480229;
  y(24) = 8192;
  for k = 1:2:numel(entries)
    y(entries{k}) = entries{k + 1};
  end
end

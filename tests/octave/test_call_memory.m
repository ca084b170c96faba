function skipped = test_call_memory(config)
  % What a module allocates with mxCalloc, and the arrays it creates and does not hand back, are
  % released by Octave when the call returns, also when an error unwinds the call: repeated
  % large allocations leave the process no bigger.
  skipped = '';
  if isempty(virtual_size())
    skipped = '/proc/self/status gives no VmSize';
    return;
  end
  block = 48 * 2^20;  % above the allocator's largest mmap threshold: freed memory leaves the process
  repeats = 8;
  allowed_growth = 2 * block;

  before = virtual_size();
  for k = 1:repeats
    assert_equal(sfb_compat_probe('calloc', block), 1, 'mxCalloc memory is zero-filled');
  end
  assert_growth(before, allowed_growth, repeats, block, 'mxCalloc memory');

  before = virtual_size();
  for k = 1:repeats
    expect_error(@() sfb_compat_probe('calloc_then_error', block, 'sfb:test:unwound'), 'sfb:test:unwound', ...
                 'error after mxCalloc');
  end
  assert_growth(before, allowed_growth, repeats, block, 'mxCalloc memory of a call an error unwound');

  before = virtual_size();
  for k = 1:repeats
    assert_equal(sfb_compat_probe('array', block / 8, 1), 1, 'array not handed back');
  end
  assert_growth(before, allowed_growth, repeats, block, 'arrays not handed back');
end

function assert_growth(before, allowed, repeats, block, what)
  growth = virtual_size() - before;
  assert(growth <= allowed, '%s: the process grew by %d MiB over %d calls of %d MiB each', ...
         what, growth / 2^20, repeats, block / 2^20);
end

function bytes = virtual_size()
  bytes = [];
  try
    status = fileread('/proc/self/status');
  catch
    return;
  end
  kib = regexp(status, 'VmSize:\s*(\d+)\s*kB', 'tokens', 'once');
  if ~isempty(kib)
    bytes = str2double(kib{1}) * 1024;
  end
end

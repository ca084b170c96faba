## -*- texinfo -*-
## @deftypefn {} {} sfb_close (@var{blk})
## Terminate block @var{blk} (mdlTerminate) and release it.  Later calls with @var{blk} raise
## @code{sfblocks:closed}.  Blocks still open when Octave exits or clears the gateway are
## terminated then.
## @seealso{sfb_open}
## @end deftypefn
function sfb_close (varargin)
  sfblock_gateway ("close", varargin{:});
endfunction

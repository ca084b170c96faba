## -*- texinfo -*-
## @deftypefn {} {} sfb_close (@var{blk})
## Terminate block @var{blk} (mdlTerminate) and release it.  Later calls with @var{blk} raise
## @code{sfblocks:closed}.  Blocks still open when Octave exits or clears the gateway
## (@code{clear all}, @code{clear sfblock_gateway} or @code{clear sfb_step}) are terminated then, and their handles are refused afterwards: a handle
## is never given to another block in the same Octave process.
## @seealso{sfb_open}
## @end deftypefn
function sfb_close (varargin)
  sfblock_gateway ("close", varargin{:});
endfunction

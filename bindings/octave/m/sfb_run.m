## -*- texinfo -*-
## @deftypefn  {} {@var{y} =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {[@var{y}, @var{s}] =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {@dots{} =} sfb_run (@var{blk}, @var{steps})
## Step block @var{blk} once per row of inputs.
##
## @var{u} is a STEPS-by-INPUTS matrix whose class is every input port's class, or a cell of
## one column per input port, each of its port's class (@code{@{int16(e), logical(f)@}}); a
## sparse array is read as the full array it stands for.  A block without inputs takes a number
## of @var{steps}: a whole number from 0 whose results fit in memory.  @var{y} is a struct with one column
## per output port, @code{out1}, @code{out2}, @dots{}, in the port's class; with a second
## output, @var{s} holds one column per state leaf, row by row (field names as in
## @code{sfb_state}).
##
## Errors: @code{sfblocks:type} (a class that is not the port's), @code{sfblocks:shape},
## @code{sfblocks:range} (a number of steps that is not a whole number from 0, or too many for
## memory), all before the block sees any input; @code{sfblocks:blockError};
## @code{sfblocks:closed}.
## @seealso{sfb_open, sfb_step, sfb_state}
## @end deftypefn
function varargout = sfb_run (varargin)
  [varargout{1:max (nargout, 1)}] = sfblock_gateway ("run", varargin{:});
endfunction

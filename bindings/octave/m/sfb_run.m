## -*- texinfo -*-
## @deftypefn  {} {@var{y} =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {[@var{y}, @var{s}] =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {@dots{} =} sfb_run (@var{blk}, @var{steps})
## Step block @var{blk} once per row of inputs.
##
## @var{u} is a STEPS-by-INPUTS matrix whose class is every input port's class, or a cell of
## one column per input port, each of its port's class (@code{@{int16(e), logical(f)@}}).  A
## block without inputs takes a number of @var{steps}.  @var{y} is a struct with one column
## per output port, @code{out1}, @code{out2}, @dots{}, in the port's class; with a second
## output, @var{s} holds one column per state leaf, row by row (field names as in
## @code{sfb_state}).
##
## Errors: @code{sfblocks:type} (a class that is not the port's), @code{sfblocks:shape}, both
## before the block sees any input; @code{sfblocks:blockError}.
## @seealso{sfb_open, sfb_step, sfb_state}
## @end deftypefn
function varargout = sfb_run (varargin)
  [varargout{1:max (nargout, 1)}] = sfblock_gateway ("run", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn  {} {@var{y} =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {[@var{y}, @var{s}] =} sfb_run (@var{blk}, @var{u})
## @deftypefnx {} {@dots{} =} sfb_run (@var{blk}, @var{steps})
## Step block @var{blk} once per row of inputs.
##
## @var{u} is a STEPS-by-INPUTS matrix, a cell of one column per input port in port order
## (@code{@{int16(e), logical(f)@}}), or a struct with one column per input port by its name
## (@code{struct ("error", e, "stopIntegFlag", f)}).  In raw units each column is of its port's
## class; opened with @code{"real", true}, columns are numbers of any class in the ports' units
## (each value that changes on its way in is told with @code{sfblocks:valueChanged}, or under
## @code{"strict"} refused before the block sees any).  A sparse array is read as the full
## array it stands for.  A block without inputs takes a number of @var{steps}: a whole number
## from 0 whose results fit in memory.  @var{y} is a struct with one column per output port,
## named by the port (@code{y.output}, @code{y.limitFlag}; @code{blk.output_names}), in the
## port's class, or as double in real units (booleans stay logical); with a second output,
## @var{s} holds one column per state leaf, row by row (field names as in @code{sfb_state}).
##
## A batch (@code{sfb_open_batch}) takes per input port a STEPS-by-N matrix (or a STEPS-by-1
## column for every instance), in a struct by port name or a cell in port order, and gives
## STEPS-by-N matrices, one column per instance.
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

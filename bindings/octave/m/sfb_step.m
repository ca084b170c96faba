## -*- texinfo -*-
## @deftypefn {} {[@var{y1}, @var{y2}, @dots{}] =} sfb_step (@var{blk}, @var{u1}, @var{u2}, @dots{})
## One output step (mdlOutputs) of block @var{blk} on one value per input port.
##
## In raw units, integer ports take integer values in their range (of any numeric class),
## boolean ports 0, 1 or a logical, single ports a real number (rounded once to single), and each
## output comes back in its port's class (int16, int32, single, logical, @dots{}).  Opened with
## @code{"real", true}, every input is a number in its port's units and every output a double
## (booleans logical).  A value that changes on its way in is told with
## @code{sfblocks:valueChanged}, or under @code{"strict"} refused (@code{sfblocks:badInput}).
##
## A batch (@code{sfb_open_batch}) takes per input port one value for every instance or a
## vector of one per instance, and gives one column per output, one row per instance.
##
## @code{sfb_step} is the gateway itself (@file{sfb_step.mex}, a link to
## @file{sfblock_gateway.mex}; this file gives its help): a step is one MEX call.  Octave
## converts a struct argument on every call, so in a tight loop pass the block's @code{id}
## (@code{sfb_step (blk.id, @dots{})}), which costs about half as much; the handle is checked
## the same way.
##
## Errors: @code{sfblocks:type}, @code{sfblocks:range}, @code{sfblocks:shape} (wrong number
## of inputs or results) leave the block as it was; @code{sfblocks:blockError} (the block's
## message) stops it, as a host stops a model; later steps of a stopped or closed block raise
## @code{sfblocks:closed}.
## @seealso{sfb_open, sfb_run}
## @end deftypefn
function varargout = sfb_step (varargin)
  [varargout{1:max (nargout, 1)}] = sfblock_gateway ("step", varargin{:});
endfunction

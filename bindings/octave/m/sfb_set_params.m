## -*- texinfo -*-
## @deftypefn  {} {} sfb_set_params (@var{blk}, @var{name}, @var{value}, @dots{})
## @deftypefnx {} {} sfb_set_params (@var{blk}, @dots{}, "reinit", true)
## @deftypefnx {} {} sfb_set_params (@var{blk}, @var{p1}, @var{p2}, @dots{})
## New dialog parameters for block @var{blk}: by name, only the ones that change (the others
## keep their values), or by position, all of them.  Values are in the block's units (real units
## when it was opened with @code{"real", true}); each value that changes on its way in is told
## with @code{sfblocks:valueChanged}, or refused under @code{"strict"}.  They are checked
## (mdlCheckParameters) and passed on (mdlProcessParameters); the next step uses them.
##
## Some parameters reach the block only when it is re-initialised (an initial value, a ramp's
## target, see @code{sfb_parameters}): a changed value of one is told with a
## @code{sfblocks:valueChanged} warning saying so, unless @code{"reinit", true}, which
## re-initialises the block at once (as @code{sfb_reinit}).
##
## A batch (@code{sfb_open_batch}) takes per parameter one value for every instance or a vector
## of one per instance.
##
## A refused change (@code{sfblocks:badInput}) leaves the old values in force.  A block that is
## closed or was stopped by an error raises @code{sfblocks:closed}.
## @seealso{sfb_open, sfb_parameters, sfb_reinit}
## @end deftypefn
function sfb_set_params (varargin)
  sfblock_gateway ("set_params", varargin{:});
endfunction

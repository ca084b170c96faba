## -*- texinfo -*-
## @deftypefn {} {} sfb_set_params (@var{blk}, @var{p1}, @var{p2}, @dots{})
## New dialog parameters for block @var{blk}, all of them, in order.  They are checked
## (mdlCheckParameters) and passed on (mdlProcessParameters); the next step uses them.  A
## refused change (@code{sfblocks:badInput}) leaves the old values in force.  A block that is
## closed or was stopped by an error raises @code{sfblocks:closed}.
## @seealso{sfb_open, sfb_reinit}
## @end deftypefn
function sfb_set_params (varargin)
  sfblock_gateway ("set_params", varargin{:});
endfunction

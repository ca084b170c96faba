## -*- texinfo -*-
## @deftypefn {} {} sfb_reinit (@var{blk})
## Re-initialise block @var{blk} (mdlInitializeConditions) before its next step, as
## @code{blockhost run --reinit-at} does.  A block without initial conditions raises
## @code{sfblocks:badInput}; a block that is closed or was stopped by an error
## @code{sfblocks:closed}.
## @seealso{sfb_open, sfb_set_params}
## @end deftypefn
function sfb_reinit (varargin)
  sfblock_gateway ("reinit", varargin{:});
endfunction

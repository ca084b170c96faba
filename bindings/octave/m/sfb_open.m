## -*- texinfo -*-
## @deftypefn {} {@var{blk} =} sfb_open (@var{module}, @var{p1}, @var{p2}, @dots{})
## Open a live block of the block-set module @var{module} with its dialog parameters.
##
## The block is set up and started through the same host core as @command{blockhost}: the
## initialization call, then mdlSetWorkWidths, mdlInitializeSampleTimes, mdlStart and
## mdlInitializeConditions.  @var{blk} is a struct: @code{id} (the handle the other functions
## take), @code{module}, @code{inputs} and @code{outputs} (the class of each port),
## @code{input_names}, @code{output_names}, @code{state_leaves} (the field names of
## @code{sfb_state}) and @code{parameters} (parameter names, where known).
##
## @example
## pi = sfb_open ("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768);
## [u, limited] = sfb_step (pi, 1200, false);
## sfb_close (pi);
## @end example
##
## Each parameter is one real number (a sparse one is read as its value).  Every other function
## takes @var{blk} (or its @code{id}) and refuses, with @code{sfblocks:closed}, any value that is
## not an open block's handle.
##
## Errors: @code{sfblocks:badInput} (unknown module, wrong parameter count or a refused
## value), @code{sfblocks:blockError} (the block reported an error), @code{sfblocks:type},
## @code{sfblocks:usage}.
## @seealso{sfb_step, sfb_run, sfb_state, sfb_reinit, sfb_set_params, sfb_close}
## @end deftypefn
function blk = sfb_open (varargin)
  blk = sfblock_gateway ("open", varargin{:});
endfunction

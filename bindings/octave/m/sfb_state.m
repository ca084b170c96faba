## -*- texinfo -*-
## @deftypefn {} {@var{s} =} sfb_state (@var{blk})
## The state of block @var{blk} as a struct: one field per leaf of its state bus, in the
## leaf's class (as double in real units, booleans logical), as it stands after the last call.  A path such as @code{ctrl.integStateAlpha}
## becomes the field @code{ctrl_integStateAlpha}, an array element @code{outHistory(2)} the
## field @code{outHistory_2}.  A block without state gives an empty struct.
## Of a batch (@code{sfb_open_batch}), each field is a column, one row per instance.
## @seealso{sfb_open, sfb_run}
## @end deftypefn
function s = sfb_state (varargin)
  s = sfblock_gateway ("state", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn  {} {@var{p} =} sfb_parameters (@var{blk})
## @deftypefnx {} {[@var{p}, @var{applies}] =} sfb_parameters (@var{blk})
## The dialog parameter values in force of block @var{blk}, as a struct by parameter name, as
## the block holds them: after the host's conversion to its parameter types (a value given as
## 0.3 on a Q17.15 parameter is 0.29998779296875), in the block's units (real units when it was
## opened with @code{'real', true}).  @var{applies} tells, by the same names, when a changed
## value reaches the block: @code{"step"} (from its next step) or @code{"reinit"} (only at its
## next re-initialisation, see @code{sfb_set_params}).
## Of a batch (@code{sfb_open_batch}), each field is a column, one row per instance.
## @seealso{sfb_open, sfb_set_params, sfb_describe}
## @end deftypefn
function varargout = sfb_parameters (varargin)
  [varargout{1:max (nargout, 1)}] = sfblock_gateway ("parameters", varargin{:});
endfunction

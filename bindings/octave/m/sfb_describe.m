## -*- texinfo -*-
## @deftypefn  {} {@var{d} =} sfb_describe (@var{module})
## @deftypefnx {} {@var{d} =} sfb_describe (@var{blk})
## What the values of block-set module @var{module} (or of open block @var{blk}) mean.
##
## @var{d} is a struct with @code{module}, @code{description} and four struct arrays,
## @code{parameters}, @code{inputs}, @code{outputs} and @code{state}, one element per
## parameter, port or state leaf (a column, empty with the same fields when there is none), each
## with @code{name}, @code{format} (@code{"Q1.15"}, @code{"angle Q17.15"}, @code{"int16"},
## @code{"single"}, @code{"boolean"}, @dots{}), @code{units} (@code{"V"}, @code{"rad/s"}, @dots{};
## empty where the value has none) and @code{meaning}; a parameter also has @code{applies}:
## @code{"step"} when a changed value reaches the block from its next step, @code{"reinit"} when
## only at its next re-initialisation.  The same record as Python's @code{sfblocks.describe} and
## the @code{metadata} of @command{blockhost describe --json}.
##
## A module outside the set raises @code{sfblocks:badInput} naming the nearest module names.
## @seealso{sfb_open, sfb_parameters}
## @end deftypefn
function d = sfb_describe (varargin)
  d = jsondecode (sfblock_gateway ("describe", varargin{:}));
  lists = {"parameters", "inputs", "outputs", "state"};
  for k = 1:numel (lists)
    fields = {"name", "format", "units", "meaning"};
    if (k == 1)
      fields{end + 1} = "applies";
    endif
    d.(lists{k}) = entries (d.(lists{k}), fields);
  endfor
endfunction

## jsondecode gives an empty list as [] and a list of records as a struct array: every list
## becomes a column struct array with the record's fields.
function s = entries (list, fields)
  if (isempty (list))
    s = cell2struct (cell (numel (fields), 0), fields, 1);
  else
    s = list(:);
  endif
endfunction

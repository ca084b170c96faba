## -*- texinfo -*-
## @deftypefn  {} {@var{batch} =} sfb_open_batch (@var{module}, @var{n}, @var{p1}, @var{p2}, @dots{})
## @deftypefnx {} {@var{batch} =} sfb_open_batch (@var{module}, @var{n}, @var{name}, @var{value}, @dots{}, "real", @var{real}, "strict", @var{strict})
## Open @var{n} instances of block-set module @var{module} as one batch: many scenarios of
## one block (a parameter set per instance, an input trace per instance) run together in the
## host core, each instance a block of its own, bit for bit the same as @var{n} blocks opened
## with @code{sfb_open}.
##
## Parameters are given as for @code{sfb_open} (by position, by name, @code{"real"} and
## @code{"strict"}), each one number for every instance or a vector of @var{n} numbers, one per
## instance.  A value that changes on its way in is told once for the batch, naming the
## instances (@code{sfblocks:valueChanged}), or refused under @code{"strict"} before any
## instance sees it.
##
## The other functions take the batch as they take a block:
## @table @code
## @item sfb_step (@var{batch}, @var{u1}, @dots{})
## one step of every instance: per input port one value for every instance or a vector of
## @var{n}; one column of @var{n} per output.
## @item sfb_run (@var{batch}, @var{u})
## @var{u} a struct of inputs by port name, or a cell in port order, each a STEPS-by-@var{n}
## matrix (or a STEPS-by-1 column for every instance); a block without inputs takes a number
## of steps.  Gives a struct of STEPS-by-@var{n} matrices by output port (and of state leaves
## with a second output).
## @item sfb_state, sfb_parameters
## one column of @var{n} per state leaf or parameter.
## @item sfb_set_params, sfb_reinit, sfb_close
## every instance at once; values per instance as vectors, partial by name.
## @end table
##
## A block error in one instance stops the batch (@code{sfblocks:blockError} naming the
## instance); later calls raise @code{sfblocks:closed}.  @var{batch} is a struct like the one
## @code{sfb_open} gives, with @code{instances}.
##
## @example
## ramps = sfb_open_batch ("sfb_flexramp_f16", 3, "initValue", 0, "duration", 0.01, ...
##                         "target", [0.25 0.5 0.75], "samplePeriod", 0.001, ...
##                         "incrMax", 0.5, "unused", 0, "real", true);
## y = sfb_run (ramps, 20);     # y.output: 20-by-3, one ramp per column
## sfb_close (ramps);
## @end example
## @seealso{sfb_open, sfb_step, sfb_run, sfb_state, sfb_set_params, sfb_parameters}
## @end deftypefn
function batch = sfb_open_batch (varargin)
  batch = sfblock_gateway ("open_batch", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn  {} {@var{blk} =} sfb_open (@var{module}, @var{p1}, @var{p2}, @dots{})
## @deftypefnx {} {@var{blk} =} sfb_open (@var{module}, @var{name}, @var{value}, @dots{}, "real", @var{real}, "strict", @var{strict})
## Open a live block of the block-set module @var{module} with its dialog parameters.
##
## Parameters are given by position (@var{p1}, @var{p2}, @dots{}), by name as name/value pairs
## (the names of @code{sfb_describe (@var{module}).parameters}, or @code{p1}, @code{p2},
## @dots{}), or both: positions first, then pairs.  Each value is one real number of any numeric
## or logical class; it reaches the block exactly (an integer class with every digit).  Two
## names are options:
##
## @table @code
## @item "real", true
## Parameters, inputs, outputs and state are real numbers in the engineering units of their
## formats (a Q1.15 current in per unit, an angle in rad, a gain in its units): inputs are any
## numbers, outputs and state come back as double (booleans stay logical).  Without it (raw
## units) every value is the number the block stores: outputs and state in their port's class
## (int16, int32, single, logical, @dots{}).
## @item "strict", true
## Every value that would change on its way into the block (rounded or saturated to its format,
## a NaN made 0, overflow to infinity or underflow to zero in single) is refused with
## @code{sfblocks:badInput}, before the block sees anything; the block stays as it was.
## @end table
##
## Without @code{"strict"}, each such change is told as a warning with identifier
## @code{sfblocks:valueChanged} whose text says what became what and why (@code{warning ("off",
## "sfblocks:valueChanged")} silences them; @code{warning ("error", "sfblocks:valueChanged")}
## makes them errors).
##
## Beware integer arithmetic in raw units: Octave computes with an int16 output in int16, so
## @code{uq / 32768 * 16} of a Q1.15 output is -16, 0 or 16, never the voltage.  Convert
## first (@code{double (uq) / 32768 * 16}), or open the block with @code{"real", true} and read
## the voltage per unit directly.
##
## The block is set up and started through the same host core as @command{blockhost}: the
## initialization call, then mdlSetWorkWidths, mdlInitializeSampleTimes, mdlStart and
## mdlInitializeConditions.  @var{blk} is a struct: @code{id} (the handle the other functions
## take), @code{module}, @code{inputs} and @code{outputs} (the class of each port's values),
## @code{input_names}, @code{output_names}, @code{state_leaves} (the field names of
## @code{sfb_state}), @code{parameters} (parameter names), @code{real} and @code{strict}.
##
## @example
## pi = sfb_open ("sfb_pi_aw_f16", "initValue", 0, "propGain", 0.5, "integGain", 0.03, ...
##                "upperLimit", 0.8, "lowerLimit", -0.8, "real", true);
## [u, limited] = sfb_step (pi, 0.04, false);   # u in per unit, a double
## sfb_close (pi);
## raw = sfb_open ("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768);
## u = sfb_step (raw, int16 (1200), false);      # an int16
## @end example
##
## Every other function takes @var{blk} (or its @code{id}) and refuses, with
## @code{sfblocks:closed}, any value that is not an open block's handle.
##
## Errors: @code{sfblocks:badInput} (unknown module, with the nearest module names; wrong
## parameter count; an unknown parameter name with the valid ones; a value refused by the block
## or under @code{"strict"}), @code{sfblocks:blockError} (the block reported an error),
## @code{sfblocks:type}, @code{sfblocks:usage}.
## @seealso{sfb_step, sfb_run, sfb_state, sfb_reinit, sfb_set_params, sfb_parameters, sfb_describe, sfb_close}
## @end deftypefn
function blk = sfb_open (varargin)
  blk = sfblock_gateway ("open", varargin{:});
endfunction

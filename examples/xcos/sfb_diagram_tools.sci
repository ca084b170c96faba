// Small helpers for building Xcos diagrams by script: place a block, wire ports (a signal
// with several destinations goes through a split block, as Xcos draws it), wire a clock.

function [scs_m, k] = sfb_place(scs_m, blk, x, y)
    // Adds BLK at (X, Y) and returns its index K.
    blk.graphics.orig = [x, y];
    scs_m.objs($ + 1) = blk;
    k = length(scs_m.objs);
endfunction

function scs_m = sfb_wire(scs_m, from, destinations)
    // Wires output port FROM = [block, port] to each [block, port] row of DESTINATIONS.
    n = size(destinations, 1);
    if n == 1 then
        scs_m.objs($ + 1) = scicos_link(xx = [], yy = [], from = [from, 0], to = [destinations, 1], ct = [1, 1]);
        return
    end
    split = SPLIT_f("define");
    split.model.out = -ones(n, 1);
    split.model.intyp = -1;
    split.model.outtyp = -ones(n, 1);
    split.graphics.pout = zeros(n, 1);
    source = scs_m.objs(from(1));
    // Xcos draws a split point at the mirror image of its y coordinate: placed just right of
    // the source's output.
    split.graphics.orig = [source.graphics.orig(1) + source.graphics.sz(1) + 15, -(source.graphics.orig(2) + source.graphics.sz(2) / 2)];
    scs_m.objs($ + 1) = split;
    s = length(scs_m.objs);
    scs_m.objs($ + 1) = scicos_link(xx = [], yy = [], from = [from, 0], to = [s, 1, 1], ct = [1, 1]);
    for i = 1:n
        scs_m.objs($ + 1) = scicos_link(xx = [], yy = [], from = [s, i, 0], to = [destinations(i, :), 1], ct = [1, 1]);
    end
endfunction

function scs_m = sfb_clock(scs_m, period, blocks)
    // A sample clock of PERIOD from time 0 for each block of BLOCKS: Xcos merges sample
    // clocks of one period into one activation.
    for b = blocks
        clk = SampleCLK("define");
        clk.graphics.exprs = [period; "0"];
        target = scs_m.objs(b);
        [scs_m, c] = sfb_place(scs_m, clk, target.graphics.orig(1) + target.graphics.sz(1) / 2 - 20, target.graphics.orig(2) + target.graphics.sz(2) + 50);
        scs_m.objs($ + 1) = scicos_link(xx = [], yy = [], from = [c, 1, 0], to = [b, 1, 1], ct = [5, -1]);
    end
endfunction

function blk = sfb_expression(nin, text)
    // An EXPRESSION block of NIN scalar inputs u1, u2, ... computing TEXT (context variables
    // allowed), without zero-crossing detection.
    blk = EXPRESSION("define");
    blk.graphics.exprs = [string(nin); text; "0"];
endfunction

function blk = sfb_convert(from_type, to_type, overflow)
    // A CONVERT block between Xcos types (1 double, 3 int32, 4 int16, 5 int8); OVERFLOW 1
    // saturates.
    blk = CONVERT("define");
    blk.graphics.exprs = [string(from_type); string(to_type); string(overflow)];
endfunction

function blk = sfb_palette_block(gui, values, real, label)
    // A block of the palette with its dialog values (texts, context variables allowed), real
    // units or raw, warnings for changed values, clocked; LABEL names it in the diagram and in
    // its messages.
    blk = evstr(gui + "(""define"")");
    blk.graphics.exprs = [values(:); string(bool2s(real)); "0"; "0"];
    blk.graphics.id = label;
    blk.model.label = label;
endfunction

function scs_m = sfb_finish(scs_m)
    // Evaluates every block's dialog values in the diagram's context, as Xcos does before a
    // simulation: each block's ports then follow its values, and the diagram saves and opens
    // with every link in place.
    %scicos_context = struct();
    [%scicos_context, ierr] = script2var(scs_m.props.context, %scicos_context);
    if ierr <> 0 then
        error("the diagram''s context cannot be evaluated");
    end
    needcompile = 4;
    [scs_m, %cpr, needcompile, ok] = do_eval(scs_m, list(), %scicos_context);
    if ~ok then
        error("the diagram''s blocks cannot be evaluated");
    end
endfunction

function sfb_test_diagram(gui, exprs, inputs, steps, csv, inherit)
    // Builds a diagram around one block of the palette (its interface function, the dialog
    // values EXPRS, or its defaults when EXPRS is empty): held inputs (CONST_m, one Scilab
    // expression per input port such as "int16(3000)"), a sample clock of period 1 from time
    // 0, and one To-workspace sink per output. Simulates STEPS steps headless and writes CSV:
    // one row per step, each output with 17 significant digits. A failure of any part is
    // written, with the error message, to CSV + ".err" instead.
    // INHERIT (EXPRS set to inherit the activation): the block has no clock; each held input
    // reaches it through a sample-and-hold on the sample clock, whose activation it inherits.
    if argn(2) < 6 then
        inherit = %f;
    end
    try
        blk = evstr(gui + "(""define"")");
        if size(exprs, "*") > 0 then
            blk.graphics.exprs = exprs;
        end
        scs_m = scicos_diagram();
        scs_m.props.tf = steps - 0.5;
        scs_m.objs(1) = blk;
        clk = SampleCLK("define");
        clk.graphics.exprs = ["1"; "0"];
        scs_m.objs(2) = clk;
        if ~inherit then
            scs_m.objs(3) = scicos_link(from = [2 1 0], to = [1 1 1], ct = [5 -1]);
        end
        scicos_types = [5 4 0 3 0 0 0 0 0 0 8 7 0 6];  // by inttype: int8, int16, int32, uint8, ...
        for k = 1:size(inputs, "*")
            source = CONST_m("define");
            source.graphics.exprs = inputs(k);
            scs_m.objs($ + 1) = source;
            n = length(scs_m.objs);
            if inherit then
                value = evstr(inputs(k));
                code = 1;
                if type(value) == 8 then
                    code = scicos_types(inttype(value));
                end
                hold = SAMPHOLD_m("define");
                hold.graphics.exprs = string(code);
                scs_m.objs($ + 1) = hold;
                h = length(scs_m.objs);
                scs_m.objs($ + 1) = scicos_link(from = [n 1 0], to = [h 1 1], ct = [1 1]);
                clk = SampleCLK("define");
                clk.graphics.exprs = ["1"; "0"];
                scs_m.objs($ + 1) = clk;
                c = length(scs_m.objs);
                scs_m.objs($ + 1) = scicos_link(from = [c 1 0], to = [h 1 1], ct = [5 -1]);
                n = h;
            end
            scs_m.objs($ + 1) = scicos_link(from = [n 1 0], to = [1 k 1], ct = [1 1]);
        end
        nout = size(blk.model.out, "*");
        for k = 1:nout
            sink = TOWS_c("define");
            sink.graphics.exprs = [string(steps); "sfbout" + string(k); "1"];
            scs_m.objs($ + 1) = sink;
            n = length(scs_m.objs);
            scs_m.objs($ + 1) = scicos_link(from = [1 k 0], to = [n 1 1], ct = [1 1]);
        end
        Info = scicos_simulate(scs_m, list(), "nw");
        table = [];
        for k = 1:nout
            execstr("column = double(sfbout" + string(k) + ".values)");
            table(:, k) = column(:);
        end
        lines = [];
        for i = 1:size(table, 1)
            lines(i) = strcat(msprintf("%.17g\n", table(i, :)'), ",");
        end
        mputl(lines, csv);
    catch
        mputl(lasterror(), csv + ".err");
    end
endfunction

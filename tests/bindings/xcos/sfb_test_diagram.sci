function sfb_test_diagram(gui, exprs, inputs, steps, csv)
    // Builds a diagram around one block of the palette (its interface function, the dialog
    // values EXPRS, or its defaults when EXPRS is empty): held inputs (CONST_m, one Scilab
    // expression per input port such as "int16(3000)"), a sample clock of period 1 from time
    // 0, and one To-workspace sink per output. Simulates STEPS steps headless and writes CSV:
    // one row per step, each output with 17 significant digits. A failure of any part is
    // written, with the error message, to CSV + ".err" instead.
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
        scs_m.objs(3) = scicos_link(from = [2 1 0], to = [1 1 1], ct = [5 -1]);
        for k = 1:size(inputs, "*")
            source = CONST_m("define");
            source.graphics.exprs = inputs(k);
            scs_m.objs($ + 1) = source;
            n = length(scs_m.objs);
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

function x = sfb_xcos_define(info)
    // A new block of the palette: the module's ports with their Xcos types, a sample clock
    // input, and the dialog's starting values (real units, warnings, clocked).
    nin = size(info.intyp, "*");
    nout = size(info.outtyp, "*");
    model = scicos_model();
    model.sim = list("sfb_xcos_block", 4);
    model.in = ones(nin, 1);
    model.in2 = ones(nin, 1);
    model.intyp = info.intyp;
    model.out = ones(nout, 1);
    model.out2 = ones(nout, 1);
    model.outtyp = info.outtyp;
    model.evtin = 1;
    model.blocktype = "d";
    model.dep_ut = [nin > 0, %f];
    model = sfb_xcos_model(model, info, info.defaults, %t, %f);
    exprs = [info.defaults; "1"; "0"; "0"];
    x = standard_define([max(4, 0.4 * length(info.module)), max(2, max(nin, nout) * 0.8 + 0.4)], model, exprs, []);
    x.gui = info.gui;
    x.graphics.style = sfb_xcos_style(info);
    x.graphics.in_label = info.in_names;
    x.graphics.out_label = info.out_names;
endfunction

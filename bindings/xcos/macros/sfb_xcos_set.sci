function x = sfb_xcos_set(x, info)
    // The dialog of a block of the palette: each parameter by name with its format, units
    // and meaning, then the units of the values, strict refusal and the activation. The host
    // core checks the values as the block will receive them: what it refuses is refused here
    // (the dialog asks again; a diagram evaluated by a script stops with an error naming the
    // block), what it would change is told on the console when the simulation starts.
    graphics = x.graphics;
    exprs = graphics.exprs;
    model = x.model;
    n = size(info.names, "*");
    nin = size(info.intyp, "*");
    nout = size(info.outtyp, "*");
    title = [info.gui + ": " + info.title; "module " + info.module + "; parameter values in real units or raw"];
    labels = [info.labels;
              "Values in real units (1) or raw (0)";
              "Strict: refuse a value the block would change (1), or warn (0)";
              "Inherit the activation of the inputs (1), or use the clock input (0)"];
    types = list();
    for i = 1:n + 3
        types($ + 1) = "vec";
        types($ + 1) = 1;
    end
    names = "%v" + string(1:n + 3);
    getcall = "[%ok, " + strcat(names, ", ") + ", exprs] = scicos_getvalue(title, labels, types, exprs)";
    while %t do
        execstr(getcall);
        if ~%ok then
            break
        end
        execstr("values = [" + strcat(names, "; ") + "]");
        real = values(n + 1) <> 0;
        strict = values(n + 2) <> 0;
        herit = values(n + 3) <> 0;
        texts = [];
        for i = 1:n
            texts(i) = sfb_xcos_text(values(i));
        end
        if herit & nin == 0 then
            sfb_xcos_refuse(info.gui + ": a block without inputs has no activation to inherit: use the clock input (0)");
            %ok = %f;
        else
            joined = "";
            if n > 0 then
                joined = strcat(texts, ascii(10));
            end
            // What the block would change is told when the simulation opens it.
            [refusal, warnings] = sfb_xcos_check(info.module, joined, bool2s(real), bool2s(strict));
            if refusal <> "" then
                sfb_xcos_refuse(info.gui + ": " + refusal);
                %ok = %f;
            else
                [model, graphics, %ok] = set_io(model, graphics, list([ones(nin, 1), ones(nin, 1)], info.intyp), ..
                                                list([ones(nout, 1), ones(nout, 1)], info.outtyp), ones(1 - bool2s(herit), 1), []);
            end
        end
        if %ok then
            if herit then
                model.blocktype = "x";
            else
                model.blocktype = "d";
            end
            model.dep_ut = [nin > 0, %f];
            model = sfb_xcos_model(model, info, texts, real, strict);
            graphics.exprs = exprs;
            x.graphics = graphics;
            x.model = model;
            break
        end
    end
endfunction

function sfb_xcos_refuse(text)
    // Tells a refused dialog value. Where the diagram is evaluated without a dialog (a script,
    // a simulation), Xcos's own message marks the problem in %scicos_prob and would keep the
    // old values silently: the refusal becomes an error there.
    message(text);
    if isdef("%scicos_prob") then
        if %scicos_prob then
            error(text);
        end
    end
endfunction

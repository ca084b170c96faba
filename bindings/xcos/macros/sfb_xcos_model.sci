function model = sfb_xcos_model(model, info, texts, real, strict)
    // What the computational function opens: the module and the parameter texts (one per
    // line) as object parameters, real units and strict refusal as integer parameters.
    if size(texts, "*") == 0 then
        bytes = int8([]);
    else
        bytes = int8(ascii(strcat(texts, ascii(10))));
    end
    model.opar = list(int8(ascii(info.module)), bytes);
    model.ipar = [bool2s(real); bool2s(strict)];
endfunction

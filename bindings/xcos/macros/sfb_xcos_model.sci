function model = sfb_xcos_model(model, info, texts, real, strict)
    // What the computational function opens: the module and the parameter texts (one per
    // line) as object parameters, real units and strict refusal as integer parameters.
    model.opar = list(int8(ascii(info.module)), int8(ascii(strcat(texts, ascii(10)))));
    model.ipar = [bool2s(real); bool2s(strict)];
endfunction

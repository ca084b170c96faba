function text = sfb_xcos_text(value)
    // A dialog value as the text the host core reads: the shortest of 15 and 17 significant
    // digits that reads back to the same double (string() would round to 10 digits).
    text = msprintf("%.15g", value);
    if evstr(text) <> value then
        text = msprintf("%.17g", value);
    end
endfunction
